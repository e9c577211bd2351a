// The in-memory index of each device's rows: its answers must always equal
// what the database itself says, whatever was written, rolled back or done
// by another connection.

#include "data/apperror.h"
#include "data/rowindex.h"
#include "testdb.h"

#include <QRandomGenerator>
#include <QtTest>

// Each slot builds its own TestDb, takes the index of one table from TDeviceRowIndex::of, changes
// rows with plain SQL, and checks that rowsOf gives exactly what a fresh SELECT gives.
class TestRowIndex : public QObject
{
    Q_OBJECT

private slots:
    void followsRandomChanges();
    void fewDevicesOfAManyFollowRandomChanges();
    void deleteWithoutWhere();
    void rollbacksAndSavepoints();
    void otherConnectionAndReopening();
    void statementPreparedBeforeTheIndex();
    void rowsToRereadStayBounded();
    void droppingTheTable();
    void recordNumbersAndDevicesOfAnySize();
    void conditionNamesExactlyTheRows_data();
    void conditionNamesExactlyTheRows();
    void sortedByRecordNumberTheConditionStillNamesTheRows_data();
    void sortedByRecordNumberTheConditionStillNamesTheRows();

private:
    // The reference answer is the RECIDs of one device's rows in ascending order, read straight
    // from SQLite, so rowsOf must match it in order as well as in content.
    static std::vector<qint64> truth(const TestDb &db, const QString &table, qint64 device);
    // Inserts count ZARIZENI rows with OZNACENI "1" to "count"; the tests then use 1 to count as
    // device numbers that exist.
    static void addDevices(const TestDb &db, int count);
};

std::vector<qint64> TestRowIndex::truth(const TestDb &db, const QString &table, qint64 device)
{
    std::vector<qint64> rows;
    // The table name is text supplied by the test itself, while the device number is bound as a
    // parameter.
    QSqlQuery q = db.exec(QString("SELECT RECID FROM %1 WHERE ZARID=? ORDER BY RECID").arg(table), {device});
    while (q.next())
        rows.push_back(q.value(0).toLongLong());
    return rows;
}

void TestRowIndex::addDevices(const TestDb &db, int count)
{
    for (int i = 1; i <= count; ++i)
        db.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', ?)", {QString::number(i)});
}

void TestRowIndex::followsRandomChanges()
{
    TestDb db;
    addDevices(db, 5);
    // The pointer is kept for the whole slot and asked again after every write, so the index has
    // to track each change itself rather than be rebuilt.
    auto *index = TDeviceRowIndex::of(db.db(), "PROVOZ");
    QVERIFY(index);
    // A fixed seed makes the 400 steps the same on every run, so a failing comparison can be
    // reproduced.
    QRandomGenerator random(4242);
    // Each statement is prepared once and run many times with new bound values, so the index must
    // follow repeated writes made through the same statement.
    QSqlQuery insert(db.db()), move(db.db()), amount(db.db()), remove(db.db());
    QVERIFY(insert.prepare("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?, '2026-01-01', 1, 10)"));
    QVERIFY(move.prepare("UPDATE PROVOZ SET ZARID=? WHERE RECID=?"));
    QVERIFY(amount.prepare("UPDATE PROVOZ SET HODNOTA=HODNOTA+1 WHERE ZARID=?"));
    QVERIFY(remove.prepare("DELETE FROM PROVOZ WHERE RECID=?"));
    for (int step = 0; step < 400; ++step) {
        // bounded(1, 6) gives 1 to 5, which are the devices added above.
        const int device = random.bounded(1, 6);
        // COALESCE gives 0 on an empty table. someRow then falls back to 1, which may not exist,
        // and the UPDATE or DELETE touches nothing.
        const qint64 maxId = db.scalar("SELECT COALESCE(MAX(RECID), 0) FROM PROVOZ").toLongLong();
        // Any RECID up to the highest can be drawn, including deleted ones. Such a step changes
        // nothing and the index must stay as it was.
        const qint64 someRow = maxId > 0 ? random.bounded(qint64(1), maxId + 1) : 1;
        // Cases 0 and 1 insert, 2 moves, 3 changes the amount and 4 deletes. Inserts come twice as
        // often as deletes, so the table grows over the run.
        switch (random.bounded(5)) {
        case 0:
        case 1:
            insert.addBindValue(device);
            QVERIFY(insert.exec());
            break;
        case 2:
            move.addBindValue(device);
            move.addBindValue(someRow);
            QVERIFY(move.exec());
            break;
        case 3:
            // This case changes only HODNOTA and never ZARID, so the answer for every device must
            // stay the same.
            amount.addBindValue(device);
            QVERIFY(amount.exec());
            break;
        default:
            remove.addBindValue(someRow);
            QVERIFY(remove.exec());
            break;
        }
        // The check runs on steps 0, 7, 14 and so on, so several writes of different kinds pile up
        // between two answers.
        if (step % 7 == 0) {
            const qint64 asked = random.bounded(1, 7); // 6 has no rows
            QCOMPARE(index->rowsOf(asked), truth(db, "PROVOZ", asked));
        }
    }
    // Deleting a device removes its records through the trigger.
    db.exec("DELETE FROM ZARIZENI WHERE RECID=3");
    // The rows vanish through a trigger rather than through a statement on PROVOZ, and the index
    // must still drop them.
    QVERIFY(index->rowsOf(3).empty());
    for (qint64 device = 1; device <= 5; ++device)
        QCOMPARE(index->rowsOf(device), truth(db, "PROVOZ", device));
}

