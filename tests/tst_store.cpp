// Where the data lives: the store chosen on the command line, connection
// strings as the program reads and writes them, the store window and the
// password dialog. A switch to a real server runs when TORVELKA_TEST_SERVER
// names one (a libpq string of a maintenance database).

#include "data/datamodule.h"
#include "data/datastore.h"
#include "data/inifile.h"
#include "data/userhooks.h"
#include "dialogs/passworddialog.h"
#include "dialogs/storewindow.h"
#include "guitest.h"
#include "mainwindow/commandline.h"
#include "mainwindow/mainwindow.h"
#include "platform/application.h"
#include "scratchdir.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QUuid>
#include <QtTest>

#include <libpq-fe.h>

#include <algorithm>
#include <optional>

// Tests how the program picks where its data lives and how it presents that choice.
// `readCommandLine` turns arguments into a `CommandLineAnswer`. `ServerAddress` reads, describes
// and rewrites connection strings, and `TStoreWindow` and `TPasswordDialog` are driven by keys.
// Before each test, `init` gives every test a fresh home folder and data module reachable through
// `dm`, and `cleanup` drops them. A modal window is handled by a callback registered with
// `whenModalShown` before the call that opens it. The two `Q_DECLARE_METATYPE` lines let
// `QTest::addColumn` and `QFETCH` carry the optional types.
Q_DECLARE_METATYPE(std::optional<DataStore>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The keywords of a connection string in an order of their own, so that
// two strings compare by what they set.
ServerAddress::Options sortedOptions(const QString &connInfo)
{
    // An unparsable string yields empty options, so sorting makes comparison depend only on which
    // keyword/value pairs are set, not their order.
    ServerAddress::Options options = ServerAddress::parse(connInfo).value_or(ServerAddress::Options());
    std::sort(options.begin(), options.end());
    return options;
}

// Returns the value of the first matching keyword. A missing keyword, an unparsable string and an
// empty value all give an empty string, so callers cannot tell them apart.
QString optionOf(const QString &connInfo, const QString &keyword)
{
    for (const auto &[key, value] : ServerAddress::parse(connInfo).value_or(ServerAddress::Options()))
        if (key == keyword)
            return value;
    return {};
}

// Sends a key to the widget that has the focus in the active window.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // `QVERIFY` here returns only from `press`: the failure is recorded, but the calling test goes
    // on.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, key, modifiers);
}

} // namespace

// Qt Test calls `init` before and `cleanup` after every private slot, and once per data row for
// data-driven slots.
class TestStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandLine_data();
    void commandLine();
    void connectionStrings_data();
    void connectionStrings();
    void fieldsKeepTheOtherKeywords();
    void fileChoiceDisablesTheServerFields();
    void closingLeavesTheStore_data();
    void closingLeavesTheStore();
    void windowKeepsItsSize();
    void passwordDialog_data();
    void passwordDialog();
    void switchToServerAndBack();

private:
    // Opens the store window on the data module's store and lets `act`
    // work in it; the answer of TStoreWindow::chooseStore.
    bool chooseStore(std::function<void(TStoreWindow *)> act);

    // Serves as `XDG_DATA_HOME`, so the files the module writes land in a throwaway folder.
    std::unique_ptr<ScratchDir> m_home;
    // Owned here; the global `dm` points at the same object while a test runs.
    std::unique_ptr<Tdm> m_data;
};

void TestStore::init()
{
    m_home = std::make_unique<ScratchDir>();
    // Set before the module is created, so everything it reads and writes during creation uses the
    // scratch folder.
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_data = std::make_unique<Tdm>();
    // `dm` points at the new module before `DataModuleCreate`, so code reaching the module through
    // the global during creation finds this one.
    dm = m_data.get();
    m_data->DataModuleCreate();
    QVERIFY(m_data->tablesOpen());
}

void TestStore::cleanup()
{
    failUnseenModalWindows();
    // The module is destroyed before `dm` is cleared, so `dm` briefly points at a destroyed object
    // in between.
    m_data.reset();
    dm = nullptr;
}

bool TestStore::chooseStore(std::function<void(TStoreWindow *)> act)
{
    // Registered before the window opens because `chooseStore` runs a modal loop and does not
    // return until the window closes; `act` runs inside that loop.
    whenModalShown([act](QWidget *w) {
        auto *window = qobject_cast<TStoreWindow *>(w);
        QVERIFY(window);
        // An active window is needed for Alt shortcuts and `QApplication::focusWidget` to reach
        // this window.
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        act(window);
        // A step that failed leaves the window open: it must not wait.
        if (window->isVisible())
            window->reject();
    });
    return TStoreWindow::chooseStore(nullptr);
}

