// The table component and the data module's tables: loading, sorting,
// filtering, the refresh cascade, editing through the tables, derived
// columns, remembered positions, the re-evaluation after performed
// maintenance and the running states of operation records.

#include "scratchdir.h"
#include "testdb.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/formats.h"
#include "data/tablemodel.h"
#include "data/userhooks.h"
#include "evaluation/workflags.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

using Ids = QList<qint64>;

namespace {

void run(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    // The server prepares no CREATE or DROP: without values a statement
    // goes to it as it is.
    const bool direct = TestStore::onServer() && values.isEmpty();
    const bool prepared = direct || q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!prepared || !(direct ? q.exec(sql) : q.exec()))
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0);
}

Ids column(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    q.exec();
    Ids ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

// The RECIDs of the rows a table shows, in order.
Ids shown(const TTable *table)
{
    Ids ids;
    const int id = table->fieldIndex(QStringLiteral("RECID"));
    for (int row = 0; row < table->recordCount(); ++row)
        ids << table->valueAt(row, id).toLongLong();
    return ids;
}

// A small fleet: three devices, prescribed work of every kind, operation
// records out of date order, performed maintenance.
void fillFleet(const QSqlDatabase &db)
{
    run(db, "INSERT INTO NAZVYUK (RECID,NAZEV) VALUES (1,'Výměna oleje'),(2,'Kontrola brzd'),(3,'STK')");
    run(db, "INSERT INTO ZARIZENI (NAZEV,OZNACENI,POCATEKP,POCATEKK,POPIS) VALUES "
            "('Škoda Octavia','1A2 3456','2020-01-01',1000,'Služební vůz'),"
            "('Zetor Proxima','VČ 000123','2019-04-01',NULL,'Traktor'),"
            "('Avia','3B4 0001','2018-01-01',0,NULL)");
    run(db, "INSERT INTO UKONY (ZARID,PRIZNAK,UKONN,JEDNOTKA,HODNOTA,NASLED,NASLED2,PROVOZ) VALUES "
            "(1,1,1,1,5000,NULL,NULL,'Y'),"
            "(1,2,2,3,30,NULL,NULL,'N'),"
            "(1,3,3,3,NULL,'2025-06-30','2025-01-01','N'),"
            "(2,1,1,2,250,NULL,NULL,'Y')");
    run(db, "INSERT INTO PROVOZ (ZARID,PRIZNAK,DATUM,POPIS,JEDNOTKA,HODNOTA) VALUES "
            "(1,0,'2024-03-10','Jízdy březen',1,50.5),"
            "(1,1100,'2024-01-10','Jízdy leden',1,100.4),"
            "(1,0,'2024-02-10','Motohodiny únor',2,7.5),"
            "(2,12,'2024-01-15','Orba',2,12),"
            "(2,1,'2024-02-01','Převoz 20 km',0,3)");
    run(db, "INSERT INTO PROVED (ZARID,UKONID,PROVEDENO,POZNAMKA) VALUES "
            "(1,1,'2024-02-01',NULL),(1,2,'2024-03-01','Bez závad')");
}

TField field(const QString &name, TField::Type type)
{
    TField f;
    f.name = name;
    f.type = type;
    return f;
}

} // namespace

class TestTables : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The component on its own.
    void loadsTypedValuesAndSortsTiesByRecid();
    void filterRoutineDecidesPerRow();
    void refreshKeepsTheCurrentRowAndReloadsOnlyAfterWrites();
    void postAndDeleteKeepTheRowsWhatTheDatabaseHolds();
    void deletesKeepEveryDevicesRows();
    void valuesOfEverySizeSurviveLoadsAndWrites();

    // The data module's tables.
    void openedTablesShowTheFirstDevice();
    void textFilter_data();
    void textFilter();
    void deviceFilterSwitchesFilteringOnAndOff();
    void withoutDevicesTheDetailTablesAreEmpty();
    void changeOfDeviceRefreshesEveryDetailTableOnce();
    void calculatedAndLookupTexts();
    void editingAppliesDefaultsAndTriggers();
    void cancelAndRequiredFields();
    void refusedWriteSaysWhyInCzech();
    void textsAreStoredAndShownAsTyped();
    void positionsArePairedAndCounted();
    void updateResultEvaluatesEveryWorkOfTheDevice();
    void updateResultCleansUpAfterAnError();
    void recalcStatesOverAllRecordsOfTheDevice();
    void anotherProgramsCommitsShowAtTheNextRefresh();
    void runningStatesCountTheRecordsInTheDatabase();
    void evaluationFlagsCountTheRowsInTheDatabase();
    void absurdAmountsGiveUnknownStates();

private:
    std::unique_ptr<Tdm> start(bool withFleet = true);

    std::unique_ptr<ScratchDir> m_home;
    std::unique_ptr<TestDataStore> m_store;
    QStringList m_progress;
};

void TestTables::init()
{
    m_home = std::make_unique<ScratchDir>();
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_store = std::make_unique<TestDataStore>();
    m_progress.clear();
    CoreUi::setProgress([this](const QString &text) { m_progress << text; });
}

void TestTables::cleanup()
{
    CoreUi::setProgress(nullptr);
    dm = nullptr;
}

std::unique_ptr<Tdm> TestTables::start(bool withFleet)
{
    auto data = std::make_unique<Tdm>();
    dm = data.get();
    m_store->create(*data);
    // As the main window does: performed maintenance re-evaluates the works.
    WorkFlags::followPerformedMaintenance(*data);
    if (!data->tZarizeni->isOpen())
        qFatal("the tables did not open");
    if (withFleet) {
        fillFleet(data->db);
        data->dbBeforeDisconnect();
        data->openTables();
    }
    return data;
}

// ---------------------------------------------------------------- the component