// Among many devices, the rows of one or a few are found through the rows
// grouped by device; rows inserted, moved or deleted since the grouping must
// count as they are now.
void TestRowIndex::fewDevicesOfAManyFollowRandomChanges()
{
    TestDb db;
    // There are 60 devices and 3000 rows, about 50 a device, so asking for a few devices picks a
    // small share of the rows grouped by device.
    const int devices = 60;
    addDevices(db, devices);
    auto *index = TDeviceRowIndex::of(db.db(), "PROVOZ");
    QRandomGenerator random(77);
    // One transaction wraps the 3000 inserts so that they are written in a single commit.
    db.exec("BEGIN");
    for (int i = 0; i < 3000; ++i)
        db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?, '2026-01-01', 1, 10)",
                {random.bounded(1, devices + 1)});
    db.exec("COMMIT");
    // The expected answer is the union of the per-device truths, sorted and without repeats. asked
    // can name the same device twice, and its rows must then still appear once.
    auto truthOf = [&](const std::vector<qint64> &asked) {
        std::vector<qint64> rows;
        for (const qint64 device : asked) {
            const std::vector<qint64> own = truth(db, "PROVOZ", device);
            rows.insert(rows.end(), own.begin(), own.end());
        }
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    };
    for (int step = 0; step < 300; ++step) {
        // No COALESCE is needed here: the table starts with 3000 rows and each step deletes at
        // most one, so after 300 steps it still holds rows.
        const qint64 maxId = db.scalar("SELECT MAX(RECID) FROM PROVOZ").toLongLong();
        const qint64 someRow = random.bounded(qint64(1), maxId + 1);
        switch (random.bounded(3)) {
        case 0:
            db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?, '2026-01-01', 1, 10)",
                    {random.bounded(1, devices + 1)});
            break;
        case 1:
            db.exec("UPDATE PROVOZ SET ZARID=? WHERE RECID=?", {random.bounded(1, devices + 1), someRow});
            break;
        default:
            db.exec("DELETE FROM PROVOZ WHERE RECID=?", {someRow});
            break;
        }
        std::vector<qint64> asked;
        // Each query asks for one to three devices, drawn independently, so repeats are possible.
        for (int i = random.bounded(1, 4); i > 0; --i)
            asked.push_back(random.bounded(1, devices + 3)); // the last two have no rows
        // With a list of devices, rowsOf returns one ascending list without duplicates, which is
        // the same form truthOf builds.
        QCOMPARE(index->rowsOf(asked), truthOf(asked));
    }
    std::vector<qint64> all;
    for (qint64 device = 1; device <= devices; ++device)
        all.push_back(device);
    // A final query asks for all 60 devices at once.
    QCOMPARE(index->rowsOf(all), truthOf(all));
}

