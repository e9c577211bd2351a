// What only the server edition has: its schema made on an empty database,
// a database of another program refused, RECIDs numbered by the server, and
// the triggers written for the server doing what the file's triggers do;
// several workstations on one database (a row changed meanwhile, running
// states saved at once) and the rights of the roles the program logs in as.
// Runs on the PostgreSQL server that TORVELKA_TEST_SERVER names.

#include "data/apperror.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/formats.h"
#include "data/runningstates.h"
#include "data/schema.h"
#include "data/sqlerror.h"
#include "data/userhooks.h"
#include "evaluation/workflags.h"
#include "exchange/importer.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QProcess>
#include <QSemaphore>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <thread>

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

// Runs statements on a database of the test server as its superuser; the
// server's message when one fails.
QString asSuperuser(const QString &connInfo, const QStringList &statements)
{
    const QString name = QStringLiteral("superuser-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (!TestStore::openOnServer(db, connInfo))
            error = db.lastError().text();
        QSqlQuery q(db);
        for (const QString &sql : statements)
            if (error.isEmpty() && !q.exec(sql))
                error = sql + QStringLiteral(": ") + q.lastError().text();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

// A login role of the test server, neither superuser nor allowed to create
// databases or roles; dropped with the object (after the databases it was
// given rights on: declare it before them).
class TestRole
{
public:
    TestRole() : m_name(QStringLiteral("torvelka_role_") + QUuid::createUuid().toString(QUuid::Id128).left(12))
    {
        const QString error = TestStore::onMaintenanceDatabase(
            QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE").arg(m_name));
        if (!error.isEmpty())
            qFatal("cannot create a role: %s", qPrintable(error));
    }
    ~TestRole() { TestStore::onMaintenanceDatabase(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_name)); }
    TestRole(const TestRole &) = delete;
    TestRole &operator=(const TestRole &) = delete;

    QString name() const { return m_name; }
    // The connection string of a database for this role.
    QString connInfo(const QString &databaseConnInfo) const
    {
        ServerAddress::Fields fields = ServerAddress::fieldsOf(databaseConnInfo);
        fields.user = m_name;
        return ServerAddress::withFields(fields, databaseConnInfo);
    }

private:
    QString m_name;
};

// The database's rights as its owner would give them with psql: no one may
// create anything in it; `role` may connect and use the program's tables
// with `tableRights` and their counters with `sequenceRights`.
QStringList grants(const QString &database, const QString &role, const QString &tableRights,
                   const QString &sequenceRights)
{
    return {QStringLiteral("REVOKE ALL ON DATABASE %1 FROM PUBLIC").arg(database),
            QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC"),
            QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(database, role),
            QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role),
            QStringLiteral("GRANT %1 ON ALL TABLES IN SCHEMA public TO %2").arg(tableRights, role),
            QStringLiteral("GRANT %1 ON ALL SEQUENCES IN SCHEMA public TO %2").arg(sequenceRights, role)};
}

// The records of a device whose running state a recalculation from scratch
// would change.
QList<QPair<qint64, QVariant>> wrongStates(const TestDb &db, qint64 device)
{
    const QVariant start = db.scalar("SELECT POCATEKK FROM ZARIZENI WHERE RECID=?", {device});
    QSqlQuery q = db.exec("SELECT RECID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK FROM PROVOZ WHERE ZARID=?", {device});
    std::vector<RunningStates::Row> records;
    while (q.next())
        records.push_back({Formats::storedDate(q.value(1)), q.value(0).toLongLong(), q.value(2).toLongLong(),
                           q.value(3).toDouble(), q.value(4)});
    return RunningStates::corrections(records, RunningStates::kmStart(start));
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

    void editedRowAgainstTheStoredOne_data();
    void editedRowAgainstTheStoredOne();
    void recordsAddedAtOnceLeaveRightStates();
    void importWaitsForAnotherSaveOfTheDevice();
    void ordinaryRoleWorksWithoutCreateRights();
    void readOnlyRoleLooksButMayNotWrite();

private:
    // A data module on the database of `connInfo`, as the program starts one.
    void start(Tdm &data, const QString &connInfo)
    {
        dm = &data;
        data.chooseStore(DataStore::server(connInfo));
        data.DataModuleCreate();
    }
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

// Another workstation writes the device being edited: a change of what the
// save writes is seen (and the row is held until the save ends, so that
// nobody writes between the look and the save); a change of what it leaves
// alone is not; a deleted row is gone.
void TestServer::editedRowAgainstTheStoredOne_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("expected");
    QTest::newRow("name changed") << "UPDATE ZARIZENI SET NAZEV='Bagr'" << int(TTable::StoredRow::Changed);
    QTest::newRow("note changed") << "UPDATE ZARIZENI SET TXT='jiná'" << int(TTable::StoredRow::Changed);
    QTest::newRow("order changed") << "UPDATE ZARIZENI SET PRIZNAK=7" << int(TTable::StoredRow::Unchanged);
    QTest::newRow("deleted") << "DELETE FROM ZARIZENI" << int(TTable::StoredRow::Gone);
}

void TestServer::editedRowAgainstTheStoredOne()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, expected);
    TestDataStore store;
    Tdm data;
    start(data, store.connInfo());
    QVERIFY(data.tablesOpen());
    TTable &devices = *data.tZarizeni;
    devices.append();
    devices.setValue("NAZEV", "Auto");
    devices.setValue("TXT", "poznámka");
    devices.post();
    devices.edit();
    devices.setValue("NAZEV", "Auto 2");
    QCOMPARE(asSuperuser(store.connInfo(), {meanwhile}), QString());

    QSqlDatabase db = data.db;
    QVERIFY(beginOwnTransaction(db));
    QCOMPARE(int(devices.storedRowSinceEdit({"TXT"})), expected);
    if (expected != int(TTable::StoredRow::Gone)) {
        const QString held =
            asSuperuser(store.connInfo(), {"SET lock_timeout = '200ms'", "UPDATE ZARIZENI SET POPIS='x'"});
        QVERIFY2(held.contains("lock"), qPrintable(held));
    }
    db.rollback();
    if (expected == int(TTable::StoredRow::Changed)) {
        // Written over the other's change once the user chose so.
        devices.takeStoredRowAsEditBase();
        QVERIFY(beginOwnTransaction(db));
        QCOMPARE(devices.storedRowSinceEdit({"TXT"}), TTable::StoredRow::Unchanged);
        devices.post();
        QVERIFY(db.commit());
        QCOMPARE(devices.value("NAZEV").toString(), QString("Auto 2"));
    } else {
        devices.cancel();
    }
    dm = nullptr;
}