void TestTables::loadsTypedValuesAndSortsTiesByRecid()
{
    // Values the file's loose column types hold and the server's refuse.
    FILE_EDITION_ONLY();
    TestDb db;
    run(db.db(), "INSERT INTO ZARIZENI (RECID,NAZEV) VALUES (1,'A')");
    // Ties on the date, a NULL date and an unreadable one.
    run(db.db(), "INSERT INTO PROVED (RECID,ZARID,UKONID,PROVEDENO,POZNAMKA) VALUES "
                 "(5,1,1,'2024-05-01','pátá'),(2,1,1,'2024-05-01',NULL),(9,1,1,NULL,''),"
                 "(3,1,1,'2024-06-01',x'c5a06b6f6461'),(7,1,1,'2024-05-01',NULL),(4,1,1,'bad',NULL)");
    TTable t(db.db(), QStringLiteral("PROVED"));
    t.addField(field("RECID", TField::Type::Integer));
    t.addField(field("ZARID", TField::Type::Integer));
    t.addField(field("PROVEDENO", TField::Type::Date));
    t.addField(field("POZNAMKA", TField::Type::Blob));
    t.setSortKeys({{QStringLiteral("PROVEDENO"), true}});
    t.open();

    // Descending dates, ties by RECID, no date last.
    QCOMPARE(shown(&t), (Ids{3, 2, 5, 7, 4, 9}));
    QCOMPARE(t.recNo(), 1);
    QCOMPARE(t.value("PROVEDENO"), QVariant(QDate(2024, 6, 1)));
    QCOMPARE(t.value("POZNAMKA").toString(), QStringLiteral("Škoda")); // bytes read as UTF-8
    QVERIFY(t.locate(4));
    QVERIFY(t.value("PROVEDENO").isNull());
    QVERIFY(t.locate(9));
    QVERIFY(!t.value("POZNAMKA").isNull());
    QCOMPARE(t.value("POZNAMKA").toString(), QString());
    QVERIFY(t.locate(2));
    QVERIFY(t.value("POZNAMKA").isNull());

    // Ascending: the reverse, because RECID breaks every tie the same way.
    t.setSortKeys({{QStringLiteral("PROVEDENO"), false}});
    QCOMPARE(shown(&t), (Ids{4, 9, 2, 5, 7, 3}));
    QCOMPARE(t.recid(), 2); // the current row stays
}

void TestTables::filterRoutineDecidesPerRow()
{
    TestDb db;
    for (int i = 1; i <= 6; ++i)
        run(db.db(), "INSERT INTO NAZVYUK (NAZEV) VALUES (?)", {QStringLiteral("úkon %1").arg(i)});
    TTable t(db.db(), QStringLiteral("NAZVYUK"));
    t.addField(field("RECID", TField::Type::Integer));
    t.addField(field("NAZEV", TField::Type::String));
    int asked = 0;
    t.setFilterRoutine([&asked](TTable &, const TRecord &r) {
        ++asked;
        return r.value(QStringLiteral("RECID")).toLongLong() % 2 == 0;
    });
    t.open();
    QCOMPARE(t.recordCount(), 6); // filtering is off until switched on
    QCOMPARE(asked, 0);
    t.setFiltered(true);
    QCOMPARE(asked, 6);
    QCOMPARE(shown(&t), (Ids{2, 4, 6}));
    t.setFilterRoutine([](TTable &, const TRecord &) { return false; });
    t.refilter();
    QVERIFY(t.isEmpty());
    QCOMPARE(t.recNo(), 0);
    QVERIFY(t.eof());
}

void TestTables::refreshKeepsTheCurrentRowAndReloadsOnlyAfterWrites()
{
    TestDb db;
    run(db.db(), "INSERT INTO NAZVYUK (NAZEV) VALUES ('A'),('B'),('C')");
    run(db.db(), "INSERT INTO ZARIZENI (NAZEV) VALUES ('X')");
    TTable names(db.db(), QStringLiteral("NAZVYUK"));
    names.addField(field("RECID", TField::Type::Integer));
    names.addField(field("NAZEV", TField::Type::String));
    names.setSortKeys({{QStringLiteral("NAZEV"), false}});
    TTable works(db.db(), QStringLiteral("UKONY"));
    works.addField(field("RECID", TField::Type::Integer));
    works.addField(field("ZARID", TField::Type::Integer));
    works.addField(field("UKONN", TField::Type::Integer));
    names.open();
    works.open();
    int scrolls = 0;
    names.afterScroll = [&scrolls](TTable &) { ++scrolls; };

    QVERIFY(names.locate(2));
    scrolls = 0;
    names.refresh();
    QCOMPARE(names.recid(), 2);
    QCOMPARE(scrolls, 1);
    QCOMPARE(names.loadCount(), 1); // nothing written: no reload

    // A write to another table by a table component: no reload needed.
    works.append();
    works.setValue("ZARID", 1);
    works.setValue("UKONN", 1);
    works.post();
    names.refresh();
    QCOMPARE(names.loadCount(), 1);

    // A write that went past the components is read, and a current row that
    // is gone gives the first row.
    run(db.db(), "DELETE FROM NAZVYUK WHERE RECID=2");
    run(db.db(), "INSERT INTO NAZVYUK (NAZEV) VALUES ('0')");
    names.refresh();
    QCOMPARE(names.loadCount(), 2);
    QCOMPARE(shown(&names), (Ids{4, 1, 3}));
    QCOMPARE(names.recNo(), 1);

    // A write of one table with trigger writes into others: all reload.
    TTable devices(db.db(), QStringLiteral("ZARIZENI"));
    devices.addField(field("RECID", TField::Type::Integer));
    devices.addField(field("NAZEV", TField::Type::String));
    devices.open();
    devices.append();
    devices.setValue("NAZEV", "X");
    devices.post(); // ADDPORADI changes the new row as well
    const int before = works.loadCount();
    works.refresh();
    QCOMPARE(works.loadCount(), before + 1);
}

// Posts and deletes change the rows in memory without a reload; what the
// detail table shows must stay what the database holds for the device.
void TestTables::postAndDeleteKeepTheRowsWhatTheDatabaseHolds()
{
    auto data = start();
    TTable *t = data->tProvoz;
    const auto expected = [&](qint64 device) {
        return column(data->db, "SELECT RECID FROM PROVOZ WHERE ZARID=? ORDER BY DATUM DESC, RECID DESC", {device});
    };
    QCOMPARE(shown(t), expected(1));
    const int loads = t->loadCount();

    // A new record dated between two others.
    t->append();
    t->setValue("ZARID", 1);
    t->setValue("DATUM", QDate(2024, 2, 20));
    t->setValue("JEDNOTKA", 1);
    t->setValue("HODNOTA", 10.0);
    t->post();
    const qint64 added = t->recid();
    QCOMPARE(shown(t), expected(1));
    QCOMPARE(t->value("PRIZNAK").toLongLong(), 0); // the column's default

    // Moved to another device and to another date.
    QVERIFY(t->locate(1));
    t->edit();
    t->setValue("ZARID", 2);
    t->setValue("DATUM", QDate(2023, 12, 31));
    t->post();
    QCOMPARE(shown(t), expected(1));
    QVERIFY(data->tZarizeni->locate(2));
    QCOMPARE(shown(t), expected(2));
    QVERIFY(shown(t).contains(1));

    QVERIFY(t->locate(1));
    t->deleteRecord();
    QCOMPARE(shown(t), expected(2));
    QVERIFY(data->tZarizeni->locate(1));
    QCOMPARE(shown(t), expected(1));
    QVERIFY(shown(t).contains(added));
    QCOMPARE(t->loadCount(), loads);
}