void TestRowIndex::deleteWithoutWhere()
{
    TestDb db;
    addDevices(db, 2);
    // i % 2 alternates devices 1 and 2, giving five rows each.
    for (int i = 0; i < 10; ++i)
        db.exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (?, 0, '2026-01-01')", {1 + i % 2});
    auto *index = TDeviceRowIndex::of(db.db(), "PROVED");
    // The index is built and answers before the delete, so it holds rows that it must then let go.
    QCOMPARE(index->rowsOf(1).size(), std::size_t(5));
    // A DELETE with no WHERE clears the whole table in one statement, which SQLite can do without
    // visiting each row; the index must still treat every row as gone.
    db.exec("DELETE FROM PROVED");
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM PROVED").toInt(), 0); // the delete still happens
    QVERIFY(index->rowsOf(1).empty());
    QVERIFY(index->rowsOf(2).empty());
}

void TestRowIndex::rollbacksAndSavepoints()
{
    TestDb db;
    addDevices(db, 2);
    for (int i = 0; i < 4; ++i)
        db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, '2026-01-01', 1, 5)");
    auto *index = TDeviceRowIndex::of(db.db(), "PROVOZ");
    // Device 1 holds RECIDs 1 to 4 before any transaction begins.
    QCOMPARE(index->rowsOf(1), truth(db, "PROVOZ", 1));

    db.exec("BEGIN");
    db.exec("DELETE FROM PROVOZ WHERE RECID=2");
    db.exec("UPDATE PROVOZ SET ZARID=2 WHERE RECID=3");
    QCOMPARE(index->rowsOf(1), truth(db, "PROVOZ", 1)); // inside the transaction
    db.exec("ROLLBACK");
    // ROLLBACK undoes the delete of row 2 and the move of row 3. The index must forget what it
    // learned inside the transaction and give all four rows back to device 1.
    QCOMPARE(index->rowsOf(1), (std::vector<qint64>{1, 2, 3, 4}));
    QVERIFY(index->rowsOf(2).empty());

    // In SQLite a SAVEPOINT with no open transaction starts one, and the RELEASE below then
    // commits it.
    db.exec("SAVEPOINT inner_work");
    db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (2, '2026-01-01', 1, 5)");
    db.exec("DELETE FROM PROVOZ WHERE RECID=1");
    // Inside the savepoint, device 2 holds the newly inserted row and row 1 is gone from device 1.
    QCOMPARE(index->rowsOf(2), truth(db, "PROVOZ", 2));
    // ROLLBACK TO undoes the insert and the delete but keeps the transaction open; RELEASE then
    // ends it with nothing changed.
    db.exec("ROLLBACK TO inner_work");
    db.exec("RELEASE inner_work");
    QCOMPARE(index->rowsOf(1), (std::vector<qint64>{1, 2, 3, 4}));
    QVERIFY(index->rowsOf(2).empty());
}

void TestRowIndex::otherConnectionAndReopening()
{
    TestDb db;
    addDevices(db, 2);
    db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, '2026-01-01', 1, 5)");
    auto *index = TDeviceRowIndex::of(db.db(), "PROVOZ");
    QCOMPARE(index->rowsOf(1).size(), std::size_t(1));
    {
        // A second named connection to the same file makes writes that do not pass through the
        // connection the index was created for.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-writer");
        other.setDatabaseName(db.path());
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, '2026-02-01', 1, 5)"));
        QVERIFY(q.exec("UPDATE PROVOZ SET ZARID=2 WHERE RECID=1"));
        // The query is finished and the connection closed before removeDatabase, which Qt warns
        // about while a connection is still in use.
        q.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase("other-writer");
    // Device 1 now has only the row inserted by the other connection, and device 2 has row 1.
    QCOMPARE(index->rowsOf(1), truth(db, "PROVOZ", 1));
    QCOMPARE(index->rowsOf(2), truth(db, "PROVOZ", 2));

    // A connection closed and opened again is a new one to the index.
    QSqlDatabase conn = db.db();
    // conn is a copy of the test's connection, so closing and reopening it affects db.db() too.
    conn.close();
    QVERIFY(conn.open());
    db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (2, '2026-03-01', 1, 5)");
    QCOMPARE(index->rowsOf(2), truth(db, "PROVOZ", 2));
    // Asking again after the reopen returns the same object, so a pointer held from before stays
    // the one in use.
    QCOMPARE(TDeviceRowIndex::of(db.db(), "PROVOZ"), index);
}

