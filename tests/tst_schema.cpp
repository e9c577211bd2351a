// The database creation script and what the schema's triggers and views do.

#include "data/apperror.h"
#include "data/schema.h"
#include "data/sqlscript.h"
#include "testdb.h"

#include <QtTest>

// Each slot checks either the lines of Schema::creationScript or what the database created from it
// does.
class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    void scriptHasTheFormOfTheCreationScript();
    void createsExactlyTheObjects();
    void viewsKeepTheirLinesExactly();
    void failingStatementLeavesNothingBehind();
    void orderNumbers();
    void newDeviceGetsCopiesOfPeriodicAndOneOffWork();
    void deletingADeviceRemovesItsRecordsButNotItsDocument();
    void deletingPrescribedWorkRemovesOnlyItsPerformances();
    void viewsShowUnitTexts_data();
    void viewsShowUnitTexts();
};

void TestSchema::scriptHasTheFormOfTheCreationScript()
{
    const QStringList lines = Schema::creationScript();
    for (int i = 0; i < 5; ++i)
        QVERIFY2(lines[i].startsWith("--"), qPrintable(lines[i]));
    QCOMPARE(lines[5], QString("PRAGMA foreign_keys = off;"));
    QCOMPARE(lines[6], QString());
    QCOMPARE(lines[7], QString("BEGIN TRANSACTION;"));
    QCOMPARE(lines.last(), QString("PRAGMA foreign_keys = on;"));
    QCOMPARE(lines[lines.size() - 2], QString());
    QCOMPARE(lines[lines.size() - 3], QString("COMMIT TRANSACTION;"));

    // Every object statement follows its one comment line directly.
    const QStringList order{"Table: DOKLADY",      "Table: NAZVYUK",     "Table: PROVED",     "Table: PROVOZ",
                            "Table: UKONY",        "Table: ZARIZENI",    "Index: IX_NAZEV",   "Index: IX_OZNACENI",
                            "Index: IX_PROVEDENO", "Index: IX_PROVOZ",   "Index: IX_UKONN",   "Trigger: ADDPORADI",
                            "Trigger: COPYUKON",   "Trigger: DELEFKEYS", "Trigger: DELEPROV", "View: CPROVED",
                            "View: WPROVED",       "View: WPROVOZ",      "View: WUKONDET",    "View: WUKONY",
                            "View: WUKONY2"};
    QStringList comments;
    // The scan starts at index 8, just past BEGIN TRANSACTION, so the header comments are not
    // counted.
    for (int i = 8; i < lines.size(); ++i) {
        // Only lines starting with "-- " followed by a space mark an object comment.
        if (!lines[i].startsWith("-- "))
            continue;
        QCOMPARE(lines[i - 1], QString());
        QVERIFY(lines[i + 1].startsWith("CREATE "));
        comments << lines[i].mid(3);
    }
    // Expects 21 objects in this order: six tables, five indexes, four triggers and six views.
    QCOMPARE(comments, order);
    QCOMPARE(TSqlScript::splitStatements(lines).size(), 21 + 4);
}

void TestSchema::createsExactlyTheObjects()
{
    TestDb db;
    // countObjects gives 21 on a fully created database; after a failed script further down it
    // gives 0.
    QCOMPARE(Schema::countObjects(db.db()), 21);
    // The NOT LIKE filter leaves out SQLite's own objects, such as automatic indexes.
    QSqlQuery q =
        db.exec("SELECT type, COUNT(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' GROUP BY type ORDER BY type");
    QStringList counts;
    while (q.next())
        counts << q.value(0).toString() + "=" + q.value(1).toString();
    // GROUP BY type with ORDER BY type lists the counts in alphabetical order of type.
    QCOMPARE(counts, QStringList({"index=5", "table=6", "trigger=4", "view=6"}));
    // The script leaves foreign-key checking on for the run that created the database.
    QCOMPARE(db.scalar("PRAGMA foreign_keys").toInt(), 1);
    // A new database starts empty, the catalogue included.
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM NAZVYUK").toInt(), 0);
}

