// What only the server edition has: its schema made on an empty database,
// a database of another program refused, RECIDs numbered by the server, and
// the triggers written for the server doing what the file's triggers do.
// Runs on the PostgreSQL server that TORVELKA_TEST_SERVER names.

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/schema.h"
#include "data/userhooks.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QSqlQuery>
#include <QtTest>

namespace {

// The program's objects present in the database by upper-case name, with
// their kind: "table", "view", "index" or "trigger". Other objects (the
// server's own numbering and change counting) are left out.
QMap<QString, QString> programObjects(QSqlDatabase db)
{
    QSqlQuery q(db);
    const bool ok =
        q.exec("SELECT upper(c.relname), CASE c.relkind WHEN 'r' THEN 'table' WHEN 'v' THEN 'view' ELSE 'index' END "
               "  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
               " WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'v', 'i') "
               "UNION ALL SELECT upper(t.tgname), 'trigger' FROM pg_trigger t WHERE NOT t.tgisinternal");
    if (!ok)
        qFatal("cannot read the catalogue: %s", qPrintable(q.lastError().text()));
    QMap<QString, QString> objects;
    while (q.next())
        if (Schema::objectNames().contains(q.value(0).toString()))
            objects.insert(q.value(0).toString(), q.value(1).toString());
    return objects;
}

// Every relation and type the database holds in its own schema, by name:
// what "left unaltered" compares.
QStringList everyName(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec("SELECT t.typname FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace "
                " WHERE n.nspname = current_schema() "
                "UNION SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                " WHERE n.nspname = current_schema() "
                "UNION SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                " WHERE n.nspname = current_schema() ORDER BY 1"))
        qFatal("cannot read the catalogue: %s", qPrintable(q.lastError().text()));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// Rows of a query as text, one "a|b|c" line a row, NULL as "NULL".
QStringList rows(const TestDb &db, const QString &sql)
{
    QSqlQuery q = db.exec(sql);
    QStringList lines;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
        lines << values.join(QLatin1Char('|'));
    }
    return lines;
}

} // namespace

class TestServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void schemaOnAnEmptyDatabase();
    void schemaIsMadeWholeOrNotAtAll();
    void foreignDatabaseIsRefusedAndLeftAlone_data();
    void foreignDatabaseIsRefusedAndLeftAlone();
    void serverNumbersRowsAndAcceptsGivenNumbers_data();
    void serverNumbersRowsAndAcceptsGivenNumbers();
    void newDeviceTakesTheFirstDevicesWorkAndItsOrder();
    void deletingADeviceTakesItsRowsAlong();

private:
    std::unique_ptr<ScratchDir> m_home;
    QStringList m_messages;
};

void TestServer::init()
{
    m_home = std::make_unique<ScratchDir>();
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_messages.clear();
    CoreUi::setErrorQuestion([this](const QString &, const QString &text, const std::exception *error) {
        m_messages << text + (error ? QStringLiteral(" / ") + errorMessage(*error) : QString());
        return 7;
    });
    CoreUi::setQuestion([this](const QString &, const QString &text, int, int) {
        m_messages << text;
        return 7;
    });
}

void TestServer::cleanup()
{
    CoreUi::setErrorQuestion(nullptr);
    CoreUi::setQuestion(nullptr);
}

void TestServer::schemaOnAnEmptyDatabase()
{
    TestDb db(false);
    QVERIFY(programObjects(db.db()).isEmpty());
    Schema::create(db.db());

    const QStringList tables{"ZARIZENI", "UKONY", "PROVED", "PROVOZ", "NAZVYUK", "DOKLADY"};
    const QStringList views{"WPROVOZ", "WPROVED", "WUKONY2", "WUKONDET", "CPROVED", "WUKONY"};
    const QStringList triggers{"COPYUKON", "DELEFKEYS", "DELEPROV", "ADDPORADI"};
    const QMap<QString, QString> present = programObjects(db.db());
    for (const QString &name : Schema::objectNames()) {
        const QString kind = tables.contains(name)     ? "table"
                             : views.contains(name)    ? "view"
                             : triggers.contains(name) ? "trigger"
                                                       : "index";
        QCOMPARE(present.value(name, "missing"), kind);
    }
    QCOMPARE(present.size(), Schema::objectCount);
    QCOMPARE(Schema::countObjects(db.db()), Schema::objectCount);
    // Every view reads (their joins name real columns).
    for (const QString &view : views)
        db.exec("SELECT * FROM " + view);
}

