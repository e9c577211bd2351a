#pragma once

// The language the program speaks: Czech, its own, or English through Qt's
// translation of the Czech texts. Chosen once at start, before any window:
// by --lang, else by the choice kept in the settings file, else by the
// desktop's first language (Czech for Czech, Slovak and the C locale).

#include <QString>
#include <QStringList>

#include <optional>

class QCoreApplication;
class TIniFile;

enum class UiLanguage { Czech, English };

namespace Language {

// "cs" or "en", as typed after --lang and kept in the settings file.
QString codeOf(UiLanguage language);
std::optional<UiLanguage> fromCode(const QString &code);

// The language for a desktop whose user interface languages are these,
// the first one first (QLocale::uiLanguages()).
UiLanguage ofDesktop(const QStringList &uiLanguages);

// The choice kept in the settings file, if one is.
std::optional<UiLanguage> remembered(const TIniFile &settings);
void remember(TIniFile &settings, UiLanguage language);

// The settings file in the program's data folder (the one the data module
// keeps its settings in), whether it exists or not; empty when the system
// names no data folder.
QString settingsPath();

// The language of this start: the command line's, else the remembered one,
// else the desktop's; the settings file is only read.
UiLanguage preferred(const std::optional<UiLanguage> &commandLine);
// The same, and a language given on the command line is remembered.
UiLanguage chooseAtStart(const std::optional<UiLanguage> &commandLine);

// Installs the program's translation (for English) and Qt's own (for its
// dialogs and buttons) into the application; the translators live as long as
// the program. Returns false when the program's translation is missing.
bool install(QCoreApplication &app, UiLanguage language);

// The language installed last.
UiLanguage current();

} // namespace Language