// A row taken out of memory moves the rows after it: every device's rows,
// found through the index by device, stay what the database holds, whether
// the row was the first, one in the middle or the last in memory, and a
// record added afterwards joins its device's rows.
void TestTables::deletesKeepEveryDevicesRows()
{
    auto data = start();
    TTable *t = data->tProvoz;
    const int loads = t->loadCount();
    const auto everyDevice = [&](const std::function<Ids(qint64)> &rowsOf) {
        Ids all;
        for (const qint64 device : {1, 2, 3}) {
            data->tZarizeni->locate(device);
            all << -device << rowsOf(device);
        }
        return all;
    };
    const auto inMemory = [&](qint64) { return shown(t); };
    const auto inDatabase = [&](qint64 device) {
        return column(data->db, "SELECT RECID FROM PROVOZ WHERE ZARID=? ORDER BY DATUM DESC, RECID DESC", {device});
    };
    QCOMPARE(everyDevice(inMemory), everyDevice(inDatabase));
    for (const qint64 recid : {3, 1, 5}) {
        QVERIFY(
            data->tZarizeni->locate(scalar(data->db, "SELECT ZARID FROM PROVOZ WHERE RECID=?", {recid}).toLongLong()));
        QVERIFY(t->locate(recid));
        t->deleteRecord();
        QCOMPARE(everyDevice(inMemory), everyDevice(inDatabase));
    }
    // A new sort of the rows left (a date written) leaves the deleted ones out.
    t->writeColumn("DATUM", {{2, QDate(2023, 1, 1)}});
    QCOMPARE(everyDevice(inMemory), everyDevice(inDatabase));
    // The new record takes the number of the last one deleted.
    QVERIFY(data->tZarizeni->locate(2));
    t->append();
    t->setValue("ZARID", 2);
    t->setValue("DATUM", QDate(2024, 1, 20));
    t->setValue("JEDNOTKA", 2);
    t->setValue("HODNOTA", 4.0);
    t->post();
    QCOMPARE(everyDevice(inMemory), everyDevice(inDatabase));
    QVERIFY(data->tZarizeni->locate(2));
    QCOMPARE(shown(t).size(), 2);
    QCOMPARE(t->loadCount(), loads);
}

// Whole numbers of every size, NULLs, texts in and out of ASCII (also bytes
// that are no valid UTF-8), and values of another storage class read as the
// database gives them; written values
// that need wider cells than the column had keep every other row's values.
void TestTables::valuesOfEverySizeSurviveLoadsAndWrites()
{
    // Values the file's loose column types hold and the server's refuse.
    FILE_EDITION_ONLY();
    TestDb db;
    run(db.db(), "INSERT INTO ZARIZENI (RECID,NAZEV) VALUES (1,'A')");
    run(db.db(),
        "INSERT INTO PROVOZ (RECID,ZARID,PRIZNAK,DATUM,POPIS,HODNOTA,TXT) VALUES "
        "(1,1,0,'2024-01-01','Jízdy',1.5,NULL),(2,1,-128,'2024-01-02','',-0.25,'ascii'),"
        "(3,1,127,NULL,NULL,NULL,x'c5a06b6f6461'),(4,1,NULL,'2024-01-04 08:00','x',3,''),"
        "(5,1,'12',20240105,'Řidič č. 2',2.5,'Žluť'),(6,1,12.7,'2024-13-01',42,'7',NULL),"
        "(7,1,1,'2024-01-07',CAST(x'4aff6bc3' AS TEXT),1,CAST(x'eda080f4908080c0af' AS TEXT)),"
        "(8,1,1e20,'2024-01-08','x',1,NULL),"
        "(9,1,1,'2024-01-09',printf('%.300c','d'),1,'Jízdy'),(10,1,1,'2024-01-10',printf('%.300c','d'),1,'x')");
    // Enough rows repeating a few texts for the columns to keep each text once.
    run(db.db(), "WITH RECURSIVE n(x) AS (SELECT 11 UNION ALL SELECT x + 1 FROM n WHERE x < 60) "
                 "INSERT INTO PROVOZ (RECID,ZARID,DATUM,POPIS,HODNOTA,TXT) "
                 "SELECT x,1,'2024-02-01',CASE x % 3 WHEN 0 THEN 'Jízdy' WHEN 1 THEN 'x' ELSE '' END,1,"
                 "CASE WHEN x % 5 = 0 THEN 'Žluť' END FROM n");
    TTable t(db.db(), QStringLiteral("PROVOZ"));
    for (const char *name : {"RECID", "ZARID", "PRIZNAK"})
        t.addField(field(name, TField::Type::Integer));
    t.addField(field("DATUM", TField::Type::Date));
    t.addField(field("POPIS", TField::Type::String));
    t.addField(field("HODNOTA", TField::Type::Float));
    t.addField(field("TXT", TField::Type::Blob));
    t.open();

    // What the component must hold: the values as Qt's driver reads them.
    auto check = [&](const char *when) {
        QSqlQuery q(db.db());
        QVERIFY(q.exec("SELECT RECID,ZARID,PRIZNAK,DATUM,POPIS,HODNOTA,TXT FROM PROVOZ ORDER BY RECID"));
        int rows = 0;
        while (q.next()) {
            ++rows;
            QVERIFY2(t.locate(q.value(0).toLongLong()), when);
            for (int c = 1; c < 7; ++c) {
                const TField &f = t.fields().at(c);
                const QVariant stored = q.value(c);
                QVariant expected;
                if (!stored.isNull()) {
                    switch (f.type) {
                    case TField::Type::Integer: {
                        constexpr qint64 unreadable = std::numeric_limits<qint64>::min();
                        const qint64 n = Formats::wholeNumber(stored, unreadable);
                        expected = n == unreadable ? QVariant() : QVariant(n);
                        break;
                    }
                    case TField::Type::Float:
                        expected = stored.toDouble();
                        break;
                    case TField::Type::Date: {
                        const QDate d = Formats::storedDate(stored);
                        expected = d.isValid() ? QVariant(d) : QVariant();
                        break;
                    }
                    default:
                        expected = stored.typeId() == QMetaType::QByteArray ? QString::fromUtf8(stored.toByteArray())
                                                                            : stored.toString();
                    }
                }
                const QVariant actual = t.value(c);
                QVERIFY2(actual.isNull() == expected.isNull() && (actual.isNull() || actual == expected),
                         qPrintable(QStringLiteral("%1: row %2 %3: %4 / %5")
                                        .arg(QLatin1String(when), q.value(0).toString(), f.name, actual.toString(),
                                             expected.toString())));
            }
        }
        QCOMPARE(t.recordCount(), rows);
    };
    check("loaded");
    // Rows that read the same text keep their own when one of them changes.
    for (const qint64 shared : {8, 9}) {
        QVERIFY(t.locate(shared));
        t.edit();
        t.setValue("POPIS", QStringLiteral("jiný text"));
        t.setValue("TXT", QStringLiteral("Jízdy 2"));
        t.post();
        check("after a shared text was changed");
    }
    QVERIFY(t.locate(6));
    QCOMPARE(t.value("PRIZNAK").toLongLong(), 13); // 12.7, rounded as the stored real converts

    // Ever wider numbers written into the rows.
    const qint64 wide[] = {128, -32769, 2147483647, -2147483647 - 1, 9007199254740993LL};
    qint64 row = 1;
    for (const qint64 value : wide) {
        QVERIFY(t.locate(row++));
        t.edit();
        t.setValue("PRIZNAK", value);
        t.setValue("ZARID", 1);
        t.post();
        QCOMPARE(t.value("PRIZNAK").toLongLong(), value);
        check("after a wider value");
    }
    t.append();
    t.setValue("ZARID", 1);
    t.setValue("POPIS", QStringLiteral("Nový řádek"));
    t.post();
    check("after an insert");
    QVERIFY(t.locate(3));
    t.deleteRecord();
    check("after a delete");
    t.refresh();
    t.close();
    t.open();
    check("reloaded");
}

