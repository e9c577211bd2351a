// The data module's look-ups, repositioning, long-text writes, the future-date
// question, the colour blend, and backup, backup check and restore of the
// database file.

#include "data/apperror.h"
#include "data/colors.h"
#include "data/datamodule.h"
#include "data/formats.h"
#include "data/userhooks.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {

// Name of the data folder under XDG_DATA_HOME; dbFolder() and dbFile() build their paths from it,
// and the tests that copy a database to another home recreate the same folder there.
const QString folderName = QStringLiteral("svc 3C7A1F52-9B4E-4D08-A6F3-2E81C5D0B97A");

// Returns an empty array when the file cannot be opened, so a missing file and an empty file give
// the same bytes; isValidBackup relies on this to compare "before" and "after" for the missing
// case.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates any missing parent folders first; a failing QVERIFY or QCOMPARE here returns only from
// this helper, and the calling test goes on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Runs statements on a database file through a connection of its own.
void runOn(const QString &path, const QStringList &statements)
{
    {
        // The handle lives in an inner scope so that it is destroyed before removeDatabase, which
        // otherwise finds the "side" connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "side");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(sql + ": " + q.lastError().text()));
        }
        db.close();
    }
    // Removing the named connection lets the next call add "side" again without a
    // duplicate-connection warning.
    QSqlDatabase::removeDatabase("side");
}

// Hidden entries are included so that temporary files whose names start with a dot, left by a
// backup or restore, show up in the comparisons.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The value of a pragma of a database file, -1 when it cannot be read.
int pragmaOf(const QString &path, const char *pragma)
{
    // The read-only open neither creates a missing file nor writes to an existing one; a missing
    // file or a failed query leaves -1.
    int value = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "pragma");
        db.setDatabaseName(path);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QString("PRAGMA ") + pragma) && q.next())
                value = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase("pragma");
    return value;
}

// Statements that take from a database of the program what the start-up
// check or the tables need, while the 12 tables and views stay.
QStringList incompleteSchema(const QString &kind)
{
    // Each kind names one way of breaking a good backup; any other kind gives an empty list, which
    // isValidBackup uses to tell these kinds from its own.
    if (kind == "no DELEFKEYS")
        return {"DROP TRIGGER DELEFKEYS"};
    if (kind == "no IX_PROVOZ")
        return {"DROP INDEX IX_PROVOZ"};
    if (kind == "bare PROVOZ")
        return {"DROP TABLE PROVOZ", "CREATE TABLE PROVOZ (RECID INTEGER PRIMARY KEY)",
                "CREATE INDEX IX_PROVOZ ON PROVOZ (RECID)"};
    if (kind == "renamed ZARID")
        return {"ALTER TABLE PROVOZ RENAME COLUMN ZARID TO ZARIZENI"};
    // Same names, other work: deleting one work would delete every device.
    if (kind == "rewritten DELEPROV")
        return {"DROP TRIGGER DELEPROV",
                "CREATE TRIGGER DELEPROV BEFORE DELETE ON UKONY BEGIN DELETE FROM ZARIZENI; END"};
    // The trigger keeps its name and event but sets a column on the new row, so only a check of
    // the trigger's SQL can tell it apart.
    if (kind == "rewritten ADDPORADI")
        return {"DROP TRIGGER ADDPORADI",
                "CREATE TRIGGER ADDPORADI AFTER INSERT ON ZARIZENI FOR EACH ROW BEGIN UPDATE ZARIZENI SET PRIZNAK = 7 "
                "WHERE RECID = new.RECID; END"};
    // The view keeps its column names but doubles HODNOTA; the CASE maps JEDNOTKA codes 1, 2 and 3
    // to the same units that fillUnits lists.
    if (kind == "rewritten WPROVOZ")
        return {"DROP VIEW WPROVOZ",
                "CREATE VIEW WPROVOZ AS SELECT ZARID, DATUM, POPIS, PRIZNAK, HODNOTA * 2 AS HODNOTA, "
                "CASE JEDNOTKA WHEN 1 THEN \"km\" WHEN 2 THEN \"hod\" WHEN 3 THEN \"dnů\" ELSE NULL END AS JEDN FROM "
                "PROVOZ"};
    // Same index name on the same table, but over two columns.
    if (kind == "rewritten IX_OZNACENI")
        return {"DROP INDEX IX_OZNACENI", "CREATE INDEX IX_OZNACENI ON ZARIZENI (OZNACENI, NAZEV)"};
    // The same trigger written with CRLF line breaks and other spacing; isValidBackup expects this
    // to pass, so the schema comparison has to ignore layout.
    if (kind == "relaid DELEPROV")
        return {"DROP TRIGGER DELEPROV", "CREATE TRIGGER DELEPROV\r\n  BEFORE DELETE ON UKONY\r\nBEGIN\r\n  DELETE "
                                         "FROM PROVED WHERE UKONID=old.RECID;\r\nEND"};
    return {};
}

} // namespace

// Each test gets fresh scratch folders for the database home and for backup files, and a new data
// object from start(); questions and error messages go through hooks installed in init() and are
// recorded here.
class TestDataQueries : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void distinctNamesAndDesignations_data();
    void distinctNamesAndDesignations();
    void lookupsGiveMinusOneWhenThereIsNothing();
    void lastUnitTakesTheLatestDate_data();
    void lastUnitTakesTheLatestDate();
    void recordExistsForAnyDevice();
    void queryErrorsReachTheCallerWithQClosed();
    void unitListsAndGridOptions();
    void locateRecord_data();
    void locateRecord();
    void confirmDate_data();
    void confirmDate();
    void saveMemoWritesOneRowWithBoundText();
    void blendColor_data();
    void blendColor();

    void backupReplacesTheTargetWithACompactedCopy();
    void backupThatCannotBeWrittenLeavesNothing_data();
    void backupThatCannotBeWrittenLeavesNothing();
    void isValidBackup_data();
    void isValidBackup();
    void restoreBringsBackTheBackedUpData();
    void restoreFromAVanishedFileKeepsTheCurrentDatabase();
    void restoreKeepsTheJournalMode_data();
    void restoreKeepsTheJournalMode();
    void restoreAfterAFailedStartConnects();
    void restoreRefusesAnIncompleteDatabase_data();
    void restoreRefusesAnIncompleteDatabase();
    void restoreWaitsForNoOtherProgramsTransaction();
    void restoreAfterAStartUnderAnotherProgramsLock();
    void killedRestoreLeavesAWholeDatabase_data();
    void killedRestoreLeavesAWholeDatabase();
    void restoreOverAFileThatIsNoDatabase_data();
    void restoreOverAFileThatIsNoDatabase();
    void backupToALinkWritesTheLinkedFile_data();
    void backupToALinkWritesTheLinkedFile();
    void backupOntoTheDatabaseItselfIsRefused();
    void backupTakesWhatIsCommitted();

private:
    // Builds a new Tdm, creates the database through the store and requires a live connection;
    // tests that expect a failed start call DataModuleCreate themselves.
    void start();
    void exec(const QString &sql);
    QString dbFolder() const { return m_home->filePath(folderName); }
    QString dbFile() const { return m_home->filePath(folderName + "/servisy.db3"); }
    // Every look-up and write must leave the shared query q inactive, so a following statement on
    // the connection is not blocked by an open result.
    void verifyQClosed() { QVERIFY(!m_data->q.isActive()); }

    // Folder that XDG_DATA_HOME points to, holding the database folder.
    std::unique_ptr<ScratchDir> m_home;
    // Separate folder for backups, documents and other test files, so leftovers() of it is not
    // disturbed by the database's own files.
    std::unique_ptr<ScratchDir> m_files;
    std::unique_ptr<TestDataStore> m_store;
    std::unique_ptr<Tdm> m_data;
    struct Question
    {
        QString title, text;
        int kind, help;
    };
    // Every question asked through CoreUi, in order; confirmDate and the locked-start test check
    // title, text, kind and help.
    QList<Question> m_questions;
    // Answer the question hook returns; 7 is taken as "No" and 6 as "Yes" in the confirmDate rows.
    int m_answer = 7;
    // Number of calls to the error hook; tests compare it to 0 or 1 to tell a clean start from one
    // that reported a damaged database.
    int m_criticalMessages = 0;
};