void TestStore::commandLine_data()
{
    // `status` -1 stands for going on to start the program, 0 for a finished run such as `--help`,
    // and 1 for a refusal, as the rows use them.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<std::optional<DataStore>>("store");
    // An empty `said` always matches, because `QString::contains` finds an empty string in any
    // text.
    QTest::addColumn<QString>("said"); // a text of the output or the error output

    const QString keywords = "host=/run/postgresql dbname=servis user=jan";
    const QString uri = "postgresql://jan@db.example:5433/servis?sslmode=require";
    const QString pgpass = "Uložte ho do souboru ~/.pgpass (nebo použijte PGPASSFILE).";
    // No store in the answer leaves the choice to the remembered store.
    QTest::newRow("nothing: the remembered store") << QStringList{} << -1 << std::optional<DataStore>() << "";
    QTest::newRow("--file") << QStringList{"--file"} << -1 << std::optional(DataStore::file()) << "";
    QTest::newRow("--server with keywords")
        << QStringList{"--server", keywords} << -1 << std::optional(DataStore::server(keywords)) << "";
    QTest::newRow("--server=URI") << QStringList{"--server=" + uri} << -1 << std::optional(DataStore::server(uri))
                                  << "";
    // A password on the command line is refused in every form, including inside a URI and in the
    // earlier of two `--server` options. Each one is checked, not only the one that wins.
    QTest::newRow("password keyword") << QStringList{"--server", "host=db dbname=servis password=tajne"} << 1
                                      << std::optional<DataStore>() << pgpass;
    QTest::newRow("password in a URI") << QStringList{"--server", "postgresql://jan:tajne@db/servis"} << 1
                                       << std::optional<DataStore>() << pgpass;
    QTest::newRow("password in the first of two")
        << QStringList{"--server", "dbname=a password=tajne", "--server", keywords} << 1 << std::optional<DataStore>()
        << pgpass;
    // An unknown keyword is reported with libpq's own wording.
    QTest::newRow("not libpq's") << QStringList{"--server", "host=db colour=blue"} << 1 << std::optional<DataStore>()
                                 << "invalid connection option \"colour\"";
    QTest::newRow("empty") << QStringList{"--server", " "} << 1 << std::optional<DataStore>()
                           << "chybí připojovací řetězec";
    QTest::newRow("--server and --file") << QStringList{"--server", keywords, "--file"} << 1
                                         << std::optional<DataStore>() << "--server a --file";
    // Two rows with the same arguments, each checking that the help names one option.
    QTest::newRow("help names --server") << QStringList{"--help"} << 0 << std::optional<DataStore>()
                                         << "--server <připojení>";
    QTest::newRow("help names --file") << QStringList{"--help"} << 0 << std::optional<DataStore>() << "--file ";
}

void TestStore::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(std::optional<DataStore>, store);
    QFETCH(QString, said);

    // Prepends a program name as `argv[0]`, so parsing starts at the real arguments.
    const CommandLineAnswer answer = readCommandLine(QStringList{"torvelka"} + arguments);
    QCOMPARE(answer.status, status);
    // Compares presence first; the store's fields are compared only when a store is expected.
    QCOMPARE(answer.store.has_value(), store.has_value());
    if (store) {
        QCOMPARE(answer.store->kind, store->kind);
        QCOMPARE(answer.store->connInfo, store->connInfo);
    }
    QVERIFY2((answer.output + answer.error).contains(said), qPrintable(answer.output + answer.error));
    // A refusal speaks on the error output only.
    QCOMPARE(answer.error.isEmpty(), status != 1);
}