// ---------------------------------------------------------------- the data module's tables

void TestTables::openedTablesShowTheFirstDevice()
{
    auto data = start();
    // Devices by designation; the detail tables of the first of them.
    QCOMPARE(shown(data->tZarizeni), (Ids{1, 3, 2}));
    QCOMPARE(data->tZarizeni->recid(), 1);
    QCOMPARE(shown(data->tUkony), (Ids{1, 2, 3})); // by catalogue number
    QCOMPARE(shown(data->tProvoz), (Ids{1, 3, 2})); // newest first
    QCOMPARE(shown(data->tProved), (Ids{2, 1})); // newest first
    QCOMPARE(shown(data->tNazvyUk), (Ids{2, 3, 1})); // by name
    QVERIFY(!data->tDoc->isOpen());
}

void TestTables::textFilter_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("device");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<Ids>("expected");

    // The unit's text is searched, not its code; any case; Czech letters.
    QTest::newRow("km by unit") << "PROVOZ" << qint64(1) << "km" << Ids{1, 2};
    QTest::newRow("km in a description") << "PROVOZ" << qint64(2) << "KM" << Ids{5};
    QTest::newRow("accented lower case") << "PROVOZ" << qint64(1) << "jízdy" << Ids{1, 2};
    QTest::newRow("accented upper case") << "PROVOZ" << qint64(1) << "BŘEZEN" << Ids{1};
    QTest::newRow("Ú") << "PROVOZ" << qint64(1) << "ÚNOR" << Ids{3};
    // PRIZNAK is searched as a work kind in every table.
    QTest::newRow("state 1 reads as periodic") << "PROVOZ" << qint64(2) << "periodicky" << Ids{5};
    QTest::newRow("periodic work") << "UKONY" << qint64(1) << "periodicky" << Ids{1};
    QTest::newRow("one-off work") << "UKONY" << qint64(1) << "JEDNORÁZOVĚ" << Ids{2};
    QTest::newRow("catalogue name") << "UKONY" << qint64(1) << "brzd" << Ids{2};
    QTest::newRow("interval") << "UKONY" << qint64(1) << "5000" << Ids{1};
    QTest::newRow("calculated text not searched") << "UKONY" << qint64(1) << "5000 km" << Ids{};
    QTest::newRow("other device only") << "UKONY" << qint64(2) << "periodicky" << Ids{4};
    QTest::newRow("work name") << "PROVED" << qint64(1) << "OLEJE" << Ids{1};
    QTest::newRow("note") << "PROVED" << qint64(1) << "závad" << Ids{2};
    QTest::newRow("device name") << "ZARIZENI" << qint64(1) << "škoda" << Ids{1};
    QTest::newRow("designation") << "ZARIZENI" << qint64(1) << "vč" << Ids{2};
    QTest::newRow("hidden order number") << "ZARIZENI" << qint64(1) << "periodicky" << Ids{};
}

void TestTables::textFilter()
{
    QFETCH(QString, table);
    QFETCH(qint64, device);
    QFETCH(QString, filter);
    QFETCH(Ids, expected);

    auto data = start();
    QVERIFY(data->tZarizeni->locate(device));
    TTable *t = nullptr;
    if (table == "PROVOZ") {
        data->setProvozFilter(filter);
        t = data->tProvoz;
    } else if (table == "UKONY") {
        data->setUkonyFilter(filter);
        t = data->tUkony;
    } else if (table == "PROVED") {
        data->setProvedFilter(filter);
        t = data->tProved;
    } else {
        data->setZarFilter(filter);
        t = data->tZarizeni;
    }
    QCOMPARE(shown(t), expected);

    // Cleared: every row again (of the current device, for the detail tables).
    data->clearFilters();
    QVERIFY(data->provozFilter.isEmpty() && data->ukonyFilter.isEmpty() && data->provedFilter.isEmpty()
            && data->zarFilter.isEmpty());
    const QString where = table == "ZARIZENI" ? QString() : " WHERE ZARID=" + QString::number(data->tZarizeni->recid());
    QCOMPARE(t->recordCount(), scalar(data->db, "SELECT COUNT(*) FROM " + table + where).toInt());
}