void TestSchema::viewsKeepTheirLinesExactly()
{
    TestDb db;
    // sqlite_master keeps the CREATE text as written, with its line breaks and trailing spaces, so
    // the test can see whether the script lines reached SQLite unchanged.
    const QString cproved = db.scalar("SELECT sql FROM sqlite_master WHERE name='CPROVED'").toString();
    const QStringList lines = cproved.split('\n');
    QCOMPARE(lines.size(), 11);
    QCOMPARE(lines[0], QString("CREATE VIEW CPROVED AS SELECT PROVED.RECID,"));
    QCOMPARE(lines[8], QString("       UKONY ON (UKONY.RECID = PROVED.UKONID) "));
    const QString detail = db.scalar("SELECT sql FROM sqlite_master WHERE name='WUKONDET'").toString();
    QCOMPARE(detail.split('\n').first(), QString("CREATE VIEW WUKONDET AS SELECT "));
    QCOMPARE(detail.split('\n').size(), 18);
    const QString trigger = db.scalar("SELECT sql FROM sqlite_master WHERE name='DELEPROV'").toString();
    // The trigger is one line: before a UKONY row is deleted, it deletes the PROVED rows whose
    // UKONID points to that row.
    QCOMPARE(
        trigger,
        QString("CREATE TRIGGER DELEPROV BEFORE DELETE ON UKONY BEGIN DELETE FROM PROVED WHERE UKONID=old.RECID; END"));
}

void TestSchema::failingStatementLeavesNothingBehind()
{
    TestDb db(false);
    QStringList lines = Schema::creationScript();
    // Break the ninth object: the first eight were already created in the transaction.
    const int index = int(lines.indexOf("-- Index: IX_PROVEDENO"));
    QVERIFY(index > 0);
    // Aims this index at a table that does not exist, so the CREATE fails inside the transaction
    // after eight objects were created.
    lines[index + 1] = "CREATE INDEX IX_PROVEDENO ON NOSUCHTABLE (PROVEDENO DESC);";
    TSqlScript script(db.db());
    script.setLines(lines);
    try {
        // The failure must arrive as an AppError whose message names the missing table.
        script.execute();
        QFAIL("the broken script ran through");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains("NOSUCHTABLE", Qt::CaseInsensitive), qPrintable(e.message()));
    }
    // None of the eight earlier objects remains after the failure.
    QCOMPARE(Schema::countObjects(db.db()), 0);
}

void TestSchema::orderNumbers()
{
    TestDb db;
    const QString add = "INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES (?, ?)";
    // PRIZNAK counts devices sharing the same NAZEV and OZNACENI: the first gets 1 and the second
    // gets 2.
    const qint64 first = db.insert(add, {"Traktor", "Zetor"});
    const qint64 second = db.insert(add, {"Traktor", "Zetor"});
    // A different OZNACENI starts its own count at 1.
    const qint64 other = db.insert(add, {"Traktor", "John Deere"});
    // A device with no NAZEV also starts at 1.
    const qint64 noName = db.insert("INSERT INTO ZARIZENI (OZNACENI) VALUES ('Zetor')");
    auto order = [&](qint64 id) { return db.scalar("SELECT PRIZNAK FROM ZARIZENI WHERE RECID=?", {id}).toInt(); };
    QCOMPARE(order(first), 1);
    QCOMPARE(order(second), 2);
    QCOMPARE(order(other), 1);
    QCOMPARE(order(noName), 1);
    // Nothing is renumbered: after deleting the first, the next one is 3.
    db.exec("DELETE FROM ZARIZENI WHERE RECID=?", {first});
    // Only "second" (PRIZNAK 2) remains of the pair, yet the new device gets 3, which is one more
    // than the highest left rather than the count of devices plus one.
    QCOMPARE(order(db.insert(add, {"Traktor", "Zetor"})), 3);
}

