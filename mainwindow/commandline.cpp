#include "mainwindow/commandline.h"

#include "data/datastore.h"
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

// Why a connection string given with --server cannot be used, or empty when
// it can.
QString refusedConnInfo(const QString &connInfo)
{
    if (connInfo.trimmed().isEmpty())
        return QStringLiteral("u volby --server chybí připojovací řetězec, například "
                              "\"host=/run/postgresql dbname=servis\".");
    QString libpqMessage;
    if (!ServerAddress::parse(connInfo, &libpqMessage))
        return QStringLiteral("připojovací řetězec volby --server nelze přečíst: ") + libpqMessage;
    // The arguments of a running program are open to every user of the
    // machine (ps, /proc): a password there is no secret any more.
    if (ServerAddress::carriesPassword(connInfo))
        return QStringLiteral("připojovací řetězec volby --server obsahuje heslo. "
                              "Heslo na příkazovém řádku by viděli ostatní uživatelé v seznamu procesů. "
                              "Uložte ho do souboru ~/.pgpass (nebo použijte PGPASSFILE).");
    return {};
}

CommandLineAnswer refusal(const QString &reason)
{
    CommandLineAnswer answer;
    answer.status = 1;
    answer.error =
        QString::fromLatin1(TsvcMainWnd::applicationTitle) + QStringLiteral(": ") + reason + QLatin1Char('\n');
    return answer;
}

} // namespace

CommandLineAnswer readCommandLine(const QStringList &arguments)
{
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
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Pracuje s databází na serveru PostgreSQL a tuto volbu si "
                                                   "zapamatuje. Připojení je řetězec knihovny libpq (například "
                                                   "\"host=/run/postgresql dbname=servis user=jan\") nebo adresa "
                                                   "postgresql://...; heslo patří do souboru ~/.pgpass."),
                                    QStringLiteral("připojení"));
    const QCommandLineOption file(QStringLiteral("file"),
                                  QStringLiteral("Pracuje opět se souborem databáze v pracovní složce programu a "
                                                 "tuto volbu si zapamatuje."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(server);
    parser.addOption(file);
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

    CommandLineAnswer answer;
    if (!parser.parse(arguments)) {
        answer.status = 1;
        answer.error = parser.errorText() + QLatin1Char('\n');
        return answer;
    }
    if (parser.isSet(version)) {
        answer.status = 0;
        answer.output = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion()
                        + QLatin1Char('\n');
        return answer;
    }
    if (parser.isSet(help)) {
        answer.status = 0;
        answer.output = parser.helpText();
        return answer;
    }
    if (parser.isSet(server) && parser.isSet(file))
        return refusal(QStringLiteral("volby --server a --file nelze zadat zároveň."));
    // Every string given is checked, not only the last one that counts.
    const QStringList connInfos = parser.values(server);
    for (const QString &connInfo : connInfos)
        if (const QString reason = refusedConnInfo(connInfo); !reason.isEmpty())
            return refusal(reason);
    if (!connInfos.isEmpty())
        answer.store = DataStore::server(connInfos.last().trimmed());
    else if (parser.isSet(file))
        answer.store = DataStore::file();
    return answer;
}

int answerCommandLine(int &argc, char **argv, std::optional<DataStore> &store)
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

    const CommandLineAnswer answer = readCommandLine(probe.arguments());
    if (!answer.output.isEmpty())
        std::fputs(answer.output.toLocal8Bit().constData(), stdout);
    if (!answer.error.isEmpty())
        std::fputs(answer.error.toLocal8Bit().constData(), stderr);
    store = answer.store;
    return answer.status;
}
