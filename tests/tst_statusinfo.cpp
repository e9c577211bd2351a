// What the main window's status bar reminds of: the due and approaching
// prescribed works of all devices, and a backup that is too old.

#include "data/backupreminder.h"
#include "data/inifile.h"
#include "evaluation/duecounter.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QDate today(2026, 12, 16);

// One device started on 1 January 2026 (349 days before today) with a
// periodic work counted in days for each result code, and a performed
// one-off work that is fulfilled and counts for nothing.
struct Fleet
{
    explicit Fleet(TestDb &testDb) : db(testDb)
    {
        first = device("A1");
        work(first, 1, 1000); // 35 %: nothing due
        approaching = work(first, 1, 400); // 87 %
        work(first, 1, 300); // 116 %: due
        work(first, 1, 100); // 349 %: far overdue
        oneOff = work(first, 2, 30);
        db.exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (?, ?, '2026-06-01')", {first, oneOff});
    }
    int device(const QString &mark)
    {
        return int(
            db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Bagr', ?, '2026-01-01')", {mark}));
    }
    // Each work its own name: a performance counts for every work of its name.
    int work(int zarId, int kind, double limit)
    {
        const int name = int(db.insert("INSERT INTO NAZVYUK (NAZEV) VALUES (?)", {QString("Práce %1").arg(++names)}));
        return int(db.insert("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (?, ?, ?, 3, ?)",
                             {zarId, kind, name, limit}));
    }
    TestDb &db;
    int names = 0, first = 0, approaching = 0, oneOff = 0;
};

} // namespace

class TestStatusInfo : public QObject
{
    Q_OBJECT

private slots:
    void countsOneWorkPerCode_data();
    void countsOneWorkPerCode();
    void countsInSlicesOnTheEventLoop();
    void recountFollowsNewAndDeletedDevices();
    void nearestForecast();
    void nearestForecastWithinTenYears();
    void recordNumbersBeyond32Bits();
    void backupReminder_data();
    void backupReminder();
    void backupDateIsKeptInTheSettings();
};

void TestStatusInfo::countsOneWorkPerCode_data()
{
    QTest::addColumn<int>("slice");
    QTest::newRow("all at once") << 100;
    QTest::newRow("device by device") << 1;
}

void TestStatusInfo::countsOneWorkPerCode()
{
    QFETCH(int, slice);
    TestDb db;
    Fleet fleet(db);
    fleet.device("A2"); // a device without work counts for nothing
    TDueCounter counter(db.db());
    counter.setToday(today);
    counter.setSliceSize(slice);
    counter.countAllNow();
    QVERIFY(counter.isReady());
    QCOMPARE(counter.total().due, 2);
    QCOMPARE(counter.total().approaching, 1);
    // The engine's flags are written, as the evaluation writes them.
    QCOMPARE(db.scalar("SELECT AKTIVNI FROM UKONY WHERE RECID=?", {fleet.oneOff}).toString(), QString("N"));
    QVERIFY(counter.flagsChanged());
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM UKONY WHERE AKTIVNI='Y'").toInt(), 4);
}

void TestStatusInfo::countsInSlicesOnTheEventLoop()
{
    TestDb db;
    Fleet fleet(db);
    for (int i = 0; i < 5; ++i)
        fleet.work(fleet.device(QString("B%1").arg(i)), 1, 100);
    TDueCounter counter(db.db());
    counter.setToday(today);
    counter.setSliceSize(2);
    QSignalSpy changed(&counter, &TDueCounter::countsChanged);
    counter.start();
    QVERIFY(!counter.isReady()); // nothing counted before the event loop turns
    QTRY_VERIFY(counter.isReady());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(counter.total().due, 2 + 5);
}