void TestStore::connectionStrings_data()
{
    QTest::addColumn<QString>("connInfo");
    QTest::addColumn<QStringList>("fields"); // host, port, database, user
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("keywordForm");

    // The keyword form quotes every value and puts `user`, `dbname`, `host` and `port` first, in
    // that order, followed by the other keywords.
    const QString keywordForm = "user='jan' dbname='servis' host='db.example' port='5433' sslmode='require'";
    QTest::newRow("keywords") << "host=db.example port=5433 dbname=servis user=jan sslmode=require"
                              << QStringList{"db.example", "5433", "servis", "jan"}
                              << "server db.example:5433, databáze servis" << keywordForm;
    QTest::newRow("URI") << "postgresql://jan@db.example:5433/servis?sslmode=require"
                         << QStringList{"db.example", "5433", "servis", "jan"}
                         << "server db.example:5433, databáze servis" << keywordForm;
    QTest::newRow("socket folder") << "host=/run/postgresql dbname=servis"
                                   << QStringList{"/run/postgresql", "", "servis", ""}
                                   << "server /run/postgresql, databáze servis"
                                   << "dbname='servis' host='/run/postgresql'";
    // A string naming only a service leaves every field empty and is described by the service.
    QTest::newRow("service") << "service=dilna" << QStringList{"", "", "", ""} << "služba dilna"
                             << "service='dilna'";
    // A quote inside a value is escaped with a backslash and survives parsing, description and
    // rewriting.
    QTest::newRow("quote and blank in a value")
        << "dbname='o\\'brien servis'" << QStringList{"", "", "o'brien servis", ""} << "server, databáze o'brien servis"
        << "dbname='o\\'brien servis'";
}

void TestStore::connectionStrings()
{
    QFETCH(QString, connInfo);
    QFETCH(QStringList, fields);
    QFETCH(QString, description);
    QFETCH(QString, keywordForm);

    const ServerAddress::Fields read = ServerAddress::fieldsOf(connInfo);
    QCOMPARE((QStringList{read.host, read.port, read.database, read.user}), fields);
    QCOMPARE(ServerAddress::description(connInfo), description);
    QCOMPARE(ServerAddress::keywordForm(connInfo), keywordForm);
    // Rewriting into keyword form may reorder keywords but must keep every pair.
    QCOMPARE(sortedOptions(keywordForm), sortedOptions(connInfo));
    // The fields put back into the string change nothing of it.
    QCOMPARE(sortedOptions(ServerAddress::withFields(read, connInfo)), sortedOptions(connInfo));
}

void TestStore::fieldsKeepTheOtherKeywords()
{
    // Two query parameters that have no field of their own must survive editing of the fields.
    const DataStore current =
        DataStore::server("postgresql://jan@db.example:5433/servis?sslmode=require&application_name=dilna");
    TStoreWindow window(current, "server db.example:5433, databáze servis");
    QCOMPARE(window.lCurrent->text(), "server db.example:5433, databáze servis");
    QVERIFY(window.rbServer->isChecked());
    QCOMPARE(window.eHost->text(), "db.example");
    QCOMPARE(window.ePort->text(), "5433");
    QCOMPARE(window.eDatabase->text(), "servis");
    QCOMPARE(window.eUser->text(), "jan");
    // Keywords without a field are only shown, in `lOther`.
    QVERIFY(window.lOther->text().contains("sslmode=require"));

    // A blank in the new database name checks quoting on the way out; clearing the port drops the
    // keyword entirely.
    window.eDatabase->setText("dilna 2");
    window.ePort->clear();
    const DataStore chosen = window.chosenStore();
    QVERIFY(chosen.isServer());
    QCOMPARE(optionOf(chosen.connInfo, "dbname"), "dilna 2");
    QCOMPARE(optionOf(chosen.connInfo, "host"), "db.example");
    QCOMPARE(optionOf(chosen.connInfo, "user"), "jan");
    QCOMPARE(optionOf(chosen.connInfo, "port"), ""); // libpq's default
    QCOMPARE(optionOf(chosen.connInfo, "sslmode"), "require");
    QCOMPARE(optionOf(chosen.connInfo, "application_name"), "dilna");
}

