// Opening the data store: working folder, settings file, creating and
// checking the database, the critical messages and the error handler.

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/inifile.h"
#include "data/schema.h"
#include "data/userhooks.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

namespace {

// One call to the error-question hook, as init records it.
struct Message
{
    QString title;
    QString text;
    QString error; // empty when no error was passed
    // Separates an error whose message is empty from no error at all, since error is empty in both
    // cases.
    bool hasError;
};

// An unreadable or missing file hashes to an empty array, so two missing files compare equal.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The working folder's name under the data home; the database, settings and work-file paths below
// are built from it.
const QString folderName = QStringLiteral("svc 3C7A1F52-9B4E-4D08-A6F3-2E81C5D0B97A");

} // namespace

class TestDataModule : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartCreatesFolderDatabaseAndOpensEmptyTables();
    void secondStartOpensTheExistingDatabase();
    void fileThatIsNotADatabase();
    void databaseWithSomeObjects_data();
    void databaseWithSomeObjects();
    void failingCreationRemovesTheHalfMadeFile();
    void failingCreationNeverDeletesAFileWithData();
    void answeringYesRequestsTheEnd();
    void yesToMessageOneEndsAfterMessageTwo();
    void dataFolderCannotBeDetermined();
    void workingFolderCannotBeCreated();
    void settingsWithGarbageGiveDefaults();
    void appExceptionAsksAndGoesOn();
    void helpWithoutViewerReturnsFalse();
    void programAndDriverUseOneSqliteLibrary();

private:
    QString databasePath() const { return m_home->filePath(folderName + "/servisy.db3"); }
    void writeFile(const QString &path, const QByteArray &bytes);
    std::unique_ptr<Tdm> start();

    std::unique_ptr<ScratchDir> m_home;
    std::unique_ptr<TestDataStore> m_store;
    QList<Message> m_messages;
    // What the question hook returns; init resets it to 7 in every test, and the tests expecting
    // termination set 6.
    int m_answer = 7;
};

void TestDataModule::init()
{
    m_home = std::make_unique<ScratchDir>();
    // Points the data home at the scratch directory, so the working folder and its files are
    // created there and removed with it.
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_store = std::make_unique<TestDataStore>();
    m_messages.clear();
    m_answer = 7;
    // Records each question, converting a passed exception to its message text, and answers with
    // whatever m_answer holds at that moment.
    CoreUi::setErrorQuestion([this](const QString &title, const QString &text, const std::exception *error) {
        m_messages << Message{title, text, error ? errorMessage(*error) : QString(), error != nullptr};
        return m_answer;
    });
}

void TestDataModule::cleanup()
{
    CoreUi::setErrorQuestion(nullptr);
}

void TestDataModule::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each call builds a new module, so calling it twice simulates two program starts on the same
// working folder.
std::unique_ptr<Tdm> TestDataModule::start()
{
    auto data = std::make_unique<Tdm>();
    m_store->create(*data);
    return data;
}

void TestDataModule::firstStartCreatesFolderDatabaseAndOpensEmptyTables()
{
    auto data = start();
    QVERIFY(m_messages.isEmpty());
    if (!m_store->onServer()) {
        QCOMPARE(data->dbPath, databasePath());
        QVERIFY(QFileInfo::exists(databasePath()));
    }
    QCOMPARE(data->iniFile->fileName(), m_home->filePath(folderName + "/servisy.ini"));
    QVERIFY(data->isConnected());
    // The schema's object count after a clean creation; databaseWithSomeObjects shows that fewer
    // of these objects means a damaged file.
    QCOMPARE(data->countSchemaObjects(), 21);
    for (TTable *t : {data->tZarizeni, data->tUkony, data->tProved, data->tProvoz, data->tNazvyUk}) {
        QVERIFY2(t->isOpen(), qPrintable(t->tableName()));
        QVERIFY(t->isEmpty());
    }
    // Unlike the five data tables, the document table is not opened at start.
    QVERIFY(!data->tDoc->isOpen());
    QCOMPARE(data->unitNames.size(), 3);
    QCOMPARE(data->unitNames[2].name, QString("dnů"));
    QCOMPARE(data->unitNames[2].countedByOperation, 0);
    QCOMPARE(Tdm::workFilePath("x.txt"), m_home->filePath(folderName + "/x.txt"));

    // Closing disconnects after closing the tables.
    data->DataModuleDestroy();
    // The tables are checked after the connection, and both must be closed after
    // DataModuleDestroy.
    QVERIFY(!data->isConnected());
    QVERIFY(!data->tZarizeni->isOpen());
}

