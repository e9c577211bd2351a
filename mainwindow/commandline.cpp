#include "mainwindow/commandline.h"

#include "mainwindow/mainwindow.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace {

// Options that QApplication takes out of the command line itself: accepted
// here and left to it, unlisted in the help.
const char *const qtValueOptions[] = {
    "platform",   "platformpluginpath", "platformtheme", "plugin",       "display", "geometry", "qwindowgeometry",
    "title",      "qwindowtitle",       "icon",          "qwindowicon",  "name",    "session",  "style",
    "stylesheet", "fontengine",         "dialogs",       "qmljsdebugger"};
const char *const qtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

} // namespace

int answerCommandLine(int &argc, char **argv)
{
    // A core application only: it needs no display, and it is gone before
    // the program's own application starts.
    QCoreApplication probe(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(TsvcMainWnd::applicationTitle));
    QCoreApplication::setApplicationVersion(QStringLiteral(TORVELKA_VERSION));
    // The program speaks Czech, its help on the command line too.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Czech, QLocale::CzechRepublic), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        probe.installTranslator(&qtTranslator);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Evidence údržby strojů a vozidel."));
    // Qt's window options come with one dash and a whole word (-platform).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Qt's own help and version options describe themselves partly in
    // English; these say the same in Czech.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Vypíše tuto nápovědu a skončí."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Vypíše název a verzi programu a skončí."));
    parser.addOption(help);
    parser.addOption(version);
    for (const char *name : qtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : qtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    if (!parser.parse(probe.arguments())) {
        std::fputs(qPrintable(parser.errorText() + QLatin1Char('\n')), stderr);
        return 1;
    }
    if (parser.isSet(version)) {
        std::fputs(qPrintable(QCoreApplication::applicationName() + QLatin1Char(' ')
                              + QCoreApplication::applicationVersion() + QLatin1Char('\n')),
                   stdout);
        return 0;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    return -1;
}