void TestTables::deviceFilterSwitchesFilteringOnAndOff()
{
    auto data = start();
    QVERIFY(data->tZarizeni->isFiltered()); // on, with an empty filter, after opening
    data->setZarFilter("zetor");
    QCOMPARE(shown(data->tZarizeni), (Ids{2}));
    QVERIFY(data->tZarizeni->isFiltered());
    QCOMPARE(shown(data->tUkony), (Ids{4})); // the detail tables followed
    data->setZarFilter(QString());
    QVERIFY(!data->tZarizeni->isFiltered());
    QCOMPARE(shown(data->tZarizeni), (Ids{1, 3, 2}));
    QCOMPARE(data->tZarizeni->recid(), 2);
    // The detail tables stay filtered: they carry the device restriction.
    data->setProvozFilter(QString("x"));
    data->setProvozFilter(QString());
    QVERIFY(data->tProvoz->isFiltered());
}

void TestTables::withoutDevicesTheDetailTablesAreEmpty()
{
    auto data = start(false);
    // Rows that belong to no device, with ZARID 0 (foreign keys are only
    // enforced in the run that created the database).
    if (!m_store->onServer())
        run(data->db, "PRAGMA foreign_keys=OFF");
    run(data->db, "INSERT INTO UKONY (ZARID,UKONN) VALUES (0,1)");
    run(data->db, "INSERT INTO PROVOZ (ZARID,DATUM) VALUES (0,'2024-01-01')");
    run(data->db, "INSERT INTO PROVED (ZARID,UKONID) VALUES (0,1)");
    data->dbBeforeDisconnect();
    data->openTables();
    QVERIFY(data->tZarizeni->isEmpty());
    QVERIFY(data->tUkony->isEmpty());
    QVERIFY(data->tProvoz->isEmpty());
    QVERIFY(data->tProved->isEmpty());
    data->setProvozFilter("2024");
    QVERIFY(data->tProvoz->isEmpty());
}

void TestTables::changeOfDeviceRefreshesEveryDetailTableOnce()
{
    auto data = start();
    int notified = 0;
    data->mainWindowActivate = [&notified] { ++notified; };
    TTableModel ukony(data->tUkony), proved(data->tProved), provoz(data->tProvoz);
    QSignalSpy ukonyReset(&ukony, &QAbstractItemModel::modelReset);
    QSignalSpy provedReset(&proved, &QAbstractItemModel::modelReset);
    QSignalSpy provozReset(&provoz, &QAbstractItemModel::modelReset);

    data->tZarizeni->next(); // device 3: nothing
    QCOMPARE(data->tZarizeni->recid(), 3);
    QVERIFY(data->tUkony->isEmpty() && data->tProvoz->isEmpty() && data->tProved->isEmpty());
    QCOMPARE(ukony.rowCount(), 0);
    data->tZarizeni->next(); // device 2
    QCOMPARE(shown(data->tUkony), (Ids{4}));
    QCOMPARE(shown(data->tProvoz), (Ids{5, 4}));
    QVERIFY(data->tProved->isEmpty());
    QCOMPARE(provoz.rowCount(), 2);
    QCOMPARE(ukonyReset.count(), 2);
    QCOMPARE(provedReset.count(), 2);
    QCOMPARE(provozReset.count(), 2);
    QVERIFY(notified >= 2);

    // A new prescribed work becomes current: performed maintenance follows it.
    QVERIFY(data->tZarizeni->locate(1));
    provedReset.clear();
    data->tUkony->next();
    QCOMPARE(provedReset.count(), 1);
}

void TestTables::calculatedAndLookupTexts()
{
    auto data = start();
    TTable *u = data->tUkony;
    QVERIFY(u->locate(1));
    QCOMPARE(u->value("CUKONI").toString(), QStringLiteral("Periodicky"));
    QCOMPARE(u->value("CUKONN").toString(), QStringLiteral("5000 km"));
    QCOMPARE(u->value("LUKONN").toString(), QStringLiteral("Výměna oleje"));
    QCOMPARE(u->displayText("JEDNOTKA"), QStringLiteral("km"));
    QCOMPARE(u->displayText("HODNOTA"), QStringLiteral("5 000,0"));
    QVERIFY(u->locate(2));
    QCOMPARE(u->value("CUKONI").toString(), QStringLiteral("Jednorázově"));
    QCOMPARE(u->value("CUKONN").toString(), QStringLiteral("30 dnů"));
    QVERIFY(u->locate(3));
    QCOMPARE(u->value("CUKONI").toString(), QStringLiteral("Termín"));
    QCOMPARE(u->value("CUKONN").toString(), QStringLiteral("01.01.2025 - 30.06.2025"));

    // While editing, the derived texts follow the values being edited.
    u->edit();
    u->setValue("UKONN", 2);
    u->setValue("PRIZNAK", 1);
    u->setValue("JEDNOTKA", 2);
    u->setValue("HODNOTA", 12.5);
    QCOMPARE(u->value("LUKONN").toString(), QStringLiteral("Kontrola brzd"));
    QCOMPARE(u->value("CUKONN").toString(), QStringLiteral("12,5 hod"));
    u->cancel();
    QCOMPARE(u->value("LUKONN").toString(), QStringLiteral("STK"));

    // A unit code 0: empty where the field is shown, "?" from unitText.
    QVERIFY(data->tZarizeni->locate(2));
    QVERIFY(data->tProvoz->locate(5));
    QCOMPARE(data->tProvoz->displayText("JEDNOTKA"), QString());
    QCOMPARE(data->unitText(0), QStringLiteral("?"));
    QCOMPARE(data->unitText(-1), QStringLiteral("?"));
    QCOMPARE(data->unitText(4), QStringLiteral("?"));
    QCOMPARE(Tdm::workKindText(4), QString());

    // Performed maintenance shows its work's name; unknown numbers give "".
    QVERIFY(data->tZarizeni->locate(1));
    QVERIFY(data->tProved->locate(2));
    QCOMPARE(data->tProved->value("UKON").toString(), QStringLiteral("Kontrola brzd"));
    QCOMPARE(data->workName(99), QString());
    QCOMPARE(data->catalogueName(99), QString());
    QCOMPARE(data->catalogueName(3), QStringLiteral("STK"));
    QCOMPARE(data->tNazvyUk->recid(), 3); // the look-up moved the catalogue
    QVERIFY(!data->q.isActive());
    QCOMPARE(data->workIdsOfDevice(1), (QList<qint64>{1, 2, 3}));
    QCOMPARE(data->workIdsOfDevice(3), QList<qint64>());
}