void TestDataModule::secondStartOpensTheExistingDatabase()
{
    {
        auto data = start();
        QSqlQuery q(data->db);
        QVERIFY(q.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Traktor', 'Z1')"));
    }
    // The first module left its scope and was destroyed, so this start reopens the file it created
    // rather than sharing its connection.
    auto data = start();
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(data->tZarizeni->recordCount(), 1);
    QCOMPARE(data->tZarizeni->value("NAZEV").toString(), QString("Traktor"));
}

void TestDataModule::fileThatIsNotADatabase()
{
    FILE_EDITION_ONLY();
    const QByteArray garbage = QByteArray("This is a plain text file, not a database.\n").repeated(200);
    writeFile(databasePath(), garbage);
    auto data = start();
    QCOMPARE(m_messages.size(), 1);
    const Message &m = m_messages[0];
    QCOMPARE(m.title, QString("Kritická chyba"));
    QCOMPARE(m.text,
             "Soubor databáze " + databasePath() + " nelze otevřít! Můžete se pokusit obnovit databázi ze zálohy.");
    QVERIFY(m.hasError);
    QVERIFY2(m.error.contains("not a database", Qt::CaseInsensitive), qPrintable(m.error));
    QVERIFY(!data->tZarizeni->isOpen());
    QVERIFY(data->tZarizeni->isEmpty());
    // The user's file is left as it was.
    QFile file(databasePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Byte-for-byte comparison: the failed open must neither repair nor overwrite the file.
    QCOMPARE(file.readAll(), garbage);
}

void TestDataModule::databaseWithSomeObjects_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("normalStart");

    QTest::newRow("one table only")
        << QStringList{"CREATE TABLE NAZVYUK (RECID INTEGER PRIMARY KEY, NAZEV VARCHAR(64) NOT NULL)"} << false;
    QTest::newRow("full schema without one view") << QStringList{"DROP VIEW WUKONY"} << false;
    QTest::newRow("one name in other letter case")
        << QStringList{"DROP VIEW WUKONY2", "CREATE VIEW wukony2 AS SELECT UKONY.RECID RECID, NAZVYUK.NAZEV NAZEV FROM "
                                            "UKONY INNER JOIN NAZVYUK ON (UKONY.UKONN = NAZVYUK.RECID)"}
        << true;
    QTest::newRow("extra objects do not count")
        << QStringList{"CREATE TABLE EXTRA (A INTEGER)", "CREATE INDEX IX_EXTRA ON EXTRA (A)"} << true;
}

void TestDataModule::databaseWithSomeObjects()
{
    FILE_EDITION_ONLY();
    QFETCH(QStringList, statements);
    QFETCH(bool, normalStart);
    {
        QDir().mkpath(QFileInfo(databasePath()).path());
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "prepare");
        db.setDatabaseName(databasePath());
        QVERIFY(db.open());
        // The one-table case starts from an empty file; every other case starts from the full
        // schema and then applies its statements.
        if (!statements.first().startsWith("CREATE TABLE NAZVYUK"))
            Schema::create(db);
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(sql));
        }
        db.close();
    }
    // Removed only after the scope ended and db was closed, so no handle to the connection remains
    // in use.
    QSqlDatabase::removeDatabase("prepare");
    // Hashed before the start and compared after the module is destroyed, so neither a normal
    // start nor a refused one may have written to the file.
    const QByteArray before = fileHash(databasePath());

    auto data = start();
    if (normalStart) {
        QVERIFY(m_messages.isEmpty());
        QVERIFY(data->tZarizeni->isOpen());
    } else {
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].text,
                 "Soubor databáze \"" + databasePath()
                     + "\" je pravděpodobně poškozen! Můžete se pokusit obnovit databázi ze zálohy.");
        QVERIFY(!m_messages[0].hasError);
        QVERIFY(!data->isConnected());
    }
    data.reset();
    // Resetting first ensures the module has closed its connection before the file is hashed.
    QCOMPARE(fileHash(databasePath()), before);
}

void TestDataModule::failingCreationRemovesTheHalfMadeFile()
{
    FILE_EDITION_ONLY();
    auto data = std::make_unique<Tdm>();
    QStringList lines = data->dbCreator->lines();
    // Replaces the statement that follows the IX_UKONN marker with an index on a missing table, so
    // the creation script fails partway, after earlier objects were made.
    lines[lines.indexOf("-- Index: IX_UKONN") + 1] = "CREATE INDEX IX_UKONN ON NOSUCHTABLE (UKONN);";
    data->dbCreator->setLines(lines);
    data->DataModuleCreate();

    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(m_messages[0].text, "Soubor databáze \"" + databasePath()
                                     + "\" nelze výtvořit! Můžete se pokusit obnovit databázi ze zálohy.");
    QVERIFY(m_messages[0].hasError);
    QVERIFY2(m_messages[0].error.contains("NOSUCHTABLE", Qt::CaseInsensitive), qPrintable(m_messages[0].error));
    // The second message comes from the check that follows the failed creation and carries no
    // exception.
    QVERIFY(m_messages[1].text.contains("je pravděpodobně poškozen!"));
    QVERIFY(!m_messages[1].hasError);
    QVERIFY(!data->isConnected());
    // The half-made file of a new database is deleted after the failure.
    QVERIFY(!QFileInfo::exists(databasePath()));
}