// Two workstations add 200 operation records each to one device at the same
// time, each saved as the editor saves it; the stored running states are
// then those a recalculation from scratch gives.
void TestServer::recordsAddedAtOnceLeaveRightStates()
{
    TestDb db;
    const qint64 device = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKK) VALUES ('Auto', 'A1', 1000)");
    ScratchDir homes[2];
    QProcess workstations[2];
    for (int i = 0; i < 2; ++i)
        workstations[i].start(
            RECORDS_CHILD, {homes[i].path(), db.connInfo(), QString::number(device), "200", QString::number(17 + i)});
    // Whenever the states are looked at while the two save, they are those
    // of every record saved by then: a save that did not wait for the
    // other's would leave them behind until some later save.
    int behind = 0;
    int looks = 0;
    QElapsedTimer running;
    running.start();
    while ((workstations[0].state() != QProcess::NotRunning || workstations[1].state() != QProcess::NotRunning)
           && running.elapsed() < 240000) {
        ++looks;
        if (!wrongStates(db, device).isEmpty())
            ++behind;
        for (QProcess &workstation : workstations)
            if (workstation.state() != QProcess::NotRunning)
                workstation.waitForFinished(5);
    }
    QCOMPARE(behind, 0);
    QVERIFY(looks > 1);
    for (QProcess &workstation : workstations) {
        QCOMPARE(workstation.state(), QProcess::NotRunning);
        QVERIFY2(workstation.exitStatus() == QProcess::NormalExit && workstation.exitCode() == 0,
                 workstation.readAllStandardError().constData());
    }
    QCOMPARE(db.scalar("SELECT count(*) FROM PROVOZ WHERE ZARID=?", {device}).toInt(), 400);
    QCOMPARE(db.scalar("SELECT count(*) FROM PROVOZ WHERE PRIZNAK IS NULL").toInt(), 0);
    const QList<QPair<qint64, QVariant>> wrong = wrongStates(db, device);
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 records with a wrong state").arg(wrong.size())));
}

// A role with the rights to use the program's tables, and no right to create
// anything once the schema is made, does all the program's work.
// Another workstation saves a record of the device (its device lock held,
// the record in the middle of the history, its state as it computed it)
// while an import of records of that device starts: the import waits for it
// and counts its record in the states it writes.
void TestServer::importWaitsForAnotherSaveOfTheDevice()
{
    TestDb db;
    const qint64 device = db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKK) VALUES ('Auto', 'A1', 1000)");
    db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) VALUES (?, '2026-01-10', 1, 100, 1100)",
            {device});
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("provoz.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Datum;Hodnota;Jednotka\n1.3.2026;50;km\n1.4.2026;70;km\n");
    file.close();
    Exchange::Importer importer(db.db());
    const Exchange::ImportPlan plan = importer.planFile(path, device);
    QVERIFY2(plan.ok, qPrintable(plan.error));

    QSemaphore locked;
    std::thread other([&] {
        QSqlDatabase second = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("second"));
        {
            QVERIFY(TestStore::openOnServer(second, db.connInfo()));
            QVERIFY(second.transaction());
            QSqlQuery q(second);
            QVERIFY(q.exec(QStringLiteral("SELECT RECID FROM ZARIZENI WHERE RECID=%1 FOR NO KEY UPDATE").arg(device)));
            locked.release();
            QThread::msleep(500);
            // Its state counts the records it sees: the first one only.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) "
                                          "VALUES (%1, '2026-02-01', 1, 10, 1110)")
                               .arg(device)));
            QVERIFY(second.commit());
            second.close();
        }
        second = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("second"));
    });
    if (!locked.tryAcquire(1, 30000)) {
        other.join();
        QFAIL("the other workstation did not lock the device");
    }
    const Exchange::ImportResult result = importer.apply(plan);
    other.join();
    QCOMPARE(result.recordsAdded, 2);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM PROVOZ WHERE ZARID=?", {device}).toInt(), 4);
    QCOMPARE(wrongStates(db, device), (QList<QPair<qint64, QVariant>>{}));
    QCOMPARE(db.scalar("SELECT MAX(PRIZNAK) FROM PROVOZ WHERE ZARID=?", {device}).toLongLong(), 1230);
}