void TestServer::schemaIsMadeWholeOrNotAtAll()
{
    // A type of the name of the script's last view makes its last statement
    // fail; what the statements before it made must go with it.
    TestDb db(false);
    db.exec("CREATE TYPE wukony2 AS (a integer)");
    const QStringList before = everyName(db.db());
    QVERIFY_THROWS_EXCEPTION(AppError, Schema::create(db.db()));
    QCOMPARE(everyName(db.db()), before);
    QVERIFY(programObjects(db.db()).isEmpty());
}

void TestServer::foreignDatabaseIsRefusedAndLeftAlone_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::newRow("a table with rows") << QStringList{"CREATE TABLE notes (txt text)",
                                                      "INSERT INTO notes VALUES ('keep me')"};
    QTest::newRow("a view") << QStringList{"CREATE VIEW answer AS SELECT 42 AS a"};
    // One of the program's names does not make it the program's database.
    QTest::newRow("a table of one of our names")
        << QStringList{"CREATE TABLE zarizeni (recid integer, nazev text)", "INSERT INTO zarizeni VALUES (7, 'cizí')"};
}

void TestServer::foreignDatabaseIsRefusedAndLeftAlone()
{
    QFETCH(QStringList, statements);
    TestDataStore store;
    QVERIFY(store.onServer());
    const QString connection = QStringLiteral("foreign");
    QStringList before;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", connection);
        QVERIFY(TestStore::openOnServer(db, store.connInfo()));
        QSqlQuery q(db);
        for (const QString &sql : statements)
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        before = everyName(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);

    {
        Tdm data;
        store.create(data);
        QVERIFY(!data.isConnected());
        QVERIFY(!data.tZarizeni->isOpen());
        QVERIFY(!m_messages.isEmpty());
    }

    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", connection);
        QVERIFY(TestStore::openOnServer(db, store.connInfo()));
        QCOMPARE(everyName(db), before);
        QSqlQuery q(db);
        if (statements.size() > 1) {
            const QString table = statements.first().section(' ', 2, 2);
            QVERIFY(q.exec("SELECT count(*) FROM " + table) && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

void TestServer::serverNumbersRowsAndAcceptsGivenNumbers_data()
{
    // Each table's columns and values for a new row; %1 makes them unique.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("values");
    QTest::newRow("ZARIZENI") << "ZARIZENI"
                              << "NAZEV, OZNACENI"
                              << "'Traktor', 'T%1'";
    QTest::newRow("UKONY") << "UKONY"
                           << "ZARID, UKONN"
                           << "1, %1";
    QTest::newRow("PROVED") << "PROVED"
                            << "ZARID, PROVEDENO"
                            << "1, '2024-01-0%1'";
    QTest::newRow("PROVOZ") << "PROVOZ"
                            << "ZARID, DATUM, HODNOTA"
                            << "1, '2024-01-0%1', %1";
    QTest::newRow("NAZVYUK") << "NAZVYUK"
                             << "NAZEV"
                             << "'Výměna %1'";
    QTest::newRow("DOKLADY") << "DOKLADY"
                             << "FILENAME"
                             << "'doklad%1.pdf'";
}

// As other programs write the tables with plain SQL: a row without RECID
// gets the next number of its table, a given RECID is kept, and the numbers
// after it go on above the highest one given.
void TestServer::serverNumbersRowsAndAcceptsGivenNumbers()
{
    QFETCH(QString, table);
    QFETCH(QString, columns);
    QFETCH(QString, values);
    TestDb db;
    int unique = 0;
    auto insertWithout = [&] {
        return db.insert(QString("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns, values.arg(++unique)));
    };
    auto insertWith = [&](qint64 recid) {
        return db.insert(QString("INSERT INTO %1 (RECID, %2) VALUES (%3, %4)")
                             .arg(table, columns, QString::number(recid), values.arg(++unique)));
    };
    QCOMPARE(insertWithout(), qint64(1));
    QCOMPARE(insertWithout(), qint64(2));
    QCOMPARE(insertWith(7), qint64(7));
    QCOMPARE(insertWithout(), qint64(8));
    // A number below the highest is kept and moves nothing.
    QCOMPARE(insertWith(5), qint64(5));
    QCOMPARE(insertWithout(), qint64(9));
    QCOMPARE(db.scalar("SELECT string_agg(RECID::text, ',' ORDER BY RECID) FROM " + table).toString(),
             QString("1,2,5,7,8,9"));
    // A number taken stays taken.
    QSqlQuery q(db.db());
    QVERIFY(!q.exec(QString("INSERT INTO %1 (RECID, %2) VALUES (8, %3)").arg(table, columns, values.arg(++unique))));
}

void TestServer::newDeviceTakesTheFirstDevicesWorkAndItsOrder()
{
    TestDb db;
    db.exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej'), ('Brzdy'), ('STK')");
    const qint64 first = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Traktor', 'T1')");
    // Periodic, one-off and deadline work of the first device.
    db.exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, PROVOZ, NASLED) VALUES "
            "(?, 1, 1, 1, 15000, 'Y', NULL), (?, 2, 2, 2, 250.5, 'N', '2025-03-01'), "
            "(?, 3, 3, 3, 0, NULL, '2025-01-10')",
            {first, first, first});
    const qint64 second = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Traktor', 'T1')");
    // Work added to the second device is not what a third one takes.
    db.exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (?, 1, 3, 3, 30)", {second});
    const qint64 third = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Traktor', 'T1')");
    const qint64 other = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Traktor', 'T2')");
    // Without a designation no device is of the same kind, not even another
    // one without it.
    const qint64 bare1 = db.insert("INSERT INTO ZARIZENI (NAZEV) VALUES ('Traktor')");
    const qint64 bare2 = db.insert("INSERT INTO ZARIZENI (NAZEV) VALUES ('Traktor')");

    QCOMPARE(rows(db, "SELECT RECID, PRIZNAK FROM ZARIZENI ORDER BY RECID"),
             QStringList({QString("%1|1").arg(first), QString("%1|2").arg(second), QString("%1|3").arg(third),
                          QString("%1|1").arg(other), QString("%1|1").arg(bare1), QString("%1|1").arg(bare2)}));
    const QString works = "SELECT PRIZNAK, UKONN, JEDNOTKA, HODNOTA, PROVOZ, AKTIVNI, NASLED FROM UKONY "
                          "WHERE ZARID = %1 ORDER BY RECID";
    const QStringList copied{"1|1|1|15000|Y|Y|NULL", "2|2|2|250.5|N|Y|NULL"};
    QCOMPARE(rows(db, works.arg(second)), QStringList(copied + QStringList{"1|3|3|30|NULL|Y|NULL"}));
    QCOMPARE(rows(db, works.arg(third)), copied);
    for (const qint64 device : {other, bare1, bare2})
        QCOMPARE(rows(db, works.arg(device)), QStringList());
}

void TestServer::deletingADeviceTakesItsRowsAlong()
{
    TestDb db;
    db.exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej')");
    QList<qint64> devices;
    QList<qint64> works;
    for (const char *designation : {"A", "B"}) {
        const qint64 device =
            db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', ?)", {QString::fromLatin1(designation)});
        devices << device;
        for (int i = 0; i < 2; ++i) {
            const qint64 work = db.insert(
                "INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (?, 1, 1, 1, 100)", {device});
            works << work;
            db.exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (?, ?, '2024-05-01')", {device, work});
        }
        db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?, '2024-05-01', 1, 10)", {device});
    }
    const QString perDevice = "SELECT ZARID, count(*) FROM %1 GROUP BY ZARID ORDER BY ZARID";

    // A deleted work takes its performed maintenance along, nothing else.
    db.exec("DELETE FROM UKONY WHERE RECID = ?", {works[0]});
    QCOMPARE(rows(db, "SELECT UKONID FROM PROVED ORDER BY RECID"),
             QStringList({QString::number(works[1]), QString::number(works[2]), QString::number(works[3])}));

    // A deleted device takes its works, records and performed maintenance.
    db.exec("DELETE FROM ZARIZENI WHERE RECID = ?", {devices[1]});
    const QStringList firstOnly{QString("%1|1").arg(devices[0])};
    QCOMPARE(rows(db, perDevice.arg("UKONY")), firstOnly);
    QCOMPARE(rows(db, perDevice.arg("PROVED")), firstOnly);
    QCOMPARE(rows(db, perDevice.arg("PROVOZ")), firstOnly);
    QCOMPARE(db.scalar("SELECT count(*) FROM ZARIZENI").toInt(), 1);
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