// Scratch folders and the store are created before the hooks; XDG_DATA_HOME is set before any Tdm
// exists so that dbFile() and the program agree on where the database lives.
void TestDataQueries::init()
{
    m_home = std::make_unique<ScratchDir>();
    m_files = std::make_unique<ScratchDir>();
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_store = std::make_unique<TestDataStore>();
    m_questions.clear();
    m_answer = 7;
    m_criticalMessages = 0;
    // Records the question and returns m_answer, so each row of a data-driven test can choose the
    // user's reply.
    CoreUi::setQuestion([this](const QString &title, const QString &text, int kind, int help) {
        m_questions << Question{title, text, kind, help};
        return m_answer;
    });
    // Counts the message and always answers 7, so no test waits for a user.
    CoreUi::setErrorQuestion([this](const QString &, const QString &, const std::exception *) {
        ++m_criticalMessages;
        return 7;
    });
}

// The data object is destroyed first and dm cleared, so no later test sees it; then both hooks are
// removed.
void TestDataQueries::cleanup()
{
    m_data.reset();
    dm = nullptr;
    CoreUi::setQuestion(nullptr);
    CoreUi::setErrorQuestion(nullptr);
}

void TestDataQueries::start()
{
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    m_store->create(*m_data);
    QVERIFY(m_data->isConnected());
}

// Runs a statement on the program's own connection; the failure message carries the SQL and
// SQLite's error text.
void TestDataQueries::exec(const QString &sql)
{
    QSqlQuery q(m_data->db);
    QVERIFY2(q.exec(sql), qPrintable(sql + ": " + q.lastError().text()));
}

// ---------------------------------------------------------------- look-ups

void TestDataQueries::distinctNamesAndDesignations_data()
{
    // Each string is "name|designation"; a "-" part is bound as a NULL value.
    QTest::addColumn<QStringList>("inserts"); // "name|designation", "-" for NULL
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("designations");
    QTest::newRow("empty database") << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("duplicates once, sorted")
        << QStringList{"B|2", "A|1", "B|2"} << QStringList{"A", "B"} << QStringList{"1", "2"};
    // The NULL of each column is expected as an empty string sorted before the other values.
    QTest::newRow("NULL gives an empty item first")
        << QStringList{"Z|-", "-|X"} << QStringList{"", "Z"} << QStringList{"", "X"};
}

void TestDataQueries::distinctNamesAndDesignations()
{
    QFETCH(QStringList, inserts);
    QFETCH(QStringList, names);
    QFETCH(QStringList, designations);
    start();
    for (const QString &row : inserts) {
        const QStringList parts = row.split('|');
        QSqlQuery q(m_data->db);
        q.prepare("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES (?, ?)");
        // A default QVariant binds SQL NULL, so "-" really stores NULL rather than the text "-".
        q.addBindValue(parts[0] == "-" ? QVariant() : parts[0]);
        q.addBindValue(parts[1] == "-" ? QVariant() : parts[1]);
        QVERIFY(q.exec());
    }
    // The list starts with a stale entry to show that the look-up replaces the list instead of
    // appending to it.
    QStringList list{"stale"};
    m_data->deviceNames(list);
    QCOMPARE(list, names);
    verifyQClosed();
    list = QStringList{"stale"};
    m_data->deviceDesignations(list);
    QCOMPARE(list, designations);
    verifyQClosed();
}

// Each table is empty right after start(), so maxRecid gives -1 for all five.
void TestDataQueries::lookupsGiveMinusOneWhenThereIsNothing()
{
    start();
    for (const char *table : {"ZARIZENI", "UKONY", "PROVED", "PROVOZ", "NAZVYUK"})
        QCOMPARE(m_data->maxRecid(table), qint64(-1));
    QCOMPARE(m_data->lastUnit(1), qint64(-1));
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (7, 'A', '1')");
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (3, 'B', '2')");
    // RECIDs 7 and 3 are inserted out of order; the maximum, 7, is expected, not the last
    // inserted.
    QCOMPARE(m_data->maxRecid("ZARIZENI"), qint64(7));
    // A device with no PROVOZ rows gives -1 from lastUnit.
    QCOMPARE(m_data->lastUnit(7), qint64(-1));
    verifyQClosed();
}

void TestDataQueries::lastUnitTakesTheLatestDate_data()
{
    // Each string is "date|unit"; dates are ISO text, so their string order is their date order.
    QTest::addColumn<QStringList>("records"); // "date|unit", unit "-" for NULL
    QTest::addColumn<qint64>("expected");
    QTest::newRow("latest of three") << QStringList{"2024-01-05|1", "2024-03-01|2", "2023-12-31|3"} << qint64(2);
    // The latest record's unit is NULL, and -1 is expected rather than the older record's unit 1.
    QTest::newRow("latest has no unit") << QStringList{"2024-01-05|1", "2024-03-01|-"} << qint64(-1);
    // Device 2's record of 2030 is newer, but only device 1's own record, with unit 3, counts.
    QTest::newRow("other devices do not count") << QStringList{"2020-01-01|3"} << qint64(3);
}

void TestDataQueries::lastUnitTakesTheLatestDate()
{
    QFETCH(QStringList, records);
    QFETCH(qint64, expected);
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'A', '1')");
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (2, 'B', '2')");
    // Distractor row for device 2 with the newest date in every case.
    exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA) VALUES (2, '2030-01-01', 1)");
    for (const QString &r : records) {
        const QStringList p = r.split('|');
        // A "-" unit is written as the SQL word NULL, not as a quoted string.
        exec(QString("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA) VALUES (1, '%1', %2)")
                 .arg(p[0], p[1] == "-" ? QString("NULL") : p[1]));
    }
    QCOMPARE(m_data->lastUnit(1), expected);
    verifyQClosed();
}

void TestDataQueries::recordExistsForAnyDevice()
{
    start();
    // Work names 5 and 6 exist, but only 5 is used by a work row, which belongs to device 2.
    exec("INSERT INTO NAZVYUK (RECID, NAZEV) VALUES (5, 'Olej'), (6, 'Filtr')");
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'A', '1'), (2, 'B', '2')");
    exec("INSERT INTO UKONY (ZARID, UKONN) VALUES (2, 5)");
    QVERIFY(m_data->recordExists("UKONY", "UKONN", 5));
    QVERIFY(!m_data->recordExists("UKONY", "UKONN", 6));
    QVERIFY(m_data->recordExists("UKONY", "ZARID", 2));
    QVERIFY(!m_data->recordExists("UKONY", "ZARID", 1));
    // PROVOZ has no rows at all, so even the device that has work gives false there.
    QVERIFY(!m_data->recordExists("PROVOZ", "ZARID", 2));
    verifyQClosed();
}

void TestDataQueries::queryErrorsReachTheCallerWithQClosed()
{
    start();
    // An unknown table makes the query fail; the error arrives as AppError and q is still left
    // closed.
    QVERIFY_THROWS_EXCEPTION(AppError, m_data->recordExists("NOSUCHTABLE", "ZARID", 1));
    verifyQClosed();
    // A table name carrying a second statement also raises AppError.
    QVERIFY_THROWS_EXCEPTION(AppError, m_data->maxRecid("ZARIZENI; DELETE FROM ZARIZENI"));
    verifyQClosed();
    // The query still works afterwards.
    QCOMPARE(m_data->maxRecid("ZARIZENI"), qint64(-1));
}