void TestTables::editingAppliesDefaultsAndTriggers()
{
    auto data = start();
    // A second Škoda with the same designation: order number 2 and a copy of
    // the first one's periodic and one-off work, shown as soon as it is posted.
    TTable *z = data->tZarizeni;
    z->append();
    z->setValue("NAZEV", "Škoda Octavia");
    z->setValue("OZNACENI", "1A2 3456");
    z->setValue("POCATEKP", QDate(2024, 1, 1));
    z->post();
    const qint64 device = z->recid();
    QCOMPARE(device, 4);
    QCOMPARE(z->value("PRIZNAK").toLongLong(), 2);
    QCOMPARE(data->deviceTitle(), QStringLiteral("Škoda Octavia 1A2 3456  (2)"));
    QCOMPARE(data->tUkony->recordCount(), 2);
    QCOMPARE(data->tUkony->value("ZARID").toLongLong(), device);
    QVERIFY(data->tUkony->value("AKTIVNI").toBool()); // the column's default 'Y'

    // A new prescribed work without kind or flag: the defaults, shown at once.
    TTable *u = data->tUkony;
    u->append();
    u->setValue("ZARID", device);
    u->setValue("UKONN", 3);
    u->post();
    QCOMPARE(u->recordCount(), 3);
    QCOMPARE(u->value("PRIZNAK").toLongLong(), 0);
    QCOMPARE(u->value("AKTIVNI"), QVariant(true));
    QCOMPARE(scalar(data->db, "SELECT AKTIVNI FROM UKONY WHERE RECID=?", {u->recid()}).toString(), QStringLiteral("Y"));

    // Deleting the device takes its dependent rows (trigger) and the next
    // device becomes current.
    QVERIFY(z->locate(device));
    z->deleteRecord();
    QCOMPARE(scalar(data->db, "SELECT COUNT(*) FROM UKONY WHERE ZARID=?", {device}).toInt(), 0);
    QCOMPARE(shown(z), (Ids{1, 3, 2}));
    QCOMPARE(z->recNo(), 2);
    data->tZarizeni->refresh(); // the cascade shows the current device's work
    QCOMPARE(shown(data->tUkony),
             column(data->db, "SELECT RECID FROM UKONY WHERE ZARID=? ORDER BY UKONN, RECID", {z->recid()}));
}

void TestTables::cancelAndRequiredFields()
{
    auto data = start();
    TTable *u = data->tUkony;
    QVERIFY(u->locate(1));
    u->edit();
    u->setValue("HODNOTA", 1.0);
    QVERIFY_THROWS_EXCEPTION(AppError, u->append()); // not while editing
    u->cancel();
    QCOMPARE(u->state(), TTable::State::Browse);
    QCOMPARE(u->value("HODNOTA").toDouble(), 5000.0);
    QCOMPARE(scalar(data->db, "SELECT HODNOTA FROM UKONY WHERE RECID=1").toDouble(), 5000.0);

    u->edit();
    u->setValue("UKONN", QVariant());
    QVERIFY_THROWS_EXCEPTION(AppError, u->post());
    QCOMPARE(u->state(), TTable::State::Edit); // still editing, nothing written
    u->cancel();
    QCOMPARE(scalar(data->db, "SELECT UKONN FROM UKONY WHERE RECID=1").toInt(), 1);
}

void TestTables::refusedWriteSaysWhyInCzech()
{
    auto data = start();
    TTable *z = data->tZarizeni;
    QSqlQuery q(data->db);
    const bool server = m_store->onServer();
    QVERIFY(q.exec(server ? "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY" : "PRAGMA query_only = ON"));
    z->append();
    z->setValue("NAZEV", "Traktor");
    z->setValue("OZNACENI", "T9");
    try {
        z->post();
        QFAIL("posted into a read-only database");
    } catch (const AppError &e) {
        // The user reads Czech; the database's own words follow as the detail.
        QVERIFY2(e.message().startsWith(QStringLiteral("Do databáze nelze zapisovat")), qPrintable(e.message()));
        if (server) {
            QVERIFY2(e.message().contains(QStringLiteral("\r\nPodrobnosti: ")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("cannot execute INSERT in a read-only transaction")),
                     qPrintable(e.message()));
        } else {
            QVERIFY2(e.message().contains(QStringLiteral("\r\nPodrobnosti: attempt to write a readonly database")),
                     qPrintable(e.message()));
        }
    }
    QCOMPARE(z->state(), TTable::State::Insert); // what was typed stays
    z->cancel();
    QVERIFY(q.exec(server ? "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE" : "PRAGMA query_only = OFF"));
}

void TestTables::textsAreStoredAndShownAsTyped()
{
    auto data = start();
    const QString name = QStringLiteral("O'Brien \"X\"; DROP TABLE ZARIZENI; --");
    const QString note = QStringLiteral("'); DELETE FROM PROVOZ WHERE ('1'='1");
    TTable *z = data->tZarizeni;
    z->append();
    z->setValue("NAZEV", name);
    z->setValue("OZNACENI", "SELECT * FROM UKONY");
    z->setValue("TXT", note);
    z->post();
    const qint64 id = z->recid();
    QCOMPARE(scalar(data->db, "SELECT NAZEV FROM ZARIZENI WHERE RECID=?", {id}).toString(), name);
    QCOMPARE(scalar(data->db, "SELECT TXT FROM ZARIZENI WHERE RECID=?", {id}).toString(), note);
    QCOMPARE(z->displayText("NAZEV"), name);
    QCOMPARE(z->displayText("OZNACENI"), QStringLiteral("SELECT * FROM UKONY"));
    QCOMPARE(data->countSchemaObjects(), 21);
    QCOMPARE(scalar(data->db, "SELECT COUNT(*) FROM PROVOZ").toInt(), 5);

    data->setZarFilter("o'brien \"x\";");
    QCOMPARE(shown(z), (Ids{id}));
}

void TestTables::positionsArePairedAndCounted()
{
    auto data = start();
    QVERIFY(data->tZarizeni->locate(1));
    QVERIFY(data->tUkony->locate(2));
    QVERIFY(data->tProvoz->locate(3));
    TTableModel devices(data->tZarizeni);
    QSignalSpy reset(&devices, &QAbstractItemModel::modelReset);

    data->savePositions();
    data->savePositions();
    QCOMPARE(data->savedZarId, 1);
    QCOMPARE(data->savedUkonId, 2);
    QCOMPARE(data->savedProvozId, 3);
    QCOMPARE(data->savedProvedId, 2);
    // Moving and changing while remembered: the views are not told.
    data->tZarizeni->locate(2);
    data->setZarFilter("a");
    QVERIFY(data->tZarizeni->controlsDisabled());
    data->restorePositions();
    QVERIFY(data->tZarizeni->controlsDisabled()); // one save is still open
    QCOMPARE(reset.count(), 0);
    data->restorePositions();
    QVERIFY(!data->tZarizeni->controlsDisabled());
    QVERIFY(!data->tProvoz->controlsDisabled());
    QCOMPARE(reset.count(), 1); // told once, at the last restore
    QCOMPARE(data->tZarizeni->recid(), 1);
    QCOMPARE(data->tUkony->recid(), 2);
    QCOMPARE(data->tProvoz->recid(), 3);

    // A remembered row that has gone: the table stays where it is.
    data->savePositions();
    data->tProvoz->deleteRecord();
    const qint64 now = data->tProvoz->recid();
    data->restorePositions();
    QCOMPARE(data->tProvoz->recid(), now);
}