void TestRowIndex::statementPreparedBeforeTheIndex()
{
    TestDb db;
    addDevices(db, 2);
    db.exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (1, 1, 1, 1, 100)");
    // Prepared (and run once) before anybody watched the table.
    QSqlQuery move(db.db());
    // This statement is prepared and run before of() is called for UKONY, so it was set up on the
    // connection before the index existed.
    QVERIFY(move.prepare("UPDATE UKONY SET ZARID=? WHERE RECID=?"));
    move.addBindValue(1);
    move.addBindValue(1);
    QVERIFY(move.exec());

    auto *index = TDeviceRowIndex::of(db.db(), "UKONY");
    // The first run moved row 1 to device 1, where it already was, so device 1 still holds it.
    QCOMPARE(index->rowsOf(1), (std::vector<qint64>{1}));
    // Flag writes never move a work; moving one is seen all the same.
    db.exec("UPDATE UKONY SET AKTIVNI='N' WHERE RECID=1");
    move.addBindValue(2);
    move.addBindValue(1);
    // The same early statement now moves row 1 to device 2, and the index must see it.
    QVERIFY(move.exec());
    QVERIFY(index->rowsOf(1).empty());
    QCOMPARE(index->rowsOf(2), (std::vector<qint64>{1}));
}

// Answers given inside transactions, as the re-evaluation after a performed
// maintenance gives them, leave no growing set of rows to read again; rows
// read in a transaction that a savepoint then undid are still read again.
void TestRowIndex::rowsToRereadStayBounded()
{
    TestDb db;
    addDevices(db, 2);
    // The table starts empty and the index has already answered once.
    auto *index = TDeviceRowIndex::of(db.db(), "PROVED");
    QVERIFY(index->rowsOf(1).empty());
    for (int i = 0; i < 50; ++i) {
        db.exec("BEGIN");
        db.exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 0, '2026-01-01')");
        // The question is asked inside the open transaction, before COMMIT, as a re-evaluation
        // would ask it.
        QCOMPARE(index->rowsOf(1), truth(db, "PROVED", 1));
        db.exec("COMMIT");
        // The count must stay at 2 or below in every round instead of climbing with the number of
        // rounds; the failure message shows the count.
        QVERIFY2(index->rowsToReread() <= 2, QByteArray::number(qulonglong(index->rowsToReread())));
    }
    db.exec("BEGIN");
    // After 50 committed inserts device 1 has 50 rows, and a query in a fresh transaction leaves
    // nothing to reread.
    QCOMPARE(index->rowsOf(1).size(), std::size_t(50));
    QCOMPARE(index->rowsToReread(), std::size_t(0));
    db.exec("COMMIT");

    // Read inside a savepoint that is then rolled back, in a transaction
    // that commits: the next transaction reads the row again.
    db.exec("BEGIN");
    db.exec("SAVEPOINT undone");
    // Row 1 moves to device 2 only inside the savepoint.
    db.exec("UPDATE PROVED SET ZARID=2 WHERE RECID=1");
    // The index reads row 1 as belonging to device 2 while the savepoint is open.
    QCOMPARE(index->rowsOf(2), (std::vector<qint64>{1}));
    db.exec("ROLLBACK TO undone");
    db.exec("RELEASE undone");
    // The outer transaction commits with the move undone, so what the index read inside the
    // savepoint no longer holds.
    db.exec("COMMIT");
    db.exec("BEGIN");
    // The next transaction must read row 1 again and find it back at device 1.
    QVERIFY(index->rowsOf(2).empty());
    QCOMPARE(index->rowsOf(1), truth(db, "PROVED", 1));
    db.exec("COMMIT");
    // Once that transaction commits, nothing is left to reread.
    QCOMPARE(index->rowsToReread(), std::size_t(0));
}