void TestDataQueries::unitListsAndGridOptions()
{
    start();
    QStringList items{"old"}, values{"old"};
    // Both lists start with "old" to show they are replaced; the item texts and their codes 1 to 3
    // stay in the same order.
    m_data->fillUnits(items, values);
    QCOMPARE(items, QStringList({"km", "hod", "dnů"}));
    QCOMPARE(values, QStringList({"1", "2", "3"}));

    // gridOptions is static, so it is read without a database; the second check names flags that
    // must stay off.
    const Grid::Options options = Tdm::gridOptions();
    QCOMPARE(options, Grid::Titles | Grid::Indicator | Grid::ColumnResize | Grid::ColumnLines | Grid::RowSelect);
    QVERIFY(!options.testAnyFlags(Grid::Editing | Grid::ColumnMoving | Grid::RowLines));
}

void TestDataQueries::locateRecord_data()
{
    QTest::addColumn<qint64>("recid");
    QTest::addColumn<qint64>("fallback");
    QTest::addColumn<bool>("found");
    QTest::addColumn<qint64>("current");
    // Devices 10, 20, 30 sorted by designation: 30 ("A") comes first.
    QTest::newRow("existing number") << qint64(20) << qint64(10) << true << qint64(20);
    // Record numbers below 1 make locateRecord use the fallback instead.
    QTest::newRow("below 1 takes the fallback") << qint64(-1) << qint64(10) << true << qint64(10);
    QTest::newRow("zero takes the fallback") << qint64(0) << qint64(20) << true << qint64(20);
    // A number that is not in the table returns false and leaves the cursor on the first row in
    // designation order, device 30.
    QTest::newRow("nowhere ends on the first row") << qint64(99) << qint64(10) << false << qint64(30);
    // The fallback is used but is missing too, with the same result as a missing number.
    QTest::newRow("fallback nowhere") << qint64(-1) << qint64(99) << false << qint64(30);
}

void TestDataQueries::locateRecord()
{
    QFETCH(qint64, recid);
    QFETCH(qint64, fallback);
    QFETCH(bool, found);
    QFETCH(qint64, current);
    start();
    // Designations C, B and A make the sort order 30, 20, 10, the reverse of the RECIDs.
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (10, 'X', 'C'), (20, 'X', 'B'), (30, 'X', 'A')");
    m_data->tZarizeni->refresh();
    // The cursor starts on the last row, device 10, so the "not found" rows show it moved to the
    // first row.
    m_data->tZarizeni->last();
    QCOMPARE(m_data->locateRecord(*m_data->tZarizeni, recid, fallback), found);
    QCOMPARE(m_data->tZarizeni->recid(), current);
}

void TestDataQueries::confirmDate_data()
{
    // Offset from Formats::today(), so the rows stay right on any day the test runs.
    QTest::addColumn<int>("daysFromToday");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("asked");
    QTest::newRow("today passes silently") << 0 << 7 << true << false;
    QTest::newRow("past passes silently") << -400 << 7 << true << false;
    // A future date asks once; answer 6 gives true and answer 7 gives false.
    QTest::newRow("tomorrow, Yes") << 1 << 6 << true << true;
    QTest::newRow("tomorrow, No") << 1 << 7 << false << true;
}

void TestDataQueries::confirmDate()
{
    QFETCH(int, daysFromToday);
    QFETCH(int, answer);
    QFETCH(bool, expected);
    QFETCH(bool, asked);
    m_answer = answer;
    // A plain Tdm without start(): confirmDate needs no database, only the question hook.
    Tdm data;
    QCOMPARE(data.confirmDate(Formats::today().addDays(daysFromToday)), expected);
    // Today and past dates must not ask at all.
    QCOMPARE(m_questions.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(m_questions[0].title, QString("Upozornění"));
        QCOMPARE(m_questions[0].text, QString("Zadané datum je budoucí!\r\nJe to v pořádku?"));
        QCOMPARE(m_questions[0].kind, 0);
        QCOMPARE(m_questions[0].help, 0);
    }
}

void TestDataQueries::saveMemoWritesOneRowWithBoundText()
{
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI, TXT) VALUES (1, 'A', '1', 'keep'), (2, 'B', '2', 'old')");
    // Quotes, a semicolon, an SQL comment, CRLF and non-ASCII letters; the text must come back
    // unchanged, which only a bound value guarantees.
    const QString text = "Řádek 1 with 'quotes'; DROP TABLE ZARIZENI; --\r\nžluťoučký kůň";
    QVERIFY(m_data->saveMemo(*m_data->tZarizeni, "TXT", 2, text));
    verifyQClosed();
    QSqlQuery q(m_data->db);
    // The column type is read with PostgreSQL's pg_typeof on a server store and SQLite's typeof
    // otherwise; both must report "text".
    QVERIFY(q.exec(m_store->onServer() ? "SELECT RECID, TXT, pg_typeof(TXT)::text FROM ZARIZENI ORDER BY RECID"
                                       : "SELECT RECID, TXT, typeof(TXT) FROM ZARIZENI ORDER BY RECID"));
    QVERIFY(q.next());
    // Row 1 keeps its old text, so the write touched only RECID 2.
    QCOMPARE(q.value(1).toString(), QString("keep"));
    QVERIFY(q.next());
    QCOMPARE(q.value(1).toString(), text);
    QCOMPARE(q.value(2).toString(), QString("text"));
    q.finish();

    // UKONY has no row 2 here and the text is empty, yet saveMemo still returns true.
    QVERIFY(m_data->saveMemo(*m_data->tUkony, "POZNAMKA", 2, QString()));
    // An unknown column raises AppError instead of returning false.
    QVERIFY_THROWS_EXCEPTION(AppError, m_data->saveMemo(*m_data->tZarizeni, "NOSUCHCOLUMN", 2, text));
    verifyQClosed();
}

void TestDataQueries::blendColor_data()
{
    QTest::addColumn<uint>("c1");
    QTest::addColumn<uint>("c2");
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("den");
    QTest::addColumn<uint>("expected");
    // 8421504 is 0x808080, 128 in each channel.
    const uint grey = 8421504;
    // White moves an eighth of the way to grey: 255 + (128 - 255) / 8 = 239.125, giving 239 in
    // every channel.
    QTest::newRow("white towards grey") << 0xFFFFFFu << grey << 1 << 8 << uint(colorValue(239, 239, 239));
    // The expected values put red in the low byte: 16711656 is 0xFEFFE8, so red 232 becomes 232 -
    // 104/8 = 219, green 255 becomes 239 and blue 254 becomes 238.
    QTest::newRow("16711656 towards grey") << 16711656u << grey << 1 << 8 << uint(colorValue(219, 239, 238));
    QTest::newRow("15925246 towards grey") << 15925246u << grey << 1 << 8 << uint(colorValue(238, 239, 228));
    QTest::newRow("num 0 gives c1") << 0x123456u << grey << 0 << 8 << 0x123456u;
    QTest::newRow("num = den gives c2") << 0x123456u << 0xABCDEFu << 8 << 8 << 0xABCDEFu;
    // From 0 towards 5 by one half the change is 2.5, expected as 3.
    QTest::newRow("half up away from zero") << 0u << colorValue(5, 0, 0) << 1 << 2 << uint(colorValue(3, 0, 0));
    // From 5 towards 0 the change is -2.5, expected as -3, giving 2; the rounding goes away from
    // zero on the change, not on the result.
    QTest::newRow("half down away from zero") << colorValue(5, 0, 0) << 0u << 1 << 2 << uint(colorValue(2, 0, 0));
    // num above den overshoots: 200 + 50 * 2 = 300, and only its low 8 bits, 44, are expected in
    // the channel.
    QTest::newRow("overshoot keeps the low 8 bits")
        << colorValue(200, 0, 0) << colorValue(250, 0, 0) << 2 << 1 << uint(colorValue(300 & 0xFF, 0, 0));
}

