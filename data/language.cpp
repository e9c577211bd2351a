#include "data/language.h"

#include "data/datamodule.h"
#include "data/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

namespace {

// Whether the desktop's language chooses English by itself. Until every
// window, list and message of the program is translated, a desktop in another
// language keeps today's all-Czech program, and English is had by --lang or
// the menu "Pomoc"; then this turns true.
constexpr bool desktopChoosesEnglish = false;

const QString settingsSection = QStringLiteral("Program");
const QString languageKey = QStringLiteral("Jazyk");

UiLanguage installed = UiLanguage::Czech;

} // namespace

namespace Language {

QString codeOf(UiLanguage language)
{
    return language == UiLanguage::English ? QStringLiteral("en") : QStringLiteral("cs");
}

std::optional<UiLanguage> fromCode(const QString &code)
{
    const QString c = code.trimmed().toLower();
    if (c == QLatin1String("cs"))
        return UiLanguage::Czech;
    if (c == QLatin1String("en"))
        return UiLanguage::English;
    return std::nullopt;
}

UiLanguage ofDesktop(const QStringList &uiLanguages)
{
    // The first language counts: a Czech desktop that also lists English
    // gets Czech, an English one that lists Czech second gets English.
    const QString first = uiLanguages.isEmpty() ? QString() : uiLanguages.first().toLower();
    if (first.isEmpty() || first == QLatin1String("c") || first == QLatin1String("posix")
        || first.startsWith(QLatin1String("cs")) || first.startsWith(QLatin1String("sk")))
        return UiLanguage::Czech;
    return UiLanguage::English;
}

std::optional<UiLanguage> remembered(const TIniFile &settings)
{
    return fromCode(settings.readString(settingsSection, languageKey, QString()));
}

void remember(TIniFile &settings, UiLanguage language)
{
    settings.writeString(settingsSection, languageKey, codeOf(language));
}

QString settingsPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return base + QLatin1Char('/') + QLatin1String(Tdm::workFolderName) + QLatin1Char('/')
           + QFileInfo(QLatin1String(Tdm::databaseFileName)).completeBaseName() + QStringLiteral(".ini");
}

UiLanguage preferred(const std::optional<UiLanguage> &commandLine)
{
    if (commandLine)
        return *commandLine;
    const QString path = settingsPath();
    if (!path.isEmpty() && QFileInfo::exists(path))
        if (const std::optional<UiLanguage> kept = remembered(TIniFile(path)))
            return *kept;
    if (!desktopChoosesEnglish)
        return UiLanguage::Czech;
    // Under the C locale (LANG=C) Qt's system locale is C, whatever it lists.
    const QLocale system = QLocale::system();
    return ofDesktop(system.language() == QLocale::C ? QStringList{QStringLiteral("C")} : system.uiLanguages());
}

UiLanguage chooseAtStart(const std::optional<UiLanguage> &commandLine)
{
    if (commandLine) {
        // The data folder is made here if it is not yet: the data module
        // makes it a moment later anyway.
        const QString path = settingsPath();
        if (!path.isEmpty() && QDir().mkpath(QFileInfo(path).path())) {
            TIniFile settings(path);
            remember(settings, *commandLine);
        }
    }
    return preferred(commandLine);
}

bool install(QCoreApplication &app, UiLanguage language)
{
    static QTranslator program;
    static QTranslator qt;
    QCoreApplication::removeTranslator(&program);
    QCoreApplication::removeTranslator(&qt);
    installed = language;
    // Qt's dialogs and buttons speak the program's language; its source
    // texts are English, so English needs no translation of Qt's.
    if (language == UiLanguage::Czech
        && qt.load(QLocale(QLocale::Czech, QLocale::CzechRepublic), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qt);
    if (language == UiLanguage::Czech)
        return true;
    // The program's texts are Czech; English comes from its translation.
    if (!program.load(QStringLiteral(":/i18n/torvelka_en.qm")))
        return false;
    app.installTranslator(&program);
    return true;
}

UiLanguage current()
{
    return installed;
}

} // namespace Language