void TestTables::updateResultEvaluatesEveryWorkOfTheDevice()
{
    auto data = start();
    auto flags = [&] {
        return column(data->db, "SELECT CASE AKTIVNI WHEN 'Y' THEN 1 ELSE 0 END FROM UKONY ORDER BY RECID");
    };
    // Wrong flags everywhere: the periodic work of device 1 and of device 2.
    run(data->db, "UPDATE UKONY SET AKTIVNI='N' WHERE RECID IN (1,4)");
    data->tZarizeni->refresh();
    QVERIFY(data->tUkony->locate(1));

    // Performing the periodic work re-evaluates all of the device's work:
    // the one-off work performed earlier becomes fulfilled as well.
    TTable *p = data->tProved;
    p->append();
    p->setValue("ZARID", 1);
    p->setValue("UKONID", 1);
    p->setValue("PROVEDENO", QDate(2024, 4, 1));
    p->post();
    QCOMPARE(flags(), (Ids{1, 0, 1, 0})); // device 2 untouched
    QCOMPARE(m_progress, (QStringList{QStringLiteral("Probíhá výpočet..."), QString()}));
    QCOMPARE(p->value("PROVEDENO"), QVariant(QDate(2024, 4, 1))); // back on the new row
    QVERIFY(!p->controlsDisabled());
    // The prescribed-work table shows the new flags.
    QVERIFY(data->tUkony->locate(2));
    QCOMPARE(data->tUkony->value("AKTIVNI"), QVariant(false));

    // Deleting the one-off work's performance makes it due again.
    QVERIFY(p->locate(2));
    m_progress.clear();
    p->deleteRecord();
    QCOMPARE(flags(), (Ids{1, 1, 1, 0}));
    QCOMPARE(m_progress.last(), QString());
}

void TestTables::updateResultCleansUpAfterAnError()
{
    auto data = start();
    run(data->db, "DROP VIEW WUKONDET"); // the engine cannot read the work
    if (m_store->onServer()) // where it reads the works from their table
        run(data->db, "ALTER TABLE UKONY RENAME COLUMN NASLED TO NASLED_GONE");
    TTable *p = data->tProved;
    QVERIFY(p->locate(1));
    QVERIFY_THROWS_EXCEPTION(AppError, p->deleteRecord());
    QCOMPARE(m_progress.last(), QString());
    for (TTable *t : {data->tZarizeni, data->tUkony, data->tProved, data->tProvoz})
        QVERIFY(!t->controlsDisabled());
    QCOMPARE(data->tZarizeni->recid(), 1);
    QVERIFY(!data->q.isActive());
}

void TestTables::recalcStatesOverAllRecordsOfTheDevice()
{
    auto data = start();
    // The grid shows one record only; all of them are recomputed.
    data->setProvozFilter("leden");
    QCOMPARE(shown(data->tProvoz), (Ids{2}));
    const qint64 before = TTable::totalChanges(data->db);

    // 1000 + 100.4 (10 Jan) = 1100, + 50.5 (10 Mar, halves to even) = 1150;
    // the hours between them count from 0 (7.5 -> 8).
    QCOMPARE(data->recalcStates(), 1150);
    QCOMPARE(column(data->db, "SELECT PRIZNAK FROM PROVOZ ORDER BY RECID"), (Ids{1150, 1100, 8, 12, 1}));
    // Record 2 was already right: only the two wrong ones were written.
    QCOMPARE(TTable::totalChanges(data->db) - before, 2);
    QCOMPARE(m_progress, (QStringList{QStringLiteral("Přepočet km/hod..."), QString()}));
    QCOMPARE(shown(data->tProvoz), (Ids{2}));
    QCOMPARE(data->tProvoz->recid(), 2);
    data->setProvozFilter(QString());
    QCOMPARE(data->tProvoz->value("PRIZNAK").toLongLong(), 1100);
    QVERIFY(data->tProvoz->locate(1));
    QCOMPARE(data->tProvoz->value("PRIZNAK").toLongLong(), 1150);
    QVERIFY(!data->tProvoz->controlsDisabled());

    // A device without a start state counts km from 0; unit 0 is left alone.
    QVERIFY(data->tZarizeni->locate(2));
    QCOMPARE(data->recalcStates(), 0);
    QCOMPARE(column(data->db, "SELECT PRIZNAK FROM PROVOZ WHERE ZARID=2 ORDER BY RECID"), (Ids{12, 1}));
}

// A second connection to the program's database, as another program has:
// to the file at `path`, or to the server database of `store`.
class OtherProgram
{
public:
    OtherProgram(const TestDataStore &store, const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(store.onServer() ? "QPSQL" : "QSQLITE", "other");
        db.setDatabaseName(path);
        if (!(store.onServer() ? TestStore::openOnServer(db, store.connInfo()) : db.open()))
            qFatal("cannot open the database a second time");
    }
    ~OtherProgram() { QSqlDatabase::removeDatabase("other"); }
    QSqlDatabase db() const { return QSqlDatabase::database("other"); }
};