void TestStatusInfo::recountFollowsNewAndDeletedDevices()
{
    TestDb db;
    Fleet fleet(db);
    TDueCounter counter(db.db());
    counter.setToday(today);
    counter.countAllNow();
    QSignalSpy changed(&counter, &TDueCounter::countsChanged);

    // A new device with an overdue work.
    const int second = fleet.device("C1");
    fleet.work(second, 1, 200);
    counter.recountDevice(second);
    QCOMPARE(counter.total().due, 3);
    QCOMPARE(changed.count(), 1);

    // The approaching work is performed: it starts again from that day.
    db.exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (?, ?, '2026-12-01')",
            {fleet.first, fleet.approaching});
    counter.recountDevice(fleet.first);
    QCOMPARE(counter.total().approaching, 0);
    QCOMPARE(changed.count(), 2);

    // The first device is deleted (its works go with it): only the second counts.
    db.exec("DELETE FROM ZARIZENI WHERE RECID=?", {fleet.first});
    counter.recountDevice(second);
    QCOMPARE(counter.total().due, 1);
    QCOMPARE(changed.count(), 3);
    counter.recountDevice(second); // nothing changed, nothing told
    QCOMPARE(changed.count(), 3);

    // An import's devices, counted again together.
    const int third = fleet.device("C2");
    fleet.work(third, 1, 200);
    const int fourth = fleet.device("C3");
    fleet.work(fourth, 1, 1000);
    fleet.work(fourth, 1, 200);
    counter.recountDevices({third, fourth, 999});
    QCOMPARE(counter.total().due, 3);
    QCOMPARE(changed.count(), 4);
}

// The earliest forecast of km and hour work among all devices, for the
// field's tool tip; days and deadlines have none.
void TestStatusInfo::nearestForecast()
{
    TestDb db;
    Fleet fleet(db); // work counted in days only
    auto kmWork = [&](int zarId, int unit, double limit) {
        const int id = fleet.work(zarId, 1, limit);
        db.exec("UPDATE UKONY SET JEDNOTKA=? WHERE RECID=?", {unit, id});
        return id;
    };
    auto record = [&](int zarId, int offset, int unit, double amount) {
        db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?, ?, ?, ?)",
                {zarId, today.addDays(offset).toString(Qt::ISODate), unit, amount});
    };
    TDueCounter counter(db.db());
    counter.setToday(today);
    counter.countAllNow();
    QCOMPARE(counter.nearest(), TDueCounter::Nearest{});

    // 10 km a day on both: X1 has 700 km left, X2 100 km on two works.
    const int x1 = fleet.device("X1");
    kmWork(x1, 1, 1000);
    record(x1, -29, 1, 300);
    const int x2 = fleet.device("X2");
    kmWork(x2, 1, 500);
    const int tied = kmWork(x2, 1, 400);
    kmWork(x2, 1, 400);
    record(x2, -29, 1, 300);
    counter.countAllNow();
    QCOMPARE(counter.nearest(), (TDueCounter::Nearest{today.addDays(10), tied, 2}));
    QVERIFY(counter.workText(tied).startsWith(QString("Práce %1 – Bagr X2").arg(fleet.names - 1)));

    // Hours over their limit on a new device: due today.
    QSignalSpy changed(&counter, &TDueCounter::countsChanged);
    const int x3 = fleet.device("X3");
    const int over = kmWork(x3, 2, 50);
    record(x3, -300, 2, 80);
    counter.recountDevice(x3);
    QCOMPARE(counter.nearest(), (TDueCounter::Nearest{today, over, 1}));
    QCOMPARE(changed.count(), 1); // the counts of due work changed too

    // Started only yesterday: 50 hours left at 80 hours in 301 days, in
    // 188 days; X2's works are the nearest again, and that is told.
    db.exec("UPDATE ZARIZENI SET POCATEKP=? WHERE RECID=?", {today.addDays(-1).toString(Qt::ISODate), x3});
    counter.recountDevice(x3);
    QCOMPARE(counter.nearest(), (TDueCounter::Nearest{today.addDays(10), tied, 2}));
    QCOMPARE(changed.count(), 2);

    db.exec("DELETE FROM ZARIZENI WHERE RECID=?", {x2});
    counter.recountDevice(x1);
    QCOMPARE(counter.nearest().date, today.addDays(70));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(counter.workText(tied), QString());
}

// A forecast beyond ten years is none: it never becomes the nearest.
void TestStatusInfo::nearestForecastWithinTenYears()
{
    TestDb db;
    const qint64 name = db.insert("INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej')");
    auto device = [&](const QString &mark, double limit, double driven) {
        const qint64 id =
            db.insert("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Bagr', ?, '2020-01-01')", {mark});
        const qint64 work = db.insert(
            "INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (?, 1, ?, 1, ?)", {id, name, limit});
        db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?, ?, 1, ?)",
                {id, today.addDays(-364).toString(Qt::ISODate), driven});
        return work;
    };
    // 365 km a year: 10 000 km left take some 27 years.
    device("H1", 10365, 365);
    TDueCounter counter(db.db());
    counter.setToday(today);
    counter.countAllNow();
    QCOMPARE(counter.nearest(), TDueCounter::Nearest{});
    // 3 000 km left: in 3 000 days.
    const qint64 near = device("H2", 3365, 365);
    counter.countAllNow();
    QCOMPARE(counter.nearest(), (TDueCounter::Nearest{today.addDays(3000), near, 1}));
}