void TestDataQueries::blendColor()
{
    QFETCH(uint, c1);
    QFETCH(uint, c2);
    QFETCH(int, num);
    QFETCH(int, den);
    QFETCH(uint, expected);
    // The global function is named with :: because the slot has the same name.
    QCOMPARE(::blendColor(c1, c2, num, den), ColorValue(expected));
}

// ---------------------------------------------------------------- backup and restore

void TestDataQueries::backupReplacesTheTargetWithACompactedCopy()
{
    // The free pages of the database file.
    FILE_EDITION_ONLY();
    // Three 100000-byte blobs are written and their table dropped, leaving roughly 300 KB of free
    // pages in the file.
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1'), (2, 'Bagr', 'B1')");
    // Free pages that the compaction must remove.
    exec("CREATE TABLE FILLER (X BLOB)");
    exec("INSERT INTO FILLER SELECT randomblob(100000) FROM (SELECT 1 UNION SELECT 2 UNION SELECT 3)");
    exec("DROP TABLE FILLER");
    const qint64 before = QFileInfo(dbFile()).size();
    m_data->tZarizeni->refresh();
    // The cursor is put on the second of the two rows so the test can later see the backup did not
    // move it.
    m_data->tZarizeni->last();

    const QString target = m_files->filePath("zaloha.svs");
    // The target is filled with twice the database's size, so a backup that did not replace the
    // whole file could not end up smaller than the database.
    writeFile(target, QByteArray(before * 2, 'x'));
    QVERIFY(m_data->backupTo(target));

    // The backup is the compacted image of the database: the same data,
    // no free pages. The database itself and its open tables are left as
    // they were (the grid stays on its row).
    QVERIFY(QFileInfo(target).size() < before);
    // No free pages in the copy shows it was compacted, not copied byte for byte.
    QCOMPARE(pragmaOf(target, "freelist_count"), 0);
    QVERIFY(!databaseContent(target).isEmpty());
    QCOMPARE(databaseContent(target), databaseContent(dbFile()));
    // Only the target is left in the folder: no temporary or journal files beside it.
    QCOMPARE(leftovers(m_files->path()), QStringList{"zaloha.svs"});
    QVERIFY(m_data->isConnected());
    QVERIFY(m_data->tZarizeni->isOpen() && m_data->tUkony->isOpen() && m_data->tNazvyUk->isOpen());
    // recNo 2 means the grid is still on the row set before the backup.
    QCOMPARE(m_data->tZarizeni->recNo(), 2);
    verifyQClosed();

    // The backup is itself a database of the program.
    QVERIFY(m_data->isValidBackup(target));
    // The old object is released before the backup's copy becomes the database of another home,
    // and start() has to accept it without a critical message.
    m_data.reset();
    ScratchDir otherHome;
    writeFile(otherHome.filePath(folderName + "/servisy.db3"), fileBytes(target));
    qputenv("XDG_DATA_HOME", otherHome.path().toUtf8());
    start();
    QCOMPARE(m_criticalMessages, 0);
    QCOMPARE(m_data->tZarizeni->recordCount(), 2);
}

void TestDataQueries::backupThatCannotBeWrittenLeavesNothing_data()
{
    QTest::addColumn<QString>("relativeTarget");
    // Running as root, a folder without write permission would still be
    // writable; these cannot be written by anyone.
    QTest::newRow("parent is a regular file") << "plain.txt/zaloha.svs";
    QTest::newRow("folder does not exist") << "missing/zaloha.svs";
    QTest::newRow("target is a folder") << "folder";
}

void TestDataQueries::backupThatCannotBeWrittenLeavesNothing()
{
    QFETCH(QString, relativeTarget);
    start();
    writeFile(m_files->filePath("plain.txt"), "x");
    QDir(m_files->path()).mkdir("folder");
    // Folder listing taken before the failed backup; the same listing is expected afterwards.
    const QStringList before = leftovers(m_files->path());
    try {
        // The call must throw; if it returns, the test fails.
        m_data->backupTo(m_files->filePath(relativeTarget));
        QFAIL("no error");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QString("Záloha se nezdařila!"));
    }
    // Nothing new in the folder, the folder target still empty, and the regular file's single byte
    // untouched.
    QCOMPARE(leftovers(m_files->path()), before);
    QVERIFY(leftovers(m_files->filePath("folder")).isEmpty());
    QCOMPARE(fileBytes(m_files->filePath("plain.txt")), QByteArray("x"));
    // A failed backup keeps the connection and the open tables.
    QVERIFY(m_data->isConnected());
    QVERIFY(m_data->tZarizeni->isOpen());
    verifyQClosed();
}

void TestDataQueries::isValidBackup_data()
{
    // Each kind names how the file at "chosen.svs" is prepared from the good backup or from other
    // bytes.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("valid");
    QTest::newRow("program's database") << "schema" << true;
    QTest::newRow("lower-case NAZVYUK") << "lowercase" << true;
    QTest::newRow("extra index and trigger") << "extra index" << false;
    QTest::newRow("delete trigger rewritten") << "rewritten DELEPROV" << false;
    QTest::newRow("insert trigger rewritten") << "rewritten ADDPORADI" << false;
    QTest::newRow("view rewritten") << "rewritten WPROVOZ" << false;
    QTest::newRow("index on other columns") << "rewritten IX_OZNACENI" << false;
    QTest::newRow("same objects, other layout") << "relaid DELEPROV" << true;
    // The count rows drop one view or add one, so the schema differs from 12 tables and views by
    // exactly one.
    QTest::newRow("11 tables and views") << "11" << false;
    QTest::newRow("13 tables and views") << "13" << false;
    QTest::newRow("12 names without NAZVYUK") << "no NAZVYUK" << false;
    QTest::newRow("no trigger DELEFKEYS") << "no DELEFKEYS" << false;
    QTest::newRow("no index IX_PROVOZ") << "no IX_PROVOZ" << false;
    QTest::newRow("PROVOZ without its columns") << "bare PROVOZ" << false;
    QTest::newRow("PROVOZ column renamed") << "renamed ZARID" << false;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("text file") << "text" << false;
    QTest::newRow("truncated database") << "truncated" << false;
    QTest::newRow("damaged page") << "damaged" << false;
    QTest::newRow("missing file") << "missing" << false;
    QTest::newRow("folder") << "folder" << false;
}

