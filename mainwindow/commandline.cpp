#include "mainwindow/commandline.h"

#include "data/datastore.h"
#include "data/language.h"
#include "mainwindow/mainwindow.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// The context of the command line's texts in the translation.
struct CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
};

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
        return CommandLine::tr(
            "u volby --server chybí připojovací řetězec, například \"host=/run/postgresql dbname=servis\".");
    QString libpqMessage;
    if (!ServerAddress::parse(connInfo, &libpqMessage))
        return CommandLine::tr("připojovací řetězec volby --server nelze přečíst: ") + libpqMessage;
    // The arguments of a running program are open to every user of the
    // machine (ps, /proc): a password there is no secret any more.
    if (ServerAddress::carriesPassword(connInfo))
        return CommandLine::tr("připojovací řetězec volby --server obsahuje heslo. "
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
    parser.setApplicationDescription(CommandLine::tr("Evidence údržby strojů a vozidel."));
    // Qt's window options come with one dash and a whole word (-platform).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Qt's own help and version options describe themselves partly in
    // English; these say the same in Czech.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  CommandLine::tr("Vypíše tuto nápovědu a skončí."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     CommandLine::tr("Vypíše název a verzi programu a skončí."));
    const QCommandLineOption server(
        QStringLiteral("server"),
        CommandLine::tr("Pracuje s databází na serveru PostgreSQL a tuto volbu si zapamatuje. "
                        "Připojení je řetězec knihovny libpq (například "
                        "\"host=/run/postgresql dbname=servis user=jan\") nebo adresa "
                        "postgresql://...; heslo patří do souboru ~/.pgpass."),
        CommandLine::tr("připojení"));
    const QCommandLineOption file(
        QStringLiteral("file"),
        CommandLine::tr("Pracuje opět se souborem databáze v pracovní složce programu a tuto volbu "
                        "si zapamatuje."));
    const QCommandLineOption lang(QStringLiteral("lang"),
                                  CommandLine::tr("Jazyk programu: cs (česky) nebo en (anglicky); volba se zapamatuje. "
                                                  "Bez ní mluví program jazykem pracovní plochy."),
                                  CommandLine::tr("jazyk"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(server);
    parser.addOption(file);
    parser.addOption(lang);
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
        return refusal(CommandLine::tr("volby --server a --file nelze zadat zároveň."));
    if (parser.isSet(lang)) {
        answer.language = Language::fromCode(parser.value(lang));
        if (!answer.language)
            return refusal(CommandLine::tr("volba --lang zná jazyky cs a en."));
    }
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

// The language named by --lang among the arguments, before they are read
// (the help is written in it).
std::optional<UiLanguage> languageArgument(const QStringList &arguments)
{
    std::optional<UiLanguage> language;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--lang") && i + 1 < arguments.size())
            language = Language::fromCode(arguments.at(i + 1));
        else if (argument.startsWith(QLatin1String("--lang=")))
            language = Language::fromCode(argument.mid(7));
    }
    return language;
}

int answerCommandLine(int &argc, char **argv, std::optional<DataStore> &store, std::optional<UiLanguage> &language)
{
    // A core application only: it needs no display, and it is gone before
    // the program's own application starts.
    QCoreApplication probe(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(TsvcMainWnd::applicationTitle));
    QCoreApplication::setApplicationVersion(QStringLiteral(TORVELKA_VERSION));
    // The help on the command line speaks the program's language.
    Language::install(probe, Language::preferred(languageArgument(probe.arguments())));

    const CommandLineAnswer answer = readCommandLine(probe.arguments());
    if (!answer.output.isEmpty())
        std::fputs(answer.output.toLocal8Bit().constData(), stdout);
    if (!answer.error.isEmpty())
        std::fputs(answer.error.toLocal8Bit().constData(), stderr);
    store = answer.store;
    language = answer.language;
    return answer.status;
}