// The index asks SQLite to delete row by row; a DROP TABLE must still drop.
void TestRowIndex::droppingTheTable()
{
    TestDb db;
    addDevices(db, 1);
    db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, '2026-01-01', 1, 5)");
    auto *index = TDeviceRowIndex::of(db.db(), "PROVOZ");
    QCOMPARE(index->rowsOf(1).size(), std::size_t(1));
    // The table is dropped while the index still watches it.
    db.exec("DROP TABLE PROVOZ");
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name='PROVOZ'").toInt(), 0);
    // Asking about a table that no longer exists throws AppError rather than returning an empty
    // list.
    QVERIFY_THROWS_EXCEPTION(AppError, index->rowsOf(1));
    // The same table is recreated empty, and the index must answer for it again.
    db.exec("CREATE TABLE PROVOZ (RECID INTEGER NOT NULL PRIMARY KEY, ZARID INTEGER NOT NULL, UKONID INTEGER "
            "DEFAULT 0, PRIZNAK INTEGER DEFAULT 0, DATUM DATE, POPIS VARCHAR (64), JEDNOTKA INTEGER, HODNOTA FLOAT, "
            "TXT BLOB)");
    // The row the index saw before the drop must not come back for device 1.
    QVERIFY(index->rowsOf(1).empty());
}

// Record numbers far apart, below the first, and device numbers beyond 32
// bits, as another program may have written them.
void TestRowIndex::recordNumbersAndDevicesOfAnySize()
{
    TestDb db;
    // Foreign keys are off so that PROVED rows can name devices with no ZARIZENI row, such as
    // bigDevice.
    db.exec("PRAGMA foreign_keys = off");
    // 5000000000 is more than 4294967295, the largest unsigned 32-bit value.
    const qint64 bigDevice = 5000000000LL;
    // Odd RECIDs go to device 1 and even ones to bigDevice. -7 % 2 is -1, which counts as true, so
    // -7 goes to device 1; 10, 12, 500 and 9000000000 go to bigDevice.
    for (const qint64 row : {10LL, 11LL, 12LL, 500LL, 501LL, 3LL, -7LL, 9000000000LL})
        db.exec("INSERT INTO PROVED (RECID, ZARID, UKONID, PROVEDENO) VALUES (?, ?, 0, '2026-01-01')",
                {row, row % 2 ? QVariant(1) : QVariant(bigDevice)});
    auto *index = TDeviceRowIndex::of(db.db(), "PROVED");
    auto same = [&] {
        // Devices 2 and -1 start empty, so absent devices are checked as well; both gain rows
        // later.
        for (const qint64 device : {qint64(1), bigDevice, qint64(2), qint64(-1)})
            if (index->rowsOf(device) != truth(db, "PROVED", device))
                return false;
        return true;
    };
    QVERIFY(same());
    // Rows 11 and -7 move from device 1 to bigDevice, while row 500 is already there and its
    // update changes nothing.
    db.exec("UPDATE PROVED SET ZARID=? WHERE RECID IN (11, 500, -7)", {bigDevice});
    // Rows 10 and 9000000000 leave bigDevice for device 2.
    db.exec("UPDATE PROVED SET ZARID=2 WHERE RECID IN (10, 9000000000)");
    db.exec("DELETE FROM PROVED WHERE RECID IN (12, 3)");
    // One statement inserts three rows for three devices: 13 for -1, 70 for 1 and 20000 for
    // bigDevice.
    db.exec("INSERT INTO PROVED (RECID, ZARID, UKONID) VALUES (13, -1, 0), (70, 1, 0), (20000, ?, 0)", {bigDevice});
    QVERIFY(same());
    // This removes every row bigDevice still has (-7, 11, 500 and 20000), so its answer becomes
    // empty.
    db.exec("DELETE FROM PROVED WHERE ZARID=?", {bigDevice});
    QVERIFY(same());
}