void TestDataQueries::isValidBackup()
{
    QFETCH(QString, kind);
    QFETCH(bool, valid);
    start();
    // Enough rows for the device table to span several pages.
    const QString zeroPadded = m_store->onServer() ? "lpad(i::text, 60, '0')" : "printf('%060d', i)";
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
         "INSERT INTO ZARIZENI (NAZEV, OZNACENI, POPIS) SELECT 'Stroj ' || i, 'S' || i, "
         + zeroPadded + " FROM n");
    const QString backup = m_files->filePath("good.svs");
    // Every kind starts from this one good backup, so each row differs from a valid file by its
    // own change only.
    QVERIFY(m_data->backupTo(backup));
    const QByteArray good = fileBytes(backup);
    const QString path = m_files->filePath("chosen.svs");

    if (kind == "schema") {
        writeFile(path, good);
    } else if (kind == "lowercase") {
        writeFile(path, good);
        // The table ends with a lower-case name; as the row is expected valid, the check has to
        // compare table names without regard to case.
        runOn(path, {"ALTER TABLE NAZVYUK RENAME TO nazvyuk_tmp", "ALTER TABLE nazvyuk_tmp RENAME TO nazvyuk"});
    } else if (kind == "extra index") {
        writeFile(path, good);
        runOn(path, {"CREATE INDEX IX_EXTRA ON ZARIZENI (POPIS)",
                     "CREATE TRIGGER TR_EXTRA AFTER INSERT ON NAZVYUK BEGIN SELECT 1; END"});
    } else if (kind == "11") {
        writeFile(path, good);
        runOn(path, {"DROP VIEW WUKONY"});
    } else if (kind == "13") {
        writeFile(path, good);
        runOn(path, {"CREATE VIEW EXTRA AS SELECT 1"});
    } else if (kind == "no NAZVYUK") {
        writeFile(path, good);
        // NAZVYUK is replaced by another table, so the count of tables and views stays 12 but one
        // name is wrong.
        runOn(path, {"DROP TABLE NAZVYUK", "CREATE TABLE OTHER (A)"});
    } else if (!incompleteSchema(kind).isEmpty()) {
        writeFile(path, good);
        runOn(path, incompleteSchema(kind));
    } else if (kind == "empty") {
        writeFile(path, QByteArray());
    } else if (kind == "text") {
        writeFile(path, QByteArray("Toto není databáze.\n").repeated(500));
    } else if (kind == "truncated") {
        // Half the bytes of the good backup: the header remains but pages are missing.
        writeFile(path, good.left(good.size() / 2));
    } else if (kind == "damaged") {
        // The device table's root page overwritten; the schema stays readable.
        // (On a server run the backup file tells where the page is.)
        QSqlDatabase file = m_data->db;
        if (m_store->onServer()) {
            file = QSqlDatabase::addDatabase("QSQLITE", "good backup");
            file.setDatabaseName(backup);
            QVERIFY(file.open());
        }
        QSqlQuery q(file);
        QVERIFY(q.exec("SELECT rootpage FROM sqlite_master WHERE name = 'ZARIZENI'") && q.next());
        const int root = q.value(0).toInt();
        QVERIFY(q.exec("PRAGMA page_size") && q.next());
        const int pageSize = q.value(0).toInt();
        // The query is finished before the extra connection is closed and removed, so no result
        // keeps it in use.
        q.finish();
        if (m_store->onServer()) {
            file.close();
            file = QSqlDatabase();
            QSqlDatabase::removeDatabase("good backup");
        }
        QByteArray bytes = good;
        // root above 1 keeps page 1, which holds the schema, out of the damage; the size check
        // keeps the loop inside the file.
        QVERIFY(root > 1 && bytes.size() >= root * pageSize);
        // The loop keeps the first 8 bytes of the root page and fills the rest with 0xA5; with
        // root 3 and pages of 4096 bytes it writes bytes 8200 to 12287.
        for (int i = (root - 1) * pageSize + 8; i < root * pageSize; ++i)
            bytes[i] = char(0xA5);
        writeFile(path, bytes);
    } else if (kind == "folder") {
        // A folder with the backup's name, for the case where the path is no file at all.
        QVERIFY(QDir(m_files->path()).mkdir("chosen.svs"));
    }
    const QByteArray before = fileBytes(path);
    QCOMPARE(m_data->isValidBackup(path), valid);
    // The file must be byte for byte the same after the check; for the missing and folder cases
    // both reads give an empty array.
    QCOMPARE(fileBytes(path), before); // looked at, never changed
    // The check must not create a file at a missing path.
    QCOMPARE(QFileInfo::exists(path), kind != "missing");
    QVERIFY(m_data->isConnected());
}

void TestDataQueries::restoreBringsBackTheBackedUpData()
{
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1')");
    const QString document = m_files->filePath("navod.pdf");
    // The length is given because the bytes contain NULs, which would otherwise end the text; the
    // document is stored in the database before the backup.
    writeFile(document, QByteArray("%PDF document bytes\0\1\2", 23));
    QVERIFY(m_data->storeDocument(1, document));
    const QString backup = m_files->filePath("zaloha.svs");
    QVERIFY(m_data->backupTo(backup));

    // A second device and the document's deletion happen after the backup, so the restore must
    // undo both.
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (2, 'Bagr', 'B1')");
    QVERIFY(m_data->deleteDocument(1));
    m_data->tZarizeni->refresh();
    QCOMPARE(m_data->tZarizeni->recordCount(), 2);
    // Listing of the database folder taken before the restore; the same listing afterwards shows
    // no temporary file stayed.
    const QStringList files = leftovers(dbFolder());

    QVERIFY(m_data->restoreFrom(backup));
    QVERIFY(m_data->isConnected());
    QCOMPARE(m_data->tZarizeni->recordCount(), 1);
    QCOMPARE(m_data->tZarizeni->recid(), qint64(1));
    QString name;
    QVERIFY(m_data->documentName(1, name));
    QCOMPARE(name, QString("navod.pdf"));
    // The store compares the database's content with the backup file's content.
    QCOMPARE(m_store->content(dbFile()), m_store->fileContent(backup));
    QCOMPARE(leftovers(dbFolder()), files);
}

void TestDataQueries::restoreKeepsTheJournalMode_data()
{
    QTest::addColumn<bool>("walDatabase");
    // One page size and one journal mode per backup; the backups are restored in this order.
    QTest::addColumn<QList<int>>("pageSizes"); // of the backups restored one after the other
    QTest::addColumn<QList<bool>>("walBackups");
    QTest::newRow("WAL database, backup of another page size") << true << QList<int>{8192} << QList<bool>{false};
    QTest::newRow("WAL database, backup in WAL mode") << true << QList<int>{4096} << QList<bool>{true};
    QTest::newRow("backup in WAL mode, then one of another page size")
        << false << QList<int>{4096, 8192} << QList<bool>{true, false};
    QTest::newRow("WAL database, WAL backups of two page sizes")
        << true << QList<int>{8192, 4096} << QList<bool>{true, true};
}