void TestServer::ordinaryRoleWorksWithoutCreateRights()
{
    const TestRole role;
    TestDataStore store;
    {
        Tdm owner;
        start(owner, store.connInfo());
        QVERIFY(owner.tablesOpen());
        dm = nullptr;
    }
    const QString database = ServerAddress::fieldsOf(store.connInfo()).database;
    QCOMPARE(asSuperuser(store.connInfo(),
                         grants(database, role.name(), "SELECT, INSERT, UPDATE, DELETE", "USAGE, SELECT, UPDATE")),
             QString());

    Tdm data;
    start(data, role.connInfo(store.connInfo()));
    QVERIFY(data.tablesOpen());
    QVERIFY(data.mayWrite());
    data.tNazvyUk->append();
    data.tNazvyUk->setValue("NAZEV", "Olej");
    data.tNazvyUk->post();
    data.tZarizeni->append();
    data.tZarizeni->setValue("NAZEV", "Auto");
    data.tZarizeni->setValue("POCATEKK", 100);
    data.tZarizeni->post();
    QVERIFY(data.tZarizeni->locate(data.tZarizeni->lastPostedRecid()));
    const qint64 device = data.tZarizeni->recid();
    QSqlDatabase db = data.db;
    QVERIFY(beginOwnTransaction(db));
    RunningStates::lockDevice(db, device);
    data.tProvoz->append();
    data.tProvoz->setValue("ZARID", device);
    data.tProvoz->setValue("DATUM", QDate(2025, 1, 10));
    data.tProvoz->setValue("JEDNOTKA", 1);
    data.tProvoz->setValue("HODNOTA", 50);
    data.tProvoz->post();
    QCOMPARE(data.recalcStates(), 150);
    QVERIFY(db.commit());
    data.tProvoz->refresh();
    QCOMPARE(data.tProvoz->value("PRIZNAK").toLongLong(), 150);
    data.tProvoz->deleteRecord();
    QCOMPARE(m_messages, QStringList());
    dm = nullptr;
}

// A role that may only read opens the data and evaluates it; the program
// knows it may not write, and a write that is tried all the same tells the
// user so once, in the program's words.
void TestServer::readOnlyRoleLooksButMayNotWrite()
{
    const TestRole role;
    TestDataStore store;
    {
        Tdm owner;
        start(owner, store.connInfo());
        QVERIFY(owner.tablesOpen());
        dm = nullptr;
    }
    QCOMPARE(
        asSuperuser(store.connInfo(), {"INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej')",
                                       "INSERT INTO ZARIZENI (NAZEV, POCATEKK) VALUES ('Auto', 100)",
                                       "INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, PROVOZ, AKTIVNI) "
                                       "SELECT RECID, 1, 1, 1, 5000, 'Y', 'Y' FROM ZARIZENI"}),
        QString());
    const QString database = ServerAddress::fieldsOf(store.connInfo()).database;
    QCOMPARE(asSuperuser(store.connInfo(), grants(database, role.name(), "SELECT", "SELECT")), QString());

    Tdm data;
    start(data, role.connInfo(store.connInfo()));
    QVERIFY(data.tablesOpen());
    QVERIFY(!data.mayWrite());
    QCOMPARE(data.tZarizeni->recordCount(), 1);
    QCOMPARE(data.tUkony->recordCount(), 1);
    // Evaluating writes nothing that needs rights.
    WorkFlags::updateResult(data);
    QCOMPARE(m_messages, QStringList());

    data.tZarizeni->edit();
    data.tZarizeni->setValue("NAZEV", "Bagr");
    try {
        data.tZarizeni->post();
        QFAIL("the server took a write of a role that may only read");
    } catch (const AppError &refused) {
        QVERIFY(isNoWriteRightsError(refused.message()));
        data.tZarizeni->cancel();
        data.appException(refused);
    }
    QCOMPARE(m_messages, QStringList{noWriteRightsText()});
    dm = nullptr;
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