void TestRowIndex::conditionNamesExactlyTheRows_data()
{
    QTest::addColumn<QList<qint64>>("rows");
    QList<qint64> nineRuns;
    // Builds the pairs 0,1 / 10,11 / ... / 80,81: nine runs of two adjacent numbers.
    for (qint64 run = 0; run < 9; ++run)
        nineRuns << run * 10 << run * 10 + 1;
    QList<qint64> scattered;
    // Runs from -7 to 299 in steps of 3, giving 103 numbers with no two adjacent.
    for (qint64 row = -7; row < 300; row += 3)
        scattered << row;
    QTest::newRow("none") << QList<qint64>{};
    QTest::newRow("one") << QList<qint64>{42};
    QTest::newRow("one run") << QList<qint64>{5, 6, 7, 8, 9, 10};
    QTest::newRow("eight runs and odd numbers") << QList<qint64>{-7, 1, 2, 3, 40, 41, 60, 62, 64, 66, 68, 9000000000};
    QTest::newRow("nine runs") << nineRuns;
    QTest::newRow("scattered") << scattered;
    QList<qint64> withHoles; // a device's history with a few records deleted
    // Takes 1 to 100 without 26, 28, 30 and 32, giving 96 rows with four single gaps.
    for (qint64 row = 1; row <= 100; ++row)
        if (row < 26 || row > 32 || row % 2)
            withHoles << row;
    QTest::newRow("one run with holes") << withHoles;
    QList<qint64> farApart;
    // Builds 1 to 20 and 301 to 320, two runs of twenty separated by a wide gap.
    for (qint64 row = 1; row <= 20; ++row)
        farApart << row;
    for (qint64 row = 301; row <= 320; ++row)
        farApart << row;
    QTest::newRow("two runs far apart") << farApart;
}

// The condition reads just the rows named, found by record number, whatever
// form it takes.
void TestRowIndex::conditionNamesExactlyTheRows()
{
    QFETCH(QList<qint64>, rows);
    TestDb db;
    db.exec("PRAGMA foreign_keys = off");
    // The recursive CTE fills RECIDs -10 to 399 for device 1, and the next line adds 9000000000,
    // so every number in any data row exists and unwanted neighbours surround it.
    db.exec("WITH RECURSIVE n(x) AS (SELECT -10 UNION ALL SELECT x + 1 FROM n WHERE x < 399) "
            "INSERT INTO PROVOZ (RECID, ZARID, DATUM) SELECT x, 1, '2026-01-01' FROM n");
    db.exec("INSERT INTO PROVOZ (RECID, ZARID, DATUM) VALUES (9000000000, 1, '2026-01-01')");

    const std::vector<qint64> wanted(rows.begin(), rows.end());
    // recidCondition turns the list into SQL text placed after AND. For the empty list it must
    // still be valid SQL and match no row.
    const QString condition = TDeviceRowIndex::recidCondition(wanted);
    std::vector<qint64> read;
    QSqlQuery q = db.exec("SELECT RECID FROM PROVOZ WHERE ZARID=1 AND " + condition + " ORDER BY RECID");
    while (q.next())
        read.push_back(q.value(0).toLongLong());
    // Every data row lists its numbers in ascending order, matching the ORDER BY RECID of the
    // query.
    QCOMPARE(read, wanted);

    // Column 3 of an EXPLAIN QUERY PLAN row is its detail text. A line starting with "SCAN PROVOZ"
    // means the whole table is read, which the check forbids.
    QSqlQuery plan = db.exec("EXPLAIN QUERY PLAN SELECT DATUM FROM PROVOZ WHERE ZARID=1 AND " + condition);
    while (plan.next())
        QVERIFY2(!plan.value(3).toString().startsWith("SCAN PROVOZ"), qPrintable(plan.value(3).toString()));
}

void TestRowIndex::sortedByRecordNumberTheConditionStillNamesTheRows_data()
{
    // This test uses the same lists of rows as the previous one.
    conditionNamesExactlyTheRows_data();
}

// Sorted by RECID, as the engine reads operation records, a query with the
// condition must still find the rows by record number: for a few ranges
// joined by OR, SQLite's planner would rather read the whole table in order
// than sort the rows it found.
void TestRowIndex::sortedByRecordNumberTheConditionStillNamesTheRows()
{
    QFETCH(QList<qint64>, rows);
    // The database stays empty because only the query plan is checked.
    TestDb db;
    const std::vector<qint64> wanted(rows.begin(), rows.end());
    const QString condition = TDeviceRowIndex::recidCondition(wanted);
    QSqlQuery plan = db.exec("EXPLAIN QUERY PLAN SELECT ZARID, JEDNOTKA, RECID FROM PROVOZ WHERE ZARID IN (1) AND "
                             + condition + " AND JEDNOTKA IN (1, 2) ORDER BY RECID");
    while (plan.next())
        QVERIFY2(!plan.value(3).toString().startsWith("SCAN PROVOZ"), qPrintable(plan.value(3).toString()));
}

// Runs the slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestRowIndex)
#include "tst_rowindex.moc"