void TestSchema::newDeviceGetsCopiesOfPeriodicAndOneOffWork()
{
    TestDb db;
    const qint64 name = db.insert("INSERT INTO NAZVYUK (NAZEV) VALUES ('Výměna oleje')");
    const qint64 first = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'Octavia')");
    const QString work =
        "INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, PROVOZ, NASLED) VALUES (?,?,?,?,?,?,?)";
    // The first device gets works with PRIZNAK 1, 2, 3 and NULL. Only the work with PRIZNAK 3 has
    // a NASLED.
    db.insert(work, {first, 1, name, 1, 15000.0, "Y", QVariant()});
    db.insert(work, {first, 2, name, 3, 30.0, "N", QVariant()});
    db.insert(work, {first, 3, name, 3, QVariant(), "N", "2027-01-01"});
    db.insert(work, {first, QVariant(), name, 1, 10.0, "Y", QVariant()});

    // The new device has the same NAZEV and OZNACENI as the first one, which is the case in which
    // works are copied.
    const qint64 second = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'Octavia')");
    QSqlQuery copies = db.exec(
        "SELECT PRIZNAK, UKONN, JEDNOTKA, HODNOTA, PROVOZ, AKTIVNI, NASLED FROM UKONY WHERE ZARID=? ORDER BY PRIZNAK",
        {second});
    QStringList rows;
    while (copies.next()) {
        QStringList cols;
        for (int i = 0; i < 7; ++i)
            cols << copies.value(i).toString();
        rows << cols.join('|');
    }
    // Only the works with PRIZNAK 1 and 2 are copied. They keep UKONN, JEDNOTKA, HODNOTA and
    // PROVOZ, AKTIVNI reads Y and NASLED is empty; 15000.0 reads as "15000".
    QCOMPARE(rows, QStringList({QString("1|%1|1|15000|Y|Y|").arg(name), QString("2|%1|3|30|N|Y|").arg(name)}));

    const qint64 otherDesignation = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'Fabia')");
    // A device with a different OZNACENI gets no copies at all.
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM UKONY WHERE ZARID=?", {otherDesignation}).toInt(), 0);
}

void TestSchema::deletingADeviceRemovesItsRecordsButNotItsDocument()
{
    TestDb db;
    const qint64 name = db.insert("INSERT INTO NAZVYUK (NAZEV) VALUES ('Servis')");
    const qint64 device = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('A', '1')");
    const qint64 keep = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('B', '2')");
    // Both devices get one work, one performance of it and one PROVOZ row, so the test can show
    // that only one device's rows go.
    for (qint64 d : {device, keep}) {
        const qint64 work =
            db.insert("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (?,1,?,1,100)", {d, name});
        db.insert("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (?,?,'2026-01-01')", {d, work});
        db.insert("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?,'2026-01-02',1,10)", {d});
    }
    // The DOKLADY row takes the device's RECID as its own.
    db.insert("INSERT INTO DOKLADY (RECID, FILENAME, DOC) VALUES (?, 'a.pdf', x'00')", {device});
    db.exec("DELETE FROM ZARIZENI WHERE RECID=?", {device});
    for (const char *table : {"UKONY", "PROVED", "PROVOZ"}) {
        QCOMPARE(db.scalar(QString("SELECT COUNT(*) FROM %1 WHERE ZARID=?").arg(table), {device}).toInt(), 0);
        QCOMPARE(db.scalar(QString("SELECT COUNT(*) FROM %1 WHERE ZARID=?").arg(table), {keep}).toInt(), 1);
    }
    // The document stays after its device is deleted.
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM DOKLADY WHERE RECID=?", {device}).toInt(), 1);
}

void TestSchema::deletingPrescribedWorkRemovesOnlyItsPerformances()
{
    TestDb db;
    const qint64 name = db.insert("INSERT INTO NAZVYUK (NAZEV) VALUES ('Servis')");
    const qint64 device = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('A', '1')");
    const QString work = "INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (?,1,?,1,100)";
    const qint64 gone = db.insert(work, {device, name});
    const qint64 kept = db.insert(work, {device, name});
    // Each work has its own PROVED row, so the test can show the delete removes just the one
    // belonging to the deleted work.
    db.insert("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (?,?,'2026-01-01')", {device, gone});
    db.insert("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (?,?,'2026-01-01')", {device, kept});
    db.insert("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?,'2026-01-02',1,10)", {device});
    // DELEPROV runs before this delete and removes only the PROVED row whose UKONID is "gone".
    db.exec("DELETE FROM UKONY WHERE RECID=?", {gone});
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM PROVED").toInt(), 1);
    QCOMPARE(db.scalar("SELECT UKONID FROM PROVED").toLongLong(), kept);
    // PROVOZ rows are not tied to a work and stay.
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM PROVOZ").toInt(), 1);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM UKONY").toInt(), 1);
}