void TestDataQueries::restoreKeepsTheJournalMode()
{
    // The database file's journal mode.
    FILE_EDITION_ONLY();
    QFETCH(bool, walDatabase);
    QFETCH(QList<int>, pageSizes);
    QFETCH(QList<bool>, walBackups);
    start();
    const QString mode = walDatabase ? "wal" : "delete";
    // Another program may have put the database into WAL mode.
    if (walDatabase)
        exec("PRAGMA journal_mode = WAL");
    QList<QString> backups;
    for (int i = 0; i < pageSizes.size(); ++i) {
        exec(QString("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Stroj', 'S%1')").arg(i));
        const QString backup = m_files->filePath(QString("zaloha%1.svs").arg(i));
        QVERIFY(m_data->backupTo(backup));
        // The page size is set and then applied by VACUUM; only after that is the journal mode
        // chosen, since SQLite cannot change the page size of a database in WAL mode.
        runOn(backup, {QString("PRAGMA page_size = %1").arg(pageSizes[i]), "VACUUM",
                       walBackups[i] ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE"});
        // Each backup has one device more than the previous one, as a device is inserted before
        // every backup.
        backups << backup;
    }
    QSqlQuery q(m_data->db);
    QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
    QCOMPARE(q.value(0).toString(), mode);
    q.finish();
    QStringList contents;
    // The contents are read before any restore, to compare each restored database against its own
    // backup.
    for (const QString &backup : backups)
        contents << databaseContent(backup);
    // What this test's own read-only look left beside backups in WAL mode.
    for (const QString &backup : backups)
        for (const char *suffix : {"-wal", "-shm"})
            QFile::remove(backup + suffix);
    // Listing of the backup folder after the cleanup; each restore and check must leave it as it
    // is.
    const QStringList backupFiles = leftovers(m_files->path());

    for (int i = 0; i < backups.size(); ++i) {
        // Each backup must pass the check before it is restored.
        QVERIFY(m_data->isValidBackup(backups[i]));
        QVERIFY(m_data->restoreFrom(backups[i]));
        // Looked at, nothing left beside the backups.
        QCOMPARE(leftovers(m_files->path()), backupFiles);
        QCOMPARE(databaseContent(dbFile()), contents[i]);
        // After each restore the database's journal mode is still the one it had at the start,
        // whatever the backup's mode was.
        QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
        QCOMPARE(q.value(0).toString(), mode);
        q.finish();
    }
    // The last backup holds as many devices as there are backups.
    QCOMPARE(m_data->tZarizeni->recordCount(), int(backups.size()));
    m_data->DataModuleDestroy();
    // The filter also matches names that start with servisy.db3, such as its -wal and -shm files,
    // so this asks that only the database file itself stays after DataModuleDestroy.
    QCOMPARE(leftovers(dbFolder()).filter("servisy.db3"), QStringList{"servisy.db3"});
    // The restored file keeps the page size of the last backup restored.
    QCOMPARE(pragmaOf(dbFile(), "page_size"), pageSizes.last());
}

void TestDataQueries::restoreFromAVanishedFileKeepsTheCurrentDatabase()
{
    // The database file's bytes.
    FILE_EDITION_ONLY();
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1')");
    // The connection is dropped while the bytes are read, so the file is compared without an open
    // connection; then it reconnects and reopens the tables.
    m_data->disconnectDatabase();
    const QByteArray current = fileBytes(dbFile());
    m_data->connectDatabase();
    m_data->openTables();
    const QStringList files = leftovers(dbFolder());
    try {
        // The backup path does not exist; the restore must fail with the fixed message.
        m_data->restoreFrom(m_files->filePath("gone.svs"));
        QFAIL("no error");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QString("Obnova se nezdařila!"));
    }
    QVERIFY(m_data->isConnected());
    QVERIFY(m_data->tZarizeni->isOpen());
    QCOMPARE(m_data->tZarizeni->recordCount(), 1);
    QCOMPARE(leftovers(dbFolder()), files);
    // After disconnecting again the file must hold exactly the bytes read before the failed
    // restore.
    m_data->disconnectDatabase();
    QCOMPARE(fileBytes(dbFile()), current);
}

void TestDataQueries::restoreAfterAFailedStartConnects()
{
    // A database file with part of the schema.
    FILE_EDITION_ONLY();
    // A backup made by another run of the program.
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (4, 'Jeřáb', 'J1')");
    const QString backup = m_files->filePath("zaloha.svs");
    QVERIFY(m_data->backupTo(backup));
    m_data.reset();

    // A database with part of the schema: the start leaves it closed.
    QVERIFY(QFile::remove(dbFile()));
    runOn(dbFile(), {"CREATE TABLE ZARIZENI (RECID INTEGER PRIMARY KEY)"});
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    // DataModuleCreate is called directly because start() would require a connection; one critical
    // message and no connection are expected.
    m_data->DataModuleCreate();
    QCOMPARE(m_criticalMessages, 1);
    QVERIFY(!m_data->isConnected());

    // A restore from a disconnected state has to connect and open the tables itself.
    QVERIFY(m_data->restoreFrom(backup));
    QCOMPARE(m_data->tZarizeni->recordCount(), 1);
    QCOMPARE(m_data->tZarizeni->value("NAZEV").toString(), QString("Jeřáb"));
}

void TestDataQueries::restoreRefusesAnIncompleteDatabase_data()
{
    QTest::addColumn<QString>("kind");
    // endsWith with an empty reason always holds, so for those rows only the message's beginning
    // is checked.
    QTest::addColumn<QString>("reason"); // how the message ends; empty: SQLite's own words
    // Dropping one trigger or one index leaves 20 of the 21 schema objects, and the message is
    // expected to name both numbers.
    QTest::newRow("no trigger DELEFKEYS") << "no DELEFKEYS"
                                          << "V souboru je jen 20 z 21 objektů databáze.";
    QTest::newRow("no index IX_PROVOZ") << "no IX_PROVOZ"
                                        << "V souboru je jen 20 z 21 objektů databáze.";
    QTest::newRow("PROVOZ without its columns") << "bare PROVOZ"
                                                << "";
    QTest::newRow("PROVOZ column renamed") << "renamed ZARID"
                                           << "";
}

void TestDataQueries::restoreRefusesAnIncompleteDatabase()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1')");
    const QString backup = m_files->filePath("zaloha.svs");
    QVERIFY(m_data->backupTo(backup));
    // The backup is broken after it was written, and a second device is then added to the database
    // so a wrong restore would show in the row count.
    runOn(backup, incompleteSchema(kind));
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (2, 'Bagr', 'B1')");
    m_data->tZarizeni->refresh();
    const QString current = m_store->content(dbFile());
    QVERIFY(!current.isEmpty());
    const QStringList files = leftovers(dbFolder());

    // Not taken as a backup, and refused when restored all the same.
    QVERIFY(!m_data->isValidBackup(backup));
    try {
        m_data->restoreFrom(backup);
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().startsWith("Obnova se nezdařila!\r\nZáloha neprošla kontrolou: "),
                 qPrintable(e.message()));
        QVERIFY2(e.message().endsWith(reason), qPrintable(e.message()));
    }
    QVERIFY(m_data->isConnected());
    QCOMPARE(m_data->tZarizeni->recordCount(), 2);
    // The database content and the folder listing are unchanged after the refused restore.
    QCOMPARE(m_store->content(dbFile()), current);
    QCOMPARE(leftovers(dbFolder()), files);
    // The next start takes the database as it is.
    m_data.reset();
    // A new start accepts the untouched database with no critical message.
    start();
    QCOMPARE(m_criticalMessages, 0);
    QCOMPARE(m_data->tZarizeni->recordCount(), 2);
}