void TestTables::anotherProgramsCommitsShowAtTheNextRefresh()
{
    auto data = start();
    OtherProgram other(*m_store, data->db.databaseName());
    QCOMPARE(data->tZarizeni->recordCount(), 3);
    QCOMPARE(data->tZarizeni->recid(), 1);
    QCOMPARE(shown(data->tProvoz), (Ids{1, 3, 2}));

    run(other.db(), "INSERT INTO ZARIZENI (RECID,NAZEV,OZNACENI) VALUES (9,'Jeřáb','J1')");
    run(other.db(), "DELETE FROM PROVOZ WHERE RECID=2");
    run(other.db(), "UPDATE PROVOZ SET POPIS='Jízdy březen a duben' WHERE RECID=1");
    const int loads = data->tZarizeni->loadCount();
    data->tZarizeni->refresh();
    QCOMPARE(data->tZarizeni->recordCount(), 4);
    QCOMPARE(data->tZarizeni->loadCount(), loads + 1);
    // The detail tables follow the device's refresh.
    QCOMPARE(shown(data->tProvoz), (Ids{1, 3}));
    QCOMPARE(data->tProvoz->value("POPIS").toString(), QString("Jízdy březen a duben"));

    // Nothing new: no reload.
    data->tZarizeni->refresh();
    QCOMPARE(data->tZarizeni->loadCount(), loads + 1);
    // Committed elsewhere after our own write: still seen.
    data->tZarizeni->edit();
    data->tZarizeni->setValue("POPIS", "upraveno");
    data->tZarizeni->post();
    run(other.db(), "UPDATE ZARIZENI SET NAZEV='Avia D' WHERE RECID=3");
    data->tZarizeni->refresh();
    QVERIFY(data->tZarizeni->locate(3));
    QCOMPARE(data->tZarizeni->value("NAZEV").toString(), QString("Avia D"));
}

void TestTables::runningStatesCountTheRecordsInTheDatabase()
{
    auto data = start();
    run(data->db, "INSERT INTO PROVOZ (RECID,ZARID,PRIZNAK,DATUM,POPIS,JEDNOTKA,HODNOTA) "
                  "VALUES (6,1,0,'2024-04-10','Jízdy duben',1,200)");
    data->tProvoz->refresh();
    QCOMPARE(data->recalcStates(), 1350);
    QCOMPARE(column(data->db, "SELECT PRIZNAK FROM PROVOZ WHERE ZARID=1 ORDER BY RECID"), (Ids{1150, 1100, 8, 1350}));

    // Another program deletes the January record (100 km) ...
    OtherProgram other(*m_store, data->db.databaseName());
    run(other.db(), "DELETE FROM PROVOZ WHERE RECID=2");
    // ... and the user deletes the March record, which recomputes the states.
    QVERIFY(data->tProvoz->locate(1));
    data->tProvoz->deleteRecord();
    QCOMPARE(data->recalcStates(), 1200);
    QCOMPARE(column(data->db, "SELECT PRIZNAK FROM PROVOZ WHERE ZARID=1 ORDER BY RECID"), (Ids{8, 1200}));
    QCOMPARE(shown(data->tProvoz), (Ids{6, 3}));
    QVERIFY(data->tProvoz->locate(6));
    QCOMPARE(data->tProvoz->value("PRIZNAK").toLongLong(), 1200);

    // The start state changed elsewhere counts too.
    run(other.db(), "UPDATE ZARIZENI SET POCATEKK=5000 WHERE RECID=1");
    QCOMPARE(data->recalcStates(), 5200);
    QCOMPARE(column(data->db, "SELECT PRIZNAK FROM PROVOZ WHERE ZARID=1 ORDER BY RECID"), (Ids{8, 5200}));

    // A backup taken now holds every record, whatever the connection watches.
    ScratchDir files;
    QVERIFY(data->backupTo(files.filePath("zaloha.svs")));
    QVERIFY(!databaseContent(files.filePath("zaloha.svs")).isEmpty());
    if (!m_store->onServer())
        QCOMPARE(databaseContent(files.filePath("zaloha.svs")), databaseContent(data->db.databaseName()));
}

void TestTables::evaluationFlagsCountTheRowsInTheDatabase()
{
    auto data = start();
    // The one-off work 2 was performed on 1 March: it is fulfilled.
    WorkFlags::updateResult(*data);
    QCOMPARE(scalar(data->db, "SELECT AKTIVNI FROM UKONY WHERE RECID=2").toString(), QString("N"));

    // Another program deletes that performance; the next evaluation, after
    // the user deletes the other one, sees the work open again.
    OtherProgram other(*m_store, data->db.databaseName());
    run(other.db(), "DELETE FROM PROVED WHERE UKONID=2");
    QVERIFY(data->tUkony->locate(1));
    QCOMPARE(shown(data->tProved).size(), 1);
    data->tProved->deleteRecord();
    QCOMPARE(scalar(data->db, "SELECT AKTIVNI FROM UKONY WHERE RECID=2").toString(), QString("Y"));
    QVERIFY(data->tUkony->locate(2));
    QCOMPARE(data->tUkony->value("AKTIVNI").toBool(), true);
}

void TestTables::absurdAmountsGiveUnknownStates()
{
    // Values the file's loose column types hold and the server's refuse.
    FILE_EDITION_ONLY();
    // Written by another program: amounts and a start no state can hold.
    auto data = start();
    run(data->db, "INSERT INTO ZARIZENI (RECID,NAZEV,OZNACENI,POCATEKK) VALUES (30,'Bagr','B1',10),"
                  "(31,'Bagr','B2',1e20)");
    run(data->db, "INSERT INTO PROVOZ (RECID,ZARID,DATUM,JEDNOTKA,HODNOTA,PRIZNAK) VALUES "
                  "(301,30,'2026-01-01',1,100,0),(302,30,'2026-02-01',1,1e20,0),(303,30,'2026-03-01',1,5,0),"
                  "(304,30,'2026-02-01',2,9e999,0),(305,30,'2026-03-01',2,3,0),(306,30,'2026-03-02',3,-9e999,0),"
                  "(311,31,'2026-01-01',1,100,0),(312,31,'2026-01-02',2,4,0)");
    data->tZarizeni->refresh();
    const QString states = "SELECT COALESCE(PRIZNAK,-1) FROM PROVOZ WHERE ZARID=%1 ORDER BY RECID";

    QVERIFY(data->tZarizeni->locate(30));
    QCOMPARE(data->recalcStates(), 0); // the km state is unknown at the end
    // km: 110, then unknown; hours and days: unknown from the infinite amount.
    QCOMPARE(column(data->db, states.arg(30)), (Ids{110, -1, -1, -1, -1, -1}));
    // Shown as empty, not as a number made up by an undefined conversion.
    QVERIFY(data->tProvoz->locate(302));
    QCOMPARE(data->tProvoz->displayText("PRIZNAK"), QString());

    QVERIFY(data->tZarizeni->locate(31));
    data->recalcStates();
    QCOMPARE(column(data->db, states.arg(31)), (Ids{-1, 4}));
    QCOMPARE(data->tZarizeni->displayText("POCATEKK"), QString());
}

QTEST_GUILESS_MAIN(TestTables)
#include "tst_tables.moc"