void TestStore::fileChoiceDisablesTheServerFields()
{
    TStoreWindow window(DataStore::server("host=db.example dbname=servis"), "server db.example, databáze servis");
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // `bTry` follows the server radio button just like the four fields.
    const QList<QWidget *> serverControls{window.eHost, window.ePort, window.eDatabase, window.eUser, window.bTry};

    // A button's letter clicks it the way the mouse does, a moment later.
    press(Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(window.rbFile->isChecked());
    for (QWidget *control : serverControls)
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    // The file choice ignores whatever is still typed in the disabled fields.
    QVERIFY(window.chosenStore() == DataStore::file());
    QVERIFY(window.bOK->isEnabled());

    press(Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(window.rbServer->isChecked());
    for (QWidget *control : serverControls)
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    // The fields keep their text while disabled, so switching back restores the earlier server.
    QCOMPARE(optionOf(window.chosenStore().connInfo, "dbname"), "servis");

    // A server named by nothing at all is no choice.
    for (QLineEdit *edit : {window.eHost, window.eDatabase})
        edit->clear();
    QVERIFY(!window.bOK->isEnabled());
    QVERIFY(!window.bTry->isEnabled());
}

void TestStore::closingLeavesTheStore_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("fileChosen");
    QTest::newRow("Esc after typing a server") << Qt::Key_Escape << false;
    // Both keys must leave the store unchanged: Esc cancels, and Enter confirms the store already
    // in use.
    QTest::newRow("Enter on the file it works on") << Qt::Key_Return << true;
}

void TestStore::closingLeavesTheStore()
{
    QFETCH(Qt::Key, key);
    QFETCH(bool, fileChosen);
    // After `init` the module works on the file store, whose description is its path.
    const QString path = m_data->dbPath;
    QString shown;

    const bool switched = chooseStore([&](TStoreWindow *window) {
        shown = window->lCurrent->text();
        QVERIFY(window->rbFile->isChecked());
        if (!fileChosen) {
            // Alt+P selects the server, Alt+A focuses the host field and Alt+D the database field,
            // checking each shortcut.
            press(Qt::Key_P, Qt::AltModifier);
            QTRY_VERIFY(window->eHost->isEnabled());
            press(Qt::Key_A, Qt::AltModifier);
            QCOMPARE(QApplication::focusWidget(), window->eHost);
            QTest::keyClicks(QApplication::focusWidget(), "db.example");
            press(Qt::Key_D, Qt::AltModifier);
            QTest::keyClicks(QApplication::focusWidget(), "servis");
        }
        press(key);
        QVERIFY(!window->isVisible());
    });
    // The window's current-store label shows the file's path.
    QCOMPARE(shown, path);
    QVERIFY(!switched);
    // Neither closing switches the store, closes the tables or changes the remembered choice.
    QVERIFY(m_data->store() == DataStore::file());
    QVERIFY(m_data->tablesOpen());
    QCOMPARE(m_data->storeDescription(), path);
    QVERIFY(DataStore::remembered(*m_data->iniFile) == DataStore::file());
}

void TestStore::windowKeepsItsSize()
{
    // The window is reopened at the size set while it was open, even though it was closed with
    // Esc.
    const QSize size(640, 420);
    chooseStore([&](TStoreWindow *window) {
        window->resize(size);
        press(Qt::Key_Escape);
    });
    QSize reopened;
    chooseStore([&](TStoreWindow *window) {
        reopened = window->size();
        press(Qt::Key_Escape);
    });
    QCOMPARE(reopened, size);
}

void TestStore::passwordDialog_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<std::optional<QString>>("answer");
    // Angle brackets in the typed password must come back unchanged.
    QTest::newRow("first try, Enter") << "" << Qt::Key_Return << std::optional<QString>("tajne <heslo>");
    QTest::newRow("refused before, Esc") << "FATAL:  password authentication failed for user \"jan\"" << Qt::Key_Escape
                                         << std::optional<QString>();
}

void TestStore::passwordDialog()
{
    QFETCH(QString, message);
    QFETCH(Qt::Key, key);
    QFETCH(std::optional<QString>, answer);
    // Angle brackets in the server text would vanish if a label read it as rich text, which
    // `labelsShowingMarkup` checks.
    const QString server = "server <db.example>, databáze servis";

    // The program asks through the core's hook, as the data module does.
    installCoreUi();
    QString shownServer, shownMessage;
    // Starts as true so that, if the dialog never appears, the empty-message row fails.
    bool messageVisible = true;
    whenModalShown([&](QWidget *w) {
        auto *dialog = qobject_cast<TPasswordDialog *>(w);
        QVERIFY(dialog);
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        shownServer = dialog->lServer->text();
        shownMessage = dialog->lMessage->text();
        messageVisible = dialog->lMessage->isVisible();
        QCOMPARE(dialog->eHeslo->echoMode(), QLineEdit::Password);
        QCOMPARE(QApplication::focusWidget(), dialog->eHeslo);
        QVERIFY(labelsShowingMarkup(dialog).isEmpty());
        QTest::keyClicks(dialog->eHeslo, "tajne <heslo>");
        press(key);
        // A dialog still open after the key is rejected, so `askPassword` can return and the test
        // can finish.
        if (dialog->isVisible())
            dialog->reject();
    });
    const std::optional<QString> typed = CoreUi::askPassword(server, message);
    // Clears the password hook so it does not outlive this test.
    CoreUi::setPassword(nullptr);
    QCOMPARE(typed, answer);
    QCOMPARE(shownServer, server);
    QCOMPARE(shownMessage, message);
    // The message label is shown only when there is a message, such as an earlier refusal from the
    // server.
    QCOMPARE(messageVisible, !message.isEmpty());
}