void TestSchema::viewsShowUnitTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QVariant>("interval");
    QTest::addColumn<QString>("provoz");
    QTest::addColumn<QString>("listUnit"); // WUKONY.JEDN
    QTest::addColumn<QString>("listInterval"); // WUKONY.HODN
    QTest::addColumn<QString>("listProv"); // WUKONY.PROV
    QTest::addColumn<QString>("detailUnit"); // WUKONDET.JEDN

    // Each row gives PRIZNAK, JEDNOTKA, HODNOTA and PROVOZ, then what WUKONY shows for unit,
    // interval and PROV, then what WUKONDET shows for unit.
    QTest::newRow("km by operation") << 1 << 1 << QVariant(5000.0) << "Y"
                                     << "km"
                                     << "5000"
                                     << "*"
                                     << "km";
    QTest::newRow("hours") << 1 << 2 << QVariant(250.0) << "Y"
                           << "hod"
                           << "250"
                           << "*"
                           << "hod";
    QTest::newRow("periodic days") << 1 << 3 << QVariant(30.0) << "N"
                                   << "dnů"
                                   << "30"
                                   << ""
                                   << "dnů";
    // PRIZNAK 3 with a NULL interval shows no unit and no interval in the list, while the detail
    // still shows the unit.
    QTest::newRow("deadline shows no unit") << 3 << 3 << QVariant() << "N"
                                            << ""
                                            << ""
                                            << ""
                                            << "dnů";
    // An interval of 0 shows an empty HODN, while the unit still shows.
    QTest::newRow("interval 0 shows nothing") << 2 << 1 << QVariant(0.0) << "Y"
                                              << "km"
                                              << ""
                                              << "*"
                                              << "km";
    // JEDNOTKA 4 has no unit text in any view.
    QTest::newRow("unknown unit") << 1 << 4 << QVariant(1.0) << "N"
                                  << ""
                                  << "1"
                                  << ""
                                  << "";
}

void TestSchema::viewsShowUnitTexts()
{
    QFETCH(int, kind);
    QFETCH(int, unit);
    QFETCH(QVariant, interval);
    QFETCH(QString, provoz);
    TestDb db;
    const qint64 name = db.insert("INSERT INTO NAZVYUK (NAZEV) VALUES ('Kontrola')");
    const qint64 device = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('A', '1')");
    const qint64 work =
        db.insert("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, PROVOZ) VALUES (?,?,?,?,?,?)",
                  {device, kind, name, unit, interval, provoz});
    QSqlQuery list = db.exec("SELECT JEDN, HODN, PROV FROM WUKONY WHERE ZARID=?", {device});
    QVERIFY(list.next());
    QTEST(list.value(0).toString(), "listUnit");
    // A NULL HODN is compared as an empty string, and 5000.0 prints as "5000".
    QTEST(list.value(1).isNull() ? QString() : QString::number(list.value(1).toDouble()), "listInterval");
    QTEST(list.value(2).toString(), "listProv");
    QTEST(db.scalar("SELECT JEDN FROM WUKONDET WHERE RECID=?", {work}).toString(), "detailUnit");

    // A PROVOZ row with the same unit checks that WPROVOZ shows the same text as WUKONDET.
    db.insert("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?,'2026-01-02',?,10)", {device, unit});
    const QVariant operationUnit = db.scalar("SELECT JEDN FROM WPROVOZ");
    QTEST(operationUnit.toString(), "detailUnit");
    // For unit 4 WPROVOZ gives NULL rather than an empty text; for every other unit it gives a
    // value.
    QCOMPARE(operationUnit.isNull(), unit == 4);
}

// Runs the slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