void TestDataQueries::restoreWaitsForNoOtherProgramsTransaction()
{
    // The sqlite3 shell's lock on the file.
    FILE_EDITION_ONLY();
    if (!hasShell())
        QSKIP("the sqlite3 shell is missing (tools/setup.sh installs it)");
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1')");
    // 3000 rows with 50-character texts give the other program's update enough pages to write into
    // the rollback journal before committing.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
         "INSERT INTO PROVOZ (ZARID, DATUM, POPIS, JEDNOTKA, HODNOTA) "
         "SELECT 1, '2024-01-01', printf('%050d', i), 1, i FROM n");
    const QString backup = m_files->filePath("zaloha.svs");
    QVERIFY(m_data->backupTo(backup));
    m_data->tZarizeni->refresh();
    m_data->tProvoz->refresh();
    QCOMPARE(m_data->tProvoz->recordCount(), 3000);

    // Another program changes every record, more than its page cache holds.
    ShellTransaction shell;
    QVERIFY(shell.begin(dbFile(), "UPDATE PROVOZ SET POPIS = 'jiný program ' || RECID"));
    // A non-empty journal shows the shell's update has already reached the file.
    QVERIFY(QFileInfo(dbFile() + "-journal").size() > 0);
    try {
        m_data->restoreFrom(backup);
        QFAIL("no error");
    } catch (const AppError &e) {
        // The restore is refused while the shell holds its transaction, with a message telling the
        // user to end the other program and try again.
        QCOMPARE(e.message(), QString("Obnova se nezdařila!\r\nDatabázi právě používá jiný program. "
                                      "Ukončete ho a obnovu opakujte."));
    }
    // Nothing was touched: the tables still show their rows.
    QVERIFY(m_data->isConnected());
    // The refused restore leaves the tables open with all 3000 rows.
    QCOMPARE(m_data->tProvoz->recordCount(), 3000);
    // No backup can be read meanwhile either.
    try {
        // A backup also fails while the other program's transaction is open, and leaves no file
        // behind.
        m_data->backupTo(m_files->filePath("druha.svs"));
        QFAIL("no error");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QString("Záloha se nezdařila!\r\nDatabázi právě používá jiný program. "
                                      "Ukončete ho a zálohu opakujte."));
    }
    QCOMPARE(leftovers(m_files->path()), QStringList{"zaloha.svs"});
    // The shell's commit must succeed, showing the refused restore and backup did not disturb its
    // transaction.
    QVERIFY2(shell.commit(), qPrintable(shell.errors()));

    // The other program's work is whole and in the database.
    {
        QSqlQuery q(m_data->db);
        // The shell's update is whole: the file passes the integrity check and all 3000 rows carry
        // its new text.
        QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
        QCOMPARE(q.value(0).toString(), QString("ok"));
        QVERIFY(q.exec("SELECT COUNT(*) FROM PROVOZ WHERE POPIS LIKE 'jiný program %'") && q.next());
        QCOMPARE(q.value(0).toInt(), 3000);
    }
    m_data->tProvoz->refresh();
    QVERIFY(m_data->tProvoz->value("POPIS").toString().startsWith("jiný program "));

    // With the other program done, the same restore goes through.
    QVERIFY(m_data->restoreFrom(backup));
    QCOMPARE(databaseContent(dbFile()), databaseContent(backup));
    QCOMPARE(m_data->tProvoz->recordCount(), 3000);
    QVERIFY(!m_data->tProvoz->value("POPIS").toString().startsWith("jiný program "));
}

void TestDataQueries::restoreAfterAStartUnderAnotherProgramsLock()
{
    // The sqlite3 shell's lock on the file.
    FILE_EDITION_ONLY();
    if (!hasShell())
        QSKIP("the sqlite3 shell is missing (tools/setup.sh installs it)");
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1')");
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
         "INSERT INTO PROVOZ (ZARID, DATUM, POPIS, JEDNOTKA, HODNOTA) "
         "SELECT 1, '2024-01-01', printf('%050d', i), 1, i FROM n");
    const QString backup = m_files->filePath("zaloha.svs");
    QVERIFY(m_data->backupTo(backup));
    m_data.reset();

    // The program starts while another program holds the database: its
    // start-up check fails, and the user is told of the other program (no
    // restore is suggested) and asked whether to try again; "No" here.
    ShellTransaction shell;
    QVERIFY(shell.begin(dbFile(), "UPDATE PROVOZ SET POPIS = 'jiný program ' || RECID"));
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    // The start-up check fails under the lock; the user gets one question about the other program
    // rather than a critical message, and m_answer 7 declines to retry.
    m_data->DataModuleCreate();
    QCOMPARE(m_criticalMessages, 0);
    QCOMPARE(m_questions.size(), 1);
    QVERIFY(m_questions[0].text.contains("jiný program"));
    QVERIFY(!m_data->tZarizeni->isOpen());
    try {
        // A restore while the lock is held fails with a message about the other program and leaves
        // the data module disconnected.
        m_data->restoreFrom(backup);
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains("jiný program"), qPrintable(e.message()));
    }
    QVERIFY(!m_data->isConnected());
    QVERIFY2(shell.commit(), qPrintable(shell.errors()));
    // After the commit the journal file is empty or absent, either of which gives size 0.
    QCOMPARE(QFileInfo(dbFile() + "-journal").size(), 0);

    // With the lock gone the restore connects and brings back the backup's 3000 rows.
    QVERIFY(m_data->restoreFrom(backup));
    QCOMPARE(m_data->tProvoz->recordCount(), 3000);
    QCOMPARE(databaseContent(dbFile()), databaseContent(backup));
}

void TestDataQueries::killedRestoreLeavesAWholeDatabase_data()
{
    // step names the point at which the child process is killed; count says which time that point
    // is reached, as the copying step repeats.
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("count");
    // true when the database file is replaced by text before the restore starts.
    QTest::addColumn<bool>("damaged"); // the current file is no database at all
    QTest::addColumn<QString>("expected"); // "old", "new"
    QTest::newRow("backup copied") << "copied" << 1 << false << "old";
    QTest::newRow("copy checked") << "checked" << 1 << false << "old";
    QTest::newRow("old data kept") << "kept" << 1 << false << "old";
    QTest::newRow("first pages written") << "copying" << 1 << false << "old";
    QTest::newRow("most pages written") << "copying" << 3 << false << "old";
    QTest::newRow("written, not reopened") << "installed" << 1 << false << "new";
    QTest::newRow("reopened") << "reopened" << 1 << false << "new";
    QTest::newRow("damaged file, old kept") << "kept" << 1 << true << "old";
    QTest::newRow("damaged file replaced") << "installed" << 1 << true << "new";
}

void TestDataQueries::killedRestoreLeavesAWholeDatabase()
{
    // The database file as a killed restore leaves it.
    FILE_EDITION_ONLY();
    QFETCH(QString, step);
    QFETCH(int, count);
    QFETCH(bool, damaged);
    QFETCH(QString, expected);
    start();
    // Big enough for the copy into the database to take several steps.
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1')");
    // A 4000000-byte document makes the copy into the database take several steps, so the
    // "copying" rows can stop it part way.
    exec("INSERT INTO DOKLADY (RECID, PRIZNAK, FILENAME, DOC) VALUES (1, 1, 'a.bin', randomblob(4000000))");
    const QString backup = m_files->filePath("zaloha.svs");
    QVERIFY(m_data->backupTo(backup));
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (2, 'Bagr', 'B1')");
    // After the backup the database gets a second device and a 3000000-byte document, so old and
    // new contents differ.
    exec("UPDATE DOKLADY SET DOC = randomblob(3000000)");
    m_data.reset();
    // Text in place of the database: the start before the restore would find no database.
    if (damaged)
        writeFile(dbFile(), QByteArray("Toto už není databáze.\n").repeated(1000));
    const QByteArray oldBytes = fileBytes(dbFile());
    const QString oldContent = databaseContent(dbFile());
    const QString newContent = databaseContent(backup);
    QVERIFY(!newContent.isEmpty() && newContent != oldContent);

    QProcess child;
    // The child runs a restore with the home folder, the backup, the step and the count, and is
    // expected to die at that point.
    child.start(RESTORE_CHILD, {m_home->path(), backup, step, QString::number(count)});
    QVERIFY(child.waitForFinished(60000));
    const bool killed = child.exitStatus() == QProcess::CrashExit;
    // Each step but "reopened" must end in a crash; on a normal exit the child's error output
    // becomes the failure message.
    QVERIFY2(killed || step == "reopened", qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));

    // The next start finds a whole database, old or new as the step says,
    // and clears away what the restore had begun beside it.
    start();
    // No dot-named temporary file of the interrupted restore may remain in the database folder.
    for (const QString &name : leftovers(dbFolder()))
        QVERIFY2(!name.startsWith('.'), qPrintable(name));
    // When the damaged file is kept, it must stay byte for byte the same, and the start reports it
    // once.
    if (damaged && expected == "old") {
        QCOMPARE(fileBytes(dbFile()), oldBytes);
        QCOMPARE(m_criticalMessages, 1);
        return;
    }
    QCOMPARE(m_criticalMessages, 0);
    QVERIFY(m_data->tZarizeni->isOpen());
    // A whole database after the interrupted restore: all 21 schema objects and a passing
    // integrity check.
    QCOMPARE(m_data->countSchemaObjects(), 21);
    {
        QSqlQuery q(m_data->db);
        QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
        QCOMPARE(q.value(0).toString(), QString("ok"));
    }
    // The old database has 2 devices, the backup 1.
    QCOMPARE(m_data->tZarizeni->recordCount(), expected == "old" ? 2 : 1);
    m_data.reset();
    QCOMPARE(databaseContent(dbFile()), expected == "old" ? oldContent : newContent);
}