// Devices and works numbered beyond 32 bits are counted as themselves.
void TestStatusInfo::recordNumbersBeyond32Bits()
{
    TestDb db;
    const qint64 bigDevice = (qint64(1) << 32) + 1;
    const qint64 dueWork = (qint64(1) << 32) + 9;
    const qint64 nearWork = (qint64(1) << 31) + 3;
    db.exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI, POCATEKP) VALUES (1, 'Bagr', 'A1', '2026-01-01'), "
            "(?, 'Bagr', 'B2', '2026-01-01')",
            {bigDevice});
    const qint64 days = db.insert("INSERT INTO NAZVYUK (NAZEV) VALUES ('Mazání')");
    const qint64 km = db.insert("INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej')");
    // Work 9 of device 1 has nothing due; 2^32 + 9 is far overdue (349 of
    // 100 days); 2^31 + 3 approaches with 80 of 100 km, 20 left at 80 km in
    // 30 days: in 7 days.
    db.exec("INSERT INTO UKONY (RECID, ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (9, 1, 1, ?, 3, 1000), "
            "(?, ?, 1, ?, 3, 100), (?, ?, 1, ?, 1, 100)",
            {days, dueWork, bigDevice, days, nearWork, bigDevice, km});
    db.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?, ?, 1, 80)",
            {bigDevice, today.addDays(-10).toString(Qt::ISODate)});
    TDueCounter counter(db.db());
    counter.setToday(today);
    counter.countAllNow();
    QCOMPARE(counter.total(), (TDueCounter::Counts{1, 1}));
    QCOMPARE(counter.nearest(), (TDueCounter::Nearest{today.addDays(7), nearWork, 1}));
    QVERIFY(counter.workText(nearWork).startsWith("Olej – Bagr B2"));
    counter.recountDevice(bigDevice);
    QCOMPARE(counter.total(), (TDueCounter::Counts{1, 1}));
    QCOMPARE(counter.nearest(), (TDueCounter::Nearest{today.addDays(7), nearWork, 1}));
}

void TestStatusInfo::backupReminder_data()
{
    QTest::addColumn<QDate>("last");
    QTest::addColumn<int>("maxAge");
    QTest::addColumn<bool>("hasDevices");
    QTest::addColumn<bool>("overdue");
    QTest::newRow("30 days: not yet") << today.addDays(-30) << 30 << true << false;
    QTest::newRow("31 days") << today.addDays(-31) << 30 << true << true;
    QTest::newRow("today") << today << 30 << true << false;
    QTest::newRow("never, with devices") << QDate() << 30 << true << true;
    QTest::newRow("never, empty database") << QDate() << 30 << false << false;
    QTest::newRow("switched off") << today.addDays(-400) << 0 << true << false;
    QTest::newRow("switched off, never") << QDate() << 0 << true << false;
    QTest::newRow("negative setting") << today.addDays(-400) << -5 << true << false;
    QTest::newRow("one day") << today.addDays(-2) << 1 << true << true;
    QTest::newRow("date in the future: as never") << today.addDays(10) << 30 << true << true;
    QTest::newRow("tomorrow, empty database") << today.addDays(1) << 30 << false << false;
}

void TestStatusInfo::backupReminder()
{
    QFETCH(QDate, last);
    QFETCH(int, maxAge);
    QFETCH(bool, hasDevices);
    QTEST(BackupAge::isOverdue(last, today, maxAge, hasDevices), "overdue");
}

void TestStatusInfo::backupDateIsKeptInTheSettings()
{
    ScratchDir dir;
    const QString path = dir.filePath("servisy.ini");
    {
        TIniFile ini(path);
        QVERIFY(!BackupAge::lastBackup(ini).isValid());
        QCOMPARE(BackupAge::maxAgeDays(ini), 30);
        BackupAge::recordBackup(ini, today);
        ini.writeString("zaloha", "MaxDnu", "garbage");
    }
    TIniFile again(path);
    QCOMPARE(BackupAge::lastBackup(again), today);
    QCOMPARE(BackupAge::maxAgeDays(again), 30); // a bad setting keeps the default
}

QTEST_GUILESS_MAIN(TestStatusInfo)
#include "tst_statusinfo.moc"