void TestDataModule::failingCreationNeverDeletesAFileWithData()
{
    FILE_EDITION_ONLY();
    // A database of some other program: none of our names, but the user's rows.
    {
        QDir().mkpath(QFileInfo(databasePath()).path());
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
        db.setDatabaseName(databasePath());
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE NOTES (TXT TEXT)"));
        QVERIFY(q.exec("INSERT INTO NOTES VALUES ('keep me')"));
        // The foreign file holds one view whose name only begins with a table name in lower case;
        // the countObjects check below shows it is not counted as ours.
        QVERIFY(q.exec("CREATE VIEW ukony_x AS SELECT 1"));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("foreign");
    auto second = std::make_unique<Tdm>();
    QStringList lines = second->dbCreator->lines();
    lines[lines.indexOf("-- Index: IX_UKONN") + 1] = "CREATE INDEX IX_UKONN ON NOSUCHTABLE (UKONN);";
    second->dbCreator->setLines(lines);
    second->DataModuleCreate();
    QCOMPARE(m_messages.size(), 2);
    // The module is destroyed before the file is opened again, so its connection is gone.
    second.reset();
    QVERIFY(QFileInfo::exists(databasePath()));
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
    db.setDatabaseName(databasePath());
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec("SELECT TXT FROM NOTES"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("keep me"));
    QCOMPARE(Schema::countObjects(db), 0); // the failed script left nothing of ours
    q.finish();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("check");
}

void TestDataModule::answeringYesRequestsTheEnd()
{
    FILE_EDITION_ONLY();
    writeFile(databasePath(), "garbage garbage garbage garbage garbage garbage garbage garbage garbage garbage");
    m_answer = 6;
    auto data = start();
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(data->terminateRequested());
}

void TestDataModule::yesToMessageOneEndsAfterMessageTwo()
{
    FILE_EDITION_ONLY();
    // Message 2 runs its own event loop, as the modal question dialog does.
    // The Yes to message 1 must neither cut it short nor be lost in it.
    bool secondCutShort = false;
    // Answers 6 to the first question, and during the second spins a nested event loop that only
    // the 200 ms timer should end.
    CoreUi::setErrorQuestion([&](const QString &title, const QString &text, const std::exception *error) {
        m_messages << Message{title, text, error ? errorMessage(*error) : QString(), error != nullptr};
        if (m_messages.size() == 1)
            return 6;
        QEventLoop loop;
        bool timedOut = false;
        QTimer::singleShot(200, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        loop.exec();
        // True when the nested loop quit before its timer fired, meaning something acting on the
        // first answer ended the second dialog's loop early.
        secondCutShort = !timedOut;
        return 7;
    });
    auto data = std::make_unique<Tdm>();
    QStringList lines = data->dbCreator->lines();
    lines[lines.indexOf("-- Index: IX_UKONN") + 1] = "CREATE INDEX IX_UKONN ON NOSUCHTABLE (UKONN);";
    data->dbCreator->setLines(lines);
    data->DataModuleCreate();
    QCOMPARE(m_messages.size(), 2);
    QVERIFY(!secondCutShort);
    // The answer to the first question is still in force after the second question was answered
    // with 7.
    QVERIFY(data->terminateRequested());
}

void TestDataModule::dataFolderCannotBeDetermined()
{
    // A data home that is a file: the system cannot give a data folder.
    const QString blocker = m_home->filePath("not-a-folder");
    writeFile(blocker, "x");
    // A data home beneath a regular file cannot be created, so workFilePath gives an empty path.
    qputenv("XDG_DATA_HOME", (blocker + "/deeper").toUtf8());
    QCOMPARE(Tdm::workFilePath("servisy.db3"), QString());
    const QString cwdBefore = QDir::currentPath();
    // An empty scratch directory as the working directory, so any file created at a relative path
    // would show up in it.
    ScratchDir cwd;
    QDir::setCurrent(cwd.path());
    auto data = start();
    // Restored before the checks, because a failing QCOMPARE returns at once and would otherwise
    // leave the working directory changed.
    QDir::setCurrent(cwdBefore);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].title, QString("Kritická chyba"));
    QVERIFY(m_messages[0].hasError);
    QVERIFY(!data->isConnected());
    // The failed start left nothing in the working directory.
    QVERIFY(QDir(cwd.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestDataModule::workingFolderCannotBeCreated()
{
    // Something that is not a folder already stands where the folder belongs.
    writeFile(m_home->filePath(folderName), "x");
    try {
        Tdm::workFilePath("servisy.db3");
        QFAIL("no error");
    } catch (const AppError &e) {
        QCOMPARE(e.message(),
                 "Nemohu vytvořit pracovní složku: " + QDir::toNativeSeparators(m_home->filePath(folderName)));
    }
    Tdm data;
    // Here the error is thrown out of DataModuleCreate rather than passed to the question hook,
    // which the empty m_messages below confirms.
    QVERIFY_THROWS_EXCEPTION(AppError, data.DataModuleCreate());
    QVERIFY(m_messages.isEmpty());
}

void TestDataModule::settingsWithGarbageGiveDefaults()
{
    const QString path = m_home->filePath("settings.ini");
    // Holds non-numbers, an empty value, a padded number and an unclosed section header, each read
    // below.
    writeFile(path, "[svcMainWnd]\nstate=abc\nLeft=\nWidth=12x\nTop= 40 \n[broken\nHeight=!!\n");
    TIniFile ini(path);
    QCOMPARE(ini.readInteger("svcMainWnd", "state", 0), 0);
    QCOMPARE(ini.readInteger("svcMainWnd", "Left", 8), 8);
    QCOMPARE(ini.readInteger("svcMainWnd", "Width", 800), 800);
    // Spaces around a number are accepted: " 40 " reads as 40, while "12x" and an empty value fall
    // back to the default.
    QCOMPARE(ini.readInteger("svcMainWnd", "Top", 8), 40);
    QCOMPARE(ini.readInteger("svcMainWnd", "missing", 123), 123);
    QCOMPARE(ini.readInteger("nosection", "Height", 600), 600);
    // Written to the file: a second TIniFile on the same path reads 1024.
    ini.writeInteger("svcMainWnd", "Width", 1024);
    TIniFile reread(path);
    QCOMPARE(reread.readInteger("svcMainWnd", "Width", 800), 1024);
}

void TestDataModule::appExceptionAsksAndGoesOn()
{
    auto data = start();
    int activations = 0;
    data->mainWindowActivate = [&] { ++activations; };
    const AppError error("disk full");
    // With m_answer 7 the handler reactivates the main window once and does not ask for the end.
    data->appException(error);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].title, QString("Chyba"));
    QCOMPARE(m_messages[0].text, QString("Došlo k chybě za běhu programu."));
    QCOMPARE(m_messages[0].error, QString("disk full"));
    QCOMPARE(activations, 1);
    QVERIFY(!data->terminateRequested());

    m_answer = 6;
    // Answered with 6, it asks for the end and skips the reactivation, so activations stays at 1.
    data->appException(error);
    QCOMPARE(activations, 1);
    QVERIFY(data->terminateRequested());
}

void TestDataModule::helpWithoutViewerReturnsFalse()
{
    auto data = start();
    bool callHelp = true;
    // Both calls return false, with context 1000 and with 0, and neither clears callHelp.
    QVERIFY(!data->appHelp(1, 1000, callHelp));
    QVERIFY(!data->appHelp(1, 0, callHelp));
    QVERIFY(callHelp);
}

void TestDataModule::programAndDriverUseOneSqliteLibrary()
{
    FILE_EDITION_ONLY();
    // The program calls SQLite directly on the Qt driver's connection (the
    // backup, fast reading): both must be the same library in the process.
    std::unique_ptr<Tdm> data = start();
    {
        QSqlQuery q(data->db);
        QVERIFY(q.exec("SELECT sqlite_version(), sqlite_source_id()"));
        QVERIFY(q.next());
        // The version and source id reported through the driver's connection must equal those of
        // the SQLite library this test links against.
        QCOMPARE(q.value(0).toString(), QString::fromLatin1(sqlite3_libversion()));
        QCOMPARE(q.value(1).toString(), QString::fromLatin1(sqlite3_sourceid()));
    }

    // And one SQLite library file is loaded, beside the driver.
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        QSKIP("the process's mappings cannot be read here");
    QSet<QString> libraries;
    bool driverLoaded = false;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (!line.contains('/'))
            continue;
        // A mapping line's path starts at its first slash; lines without one are anonymous
        // mappings and were skipped above.
        const QFileInfo file(QString::fromLocal8Bit(line.mid(line.indexOf('/'))));
        // Canonical paths go into a set, so several mappings of one file, or symlinks to it, count
        // once.
        if (file.fileName().startsWith("libsqlite3"))
            libraries.insert(file.canonicalFilePath());
        if (file.fileName().startsWith("libqsqlite"))
            driverLoaded = true;
    }
    QVERIFY(driverLoaded);
    // Exactly one distinct SQLite library file is mapped in the process.
    QCOMPARE(libraries.size(), 1);
}

QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_datamodule.moc"