void TestDataQueries::restoreOverAFileThatIsNoDatabase_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("file") << false;
    QTest::newRow("symbolic link to the file") << true;
}

void TestDataQueries::restoreOverAFileThatIsNoDatabase()
{
    // A damaged database file.
    FILE_EDITION_ONLY();
    QFETCH(bool, link);
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1')");
    const QString backup = m_files->filePath("zaloha.svs");
    QVERIFY(m_data->backupTo(backup));
    m_data.reset();
    // The database file (or the file its link names) no longer is one.
    const QString real = link ? m_files->filePath("data/servisy.db3") : dbFile();
    writeFile(real, QByteArray("Toto už není databáze.\n").repeated(1000));
    if (link) {
        QVERIFY(QFile::remove(dbFile()));
        QVERIFY(QFile::link(real, dbFile()));
    }
    start();
    // The start reports the damaged file once and leaves the data module disconnected.
    QCOMPARE(m_criticalMessages, 1);

    QVERIFY(m_data->restoreFrom(backup));
    QCOMPARE(m_data->tZarizeni->recordCount(), 1);
    // The restore writes through the link: the database path stays a link, and the linked file
    // gets the backup's content.
    QCOMPARE(QFileInfo(dbFile()).isSymLink(), link);
    QCOMPARE(databaseContent(real), databaseContent(backup));
    m_data.reset();
    start();
    // The count is not reset, so still 1 means the second start reported nothing.
    QCOMPARE(m_criticalMessages, 1);
    QCOMPARE(m_data->tZarizeni->recordCount(), 1);
}

void TestDataQueries::backupToALinkWritesTheLinkedFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to an existing file") << "existing";
    QTest::newRow("link to a file not yet there") << "dangling";
    QTest::newRow("link to a link") << "chain";
    QTest::newRow("relative link") << "relative";
    QTest::newRow("database reached through a link") << "database";
}

void TestDataQueries::backupToALinkWritesTheLinkedFile()
{
    QFETCH(QString, kind);
    const QString real = m_files->filePath("elsewhere/zaloha.svs");
    const QString target = m_files->filePath("zaloha.svs");
    QDir().mkpath(QFileInfo(real).path());
    // In the database case the program's database path is itself a link; the other kinds make only
    // the backup target a link.
    if (kind == "database") {
        // The database itself is a link to a file in another folder, and a
        // restore writes that file.
        FILE_EDITION_ONLY();
        const QString file = m_files->filePath("elsewhere/servisy.db3");
        QDir().mkpath(dbFolder());
        // The link is made before start(), so the new database is created in the linked file.
        QVERIFY(QFile::link(file, dbFile()));
        start();
        QVERIFY(QFileInfo(file).size() > 0);
        exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1')");
        QVERIFY(m_data->backupTo(target));
        exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (2, 'Bagr', 'B1')");
        QVERIFY(m_data->restoreFrom(target));
        QCOMPARE(m_data->tZarizeni->recordCount(), 1);
        QVERIFY(QFileInfo(dbFile()).isSymLink());
        QCOMPARE(QFileInfo(dbFile()).symLinkTarget(), file);
        QCOMPARE(databaseContent(file), databaseContent(target));
        for (const QString &name : leftovers(dbFolder()))
            QVERIFY2(!name.startsWith('.'), qPrintable(name));
        // The linked file's folder holds only the database, with no temporary file of the restore.
        QCOMPARE(leftovers(QFileInfo(file).path()), QStringList{"servisy.db3"});
        return;
    }
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1')");
    if (kind == "existing")
        writeFile(real, "older backup");
    if (kind == "chain") {
        QVERIFY(QFile::link(real, m_files->filePath("middle.svs")));
        QVERIFY(QFile::link(m_files->filePath("middle.svs"), target));
    } else if (kind == "relative") {
        // A relative link, resolved from the link's own folder to elsewhere/zaloha.svs.
        QVERIFY(::symlink("elsewhere/zaloha.svs", QFile::encodeName(target).constData()) == 0);
    } else {
        QVERIFY(QFile::link(real, target));
    }
    QVERIFY(m_data->backupTo(target));
    // The target stays a link that still leads to the real file, and the real file holds the
    // database's content.
    QVERIFY(QFileInfo(target).isSymLink());
    QCOMPARE(QFileInfo(target).canonicalFilePath(), QFileInfo(real).canonicalFilePath());
    QVERIFY(m_data->isValidBackup(real));
    QCOMPARE(m_store->fileContent(real), m_store->content(dbFile()));
    // No temporary file beside the written backup in the real file's folder.
    QCOMPARE(leftovers(QFileInfo(real).path()), QStringList{"zaloha.svs"});
}

void TestDataQueries::backupOntoTheDatabaseItselfIsRefused()
{
    // The database file as the target.
    FILE_EDITION_ONLY();
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1')");
    const QString link = m_files->filePath("zaloha.svs");
    // The link leads to the database file, so both paths name the same file.
    QVERIFY(QFile::link(dbFile(), link));
    const QString content = databaseContent(dbFile());
    for (const QString &target : {dbFile(), link}) {
        // A backup to the database path or to a link to it is refused, and the link is left in
        // place.
        QVERIFY_THROWS_EXCEPTION(AppError, m_data->backupTo(target));
        QVERIFY(QFileInfo(link).isSymLink());
    }
    // The connection still writes to the one database file.
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (2, 'Bagr', 'B1')");
    m_data.reset();
    QVERIFY(databaseContent(dbFile()) != content);
    start();
    QCOMPARE(m_data->tZarizeni->recordCount(), 2);
}

void TestDataQueries::backupTakesWhatIsCommitted()
{
    // The sqlite3 shell's transaction on the file.
    FILE_EDITION_ONLY();
    if (!hasShell())
        QSKIP("the sqlite3 shell is missing (tools/setup.sh installs it)");
    start();
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1')");
    // Another program is in the middle of a change it has not committed.
    ShellTransaction shell;
    // The shell's update is not committed when the backup is taken.
    QVERIFY(shell.begin(dbFile(), "UPDATE ZARIZENI SET NAZEV = 'nepotvrzeno'"));
    const QString backup = m_files->filePath("zaloha.svs");
    // The backup goes through despite the open transaction.
    QVERIFY(m_data->backupTo(backup));
    QVERIFY2(shell.commit(), qPrintable(shell.errors()));

    // The backup holds the committed state, the database the new one.
    m_data.reset();
    ScratchDir otherHome;
    writeFile(otherHome.filePath(folderName + "/servisy.db3"), fileBytes(backup));
    qputenv("XDG_DATA_HOME", otherHome.path().toUtf8());
    // Started from a copy of the backup, the device still has its committed name.
    start();
    QCOMPARE(m_data->tZarizeni->value("NAZEV").toString(), QString("Traktor"));
    m_data.reset();
    // Back in the original home, the database shows the shell's committed change.
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    start();
    QCOMPARE(m_data->tZarizeni->value("NAZEV").toString(), QString("nepotvrzeno"));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestDataQueries)
#include "tst_lookups.moc"