void TestStore::switchToServerAndBack()
{
    const QString maintenance = qEnvironmentVariable("TORVELKA_TEST_SERVER");
    // Without a server the test is skipped rather than failed.
    if (maintenance.isEmpty())
        QSKIP("TORVELKA_TEST_SERVER names no test server");

    // An empty database of its own, dropped at the end whatever happens.
    const QString name = "torvelka_store_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // Opens a new connection to the maintenance database for each statement. It returns true only
    // on `PGRES_COMMAND_OK` and only warns on failure, so a failed drop at the end does not fail
    // the test.
    const auto run = [&maintenance](const QString &sql) {
        PGconn *connection = PQconnectdb(ServerAddress::keywordForm(maintenance).toUtf8().constData());
        PGresult *result = PQexec(connection, sql.toUtf8().constData());
        const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!done)
            qWarning("%s: %s", qPrintable(sql), PQerrorMessage(connection));
        PQclear(result);
        PQfinish(connection);
        return done;
    };
    // `template0` with an explicit `UTF8` encoding gives an empty database whatever `template1`
    // holds.
    QVERIFY(run("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'"));
    // The main window's status bar follows the store.
    auto mainWindow = std::make_unique<TsvcMainWnd>();
    // Runs on every exit, including an early return from a failed `QVERIFY`. `WITH (FORCE)` ends
    // any sessions still connected to the database.
    const auto dropped = qScopeGuard([&] {
        // The program lets go of the database first.
        mainWindow.reset();
        m_data.reset();
        dm = nullptr;
        run("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    });
    // Host, port and user come from the maintenance string; only the database is replaced by the
    // new one.
    ServerAddress::Fields target = ServerAddress::fieldsOf(maintenance);
    target.database = name;

    // To the server through the window's fields, confirmed with Enter.
    const bool toServer = chooseStore([&](TStoreWindow *window) {
        press(Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(window->rbServer->isChecked());
        window->eHost->setText(target.host);
        window->ePort->setText(target.port);
        window->eDatabase->setText(target.database);
        window->eUser->setText(target.user);
        // Enter is pressed from a line edit, as a user confirming after typing would.
        window->eUser->setFocus();
        press(Qt::Key_Return);
        QVERIFY(!window->isVisible());
    });
    QVERIFY(toServer);
    QVERIFY(m_data->onServer());
    QVERIFY(m_data->tablesOpen());
    QCOMPARE(optionOf(m_data->store().connInfo, "dbname"), name);
    QVERIFY(m_data->storeDescription().endsWith("databáze " + name));
    QVERIFY(DataStore::remembered(*m_data->iniFile) == m_data->store());
    // The status bar shows the new store's description behind a fixed prefix.
    QCOMPARE(mainWindow->status->text(), "   Database: " + m_data->storeDescription());

    // And back to the file.
    const bool toFile = chooseStore([&](TStoreWindow *window) {
        // The window opens on the server store now in use, with its database in the field.
        QVERIFY(window->rbServer->isChecked());
        QCOMPARE(window->eDatabase->text(), name);
        press(Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(window->rbFile->isChecked());
        press(Qt::Key_Return);
    });
    QVERIFY(toFile);
    QVERIFY(!m_data->onServer());
    QVERIFY(m_data->tablesOpen());
    // Back on the file, the description is again the file's path, and the file is what gets
    // remembered.
    QCOMPARE(m_data->storeDescription(), m_data->dbPath);
    QVERIFY(DataStore::remembered(*m_data->iniFile) == DataStore::file());
    QCOMPARE(mainWindow->status->text(), "   Database: " + m_data->dbPath);
}

int main(int argc, char **argv)
{
    // The application object exists before the test object, and `qExec` receives `argc`/`argv` so
    // Qt Test options on the command line take effect.
    TApplication app(argc, argv);
    TestStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store.moc"
