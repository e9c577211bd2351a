// The evaluation engine: last performance, usage, result codes, the active
// flag, and the batch that must give what one evaluation at a time gives.

#include "data/apperror.h"
#include "data/formats.h"
#include "data/serverhandle.h"
#include "evaluation/engine.h"
#include "evaluation/forecast.h"
#include "testdb.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>

namespace {

// Every evaluation below calls setToday with this date, so day offsets and expected results do not
// depend on the real calendar.
const QDate today(2024, 6, 15);

// Turns an offset from the fixed today into the engine's stored date text; for example, day(-10)
// gives the stored form of 2024-06-05.
QVariant day(int offset)
{
    return Formats::toStoredDate(today.addDays(offset));
}

// Whether the test database is on a server, whose columns hold only values
// of their type and whose SQL differs from SQLite's here and there.
bool onServer(const TestDb &db)
{
    return isServerConnection(db.db());
}

// The record numbers of the works with the flag 'N', ascending, separated by commas.
QString inactiveWorks(const TestDb &db)
{
    // The server's string_agg orders the numbers itself. Over no rows, both aggregates yield NULL,
    // which reads back as an empty string.
    return db
        .scalar(onServer(db) ? QStringLiteral("SELECT string_agg(RECID::text, ',' ORDER BY RECID) FROM UKONY "
                                              "WHERE AKTIVNI='N'")
                             : QStringLiteral("SELECT group_concat(RECID) FROM UKONY WHERE AKTIVNI='N'"))
        .toString();
}

// A day offset as a table cell: an invalid QVariant stands for NULL.
QVariant dayOrNull(const QVariant &offset)
{
    // A typed null string QVariant binds as SQL NULL, so the column stays empty instead of getting
    // a date.
    return offset.isValid() ? day(offset.toInt()) : QVariant(QMetaType(QMetaType::QString));
}

// Builds small fixtures on a test database.
class Fixture
{
public:
    // Keeps only a reference, so the TestDb must outlive the fixture.
    explicit Fixture(TestDb &db) : m_db(db) { }

    // Adds a catalogue name and returns its new record number, narrowed to int.
    int name(const QString &text)
    {
        return int(m_db.insert(QStringLiteral("INSERT INTO NAZVYUK (NAZEV) VALUES (?)"), {text}));
    }
    // Every device gets its own designation, so no prescribed work is copied.
    int device(const QVariant &start)
    {
        // The counter is per fixture and rises before use, so the first designation is OZ-1.
        return int(m_db.insert(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES (?, ?, ?)"),
                               {QStringLiteral("Tatra 815"), QStringLiteral("OZ-%1").arg(++m_devices), start}));
    }
    // Columns in order: kind PRIZNAK, catalogue name UKONN, unit JEDNOTKA, limit HODNOTA, expiry
    // NASLED, term start NASLED2. Invalid QVariants bind as NULL. AKTIVNI is left to the table;
    // tests that care set it with setFlag.
    int work(int zarId, int kind, int nameId, int unit, const QVariant &limit, const QVariant &expiry = QVariant(),
             const QVariant &termStart = QVariant())
    {
        return int(m_db.insert(QStringLiteral("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, "
                                              "NASLED, NASLED2) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                               {zarId, kind, nameId, unit, limit, expiry, termStart}));
    }
    // Nothing here checks that workId belongs to zarId, so a performance can name another device's
    // work.
    void performed(int zarId, int workId, const QVariant &date)
    {
        m_db.insert(QStringLiteral("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (?, ?, ?)"),
                    {zarId, workId, date});
    }
    // One operation record: on a date, an amount in a unit, for a device.
    void record(int zarId, const QVariant &date, int unit, const QVariant &amount)
    {
        m_db.insert(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?, ?, ?, ?)"),
                    {zarId, date, unit, amount});
    }
    // Reads AKTIVNI back as text, so tests can see the flag that evaluation wrote.
    QString flag(int workId) const
    {
        return m_db.scalar(QStringLiteral("SELECT AKTIVNI FROM UKONY WHERE RECID=?"), {workId}).toString();
    }
    void setFlag(int workId, const QString &value)
    {
        m_db.exec(QStringLiteral("UPDATE UKONY SET AKTIVNI=? WHERE RECID=?"), {value, workId});
    }

private:
    TestDb &m_db;
    // Numbers designations only; it is not a record number.
    int m_devices = 0;
};

// One evaluation's results, compared bit for bit.
struct Result
{
    // 64 bits wide, so record numbers beyond 32 bits survive the copy.
    qint64 id = 0;
    bool noPerformance = false;
    bool done = false;
    double remaining = 0;
    double used = 0;
    QDate lastDate;
    quint16 code = 0;
    QDate forecast;

    // Takes a snapshot of the engine's public result fields. Later evaluations overwrite them, and
    // the snapshot lets runs by different paths be compared afterwards.
    static Result of(const TVyhodnot &e)
    {
        return {e.workId, e.noPerformance, e.done, e.remaining, e.used, e.lastDate, e.resultCode, e.forecast};
    }
    // Doubles are compared by bit pattern. So 0.0 and -0.0 differ, and sums of huge amounts added
    // in a different order show up as a mismatch that == on doubles could hide.
    bool operator==(const Result &o) const
    {
        return id == o.id && noPerformance == o.noPerformance && done == o.done
               && std::bit_cast<quint64>(remaining) == std::bit_cast<quint64>(o.remaining)
               && std::bit_cast<quint64>(used) == std::bit_cast<quint64>(o.used) && lastDate == o.lastDate
               && code == o.code && forecast == o.forecast;
    }
    // 17 significant digits print any two different doubles differently. The text goes into
    // QVERIFY2 failure messages.
    QByteArray text() const
    {
        return QStringLiteral("work %1: noPerformance %2 done %3 remaining %4 used %5 last %6 code %7 forecast %8")
            .arg(id)
            .arg(noPerformance)
            .arg(done)
            .arg(remaining, 0, 'g', 17)
            .arg(used, 0, 'g', 17)
            .arg(lastDate.toString(Qt::ISODate))
            .arg(code)
            .arg(forecast.toString(Qt::ISODate))
            .toUtf8();
    }
};

} // namespace

// Each slot with a _data companion runs once per row that companion adds, with a fresh TestDb
// where it creates one.
class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void storedDateToDate_data();
    void storedDateToDate();

    void usageWork_data();
    void usageWork();
    void usageCountsOnlyMatchingRecords();
    void dayWork_data();
    void dayWork();
    void deadlineWork_data();
    void deadlineWork();
    void activeFlag();
    void unreadablePerformanceDate();
    void workWithoutRow_data();
    void workWithoutRow();
    void databaseErrorLeavesFlag();

    void batchMatchesSingle_data();
    void batchMatchesSingle();
    void batchTransaction();

    void forecastRules_data();
    void forecastRules();
    void forecastDueDate_data();
    void forecastDueDate();
    void forecastHorizon_data();
    void forecastHorizon();
    void limitReachedDay_data();
    void limitReachedDay();

    void recordNumbersBeyond32Bits_data();
    void recordNumbersBeyond32Bits();
};

// Arithmetic corners that the database cannot reach; the thresholds are
// pinned through whole evaluations below.
void TestEngine::classify_data()
{
    // classify is static and is fed limit and usage directly. The expected code is the int value
    // of its result.
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("used");
    QTest::addColumn<int>("code");

    const double inf = std::numeric_limits<double>::infinity();
    // Usage huge against a tiny positive limit still gives code 5, a code that none of the whole
    // evaluations below produces.
    QTest::newRow("overflow") << 1e-300 << 1e10 << 5;
    QTest::newRow("infinite usage") << 100.0 << inf << 5;
    // A zero limit gives code 0 even for infinite usage, matching the "limit 0" usage row below.
    QTest::newRow("infinite usage, limit 0") << 0.0 << inf << 0;
    QTest::newRow("infinite limit") << inf << 5.0 << 0;
    QTest::newRow("nothing used") << 100.0 << 0.0 << 0;
    // Negative usage counts as nothing used.
    QTest::newRow("negative usage") << 100.0 << -500.0 << 0;
    // 25 of 30 is about 83 %, inside the 75 % band that gives code 1 in usageWork below.
    QTest::newRow("30 days, 25 used") << 30.0 << 25.0 << 1;
}

void TestEngine::classify()
{
    QFETCH(double, limit);
    QFETCH(double, used);
    QFETCH(int, code);
    QCOMPARE(int(TVyhodnot::classify(limit, used)), code);
}

void TestEngine::storedDateToDate_data()
{
    // Only a strict four-digit year, two-digit month and two-digit day at the start are accepted.
    // Every failure maps to 1899-12-30, not to an invalid QDate.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");

    // The date for day 0, which the engine returns for every unreadable text.
    const QDate zero(1899, 12, 30);
    QTest::newRow("plain") << "2024-02-29" << QDate(2024, 2, 29);
    // Characters after the day are ignored, so a time part does no harm.
    QTest::newRow("time ignored") << "2024-01-05 10:30:00" << QDate(2024, 1, 5);
    QTest::newRow("any separators") << "2024/01/05" << QDate(2024, 1, 5);
    QTest::newRow("no such day") << "2023-02-29" << zero;
    QTest::newRow("month 13") << "2024-13-01" << zero;
    QTest::newRow("year 0") << "0000-01-01" << zero;
    QTest::newRow("empty") << "" << zero;
    QTest::newRow("words") << "nonsense!!" << zero;
    // Fields sit at fixed positions, so a one-digit month or a leading blank shifts them and the
    // text is rejected.
    QTest::newRow("short month") << "2024-1-05" << zero;
    QTest::newRow("leading blank") << " 2024-01-05" << zero;
    QTest::newRow("sign") << "+024-01-05" << zero;
    QTest::newRow("dotted") << "05.01.2024" << zero;
}

void TestEngine::storedDateToDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(TVyhodnot::storedDateToDate(text), date);
}

void TestEngine::usageWork_data()
{
    // The columns pin the thresholds through a whole periodic evaluation. Below 75 % of the limit
    // gives 0, 75 % up to 99 % gives 1, 99.5 % up to 199 % gives 3, and 200 % gives 4. remaining
    // is limit minus used; for example, 100 - 199 = -99.
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("amount");
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("remaining");

    QTest::newRow("74 %") << 1 << 100.0 << 74.0 << 0 << 26.0;
    QTest::newRow("75 %") << 1 << 100.0 << 75.0 << 1 << 25.0;
    QTest::newRow("99 %") << 1 << 100.0 << 99.0 << 1 << 1.0;
    QTest::newRow("99.5 %") << 1 << 100.0 << 99.5 << 3 << 0.5;
    QTest::newRow("199 %") << 1 << 100.0 << 199.0 << 3 << -99.0;
    QTest::newRow("200 %") << 1 << 100.0 << 200.0 << 4 << -100.0;
    // A zero or negative limit gives code 0 whatever the usage, while remaining still goes
    // negative: 0 - 50 = -50.
    QTest::newRow("limit 0") << 1 << 0.0 << 50.0 << 0 << -50.0;
    QTest::newRow("negative limit") << 1 << -10.0 << 5.0 << 0 << -15.0;
    // Hours work the same way: 400 of 500 is 80 %, code 1.
    QTest::newRow("hours") << 2 << 500.0 << 400.0 << 1 << 100.0;
    // An unknown unit still reads records of that unit: 10 of 10 is 100 %, code 3.
    QTest::newRow("unknown unit") << 7 << 10.0 << 10.0 << 3 << 0.0;
    // 12345.67 has no exact single-precision value, so used equals the double only if amounts are
    // never narrowed on the way.
    QTest::newRow("amount finer than single precision") << 1 << 20000.0 << 12345.67 << 0 << 7654.33;
}

void TestEngine::usageWork()
{
    QFETCH(int, unit);
    QFETCH(double, limit);
    QFETCH(double, amount);
    QFETCH(int, code);
    QFETCH(double, remaining);

    TestDb db;
    Fixture f(db);
    const int zar = f.device(day(-400));
    const int work = f.work(zar, 1, f.name(QStringLiteral("Výměna oleje")), unit, limit);
    // Starting from 'N' lets the check after evaluation show that the engine itself wrote 'Y'.
    f.setFlag(work, QStringLiteral("N"));
    // The record lies after the performance, so it counts towards usage.
    f.performed(zar, work, day(-10));
    f.record(zar, day(-5), unit, amount);

    // No parent object, and the test's connection for all reads and writes.
    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    e.evaluate(work);
    QCOMPARE(e.workId, work);
    QCOMPARE(e.used, amount);
    QCOMPARE(e.remaining, remaining);
    QCOMPARE(int(e.resultCode), code);
    // With a performance present, the last date is that performance's day, not the device's start.
    QCOMPARE(e.lastDate, today.addDays(-10));
    QVERIFY(!e.noPerformance);
    QVERIFY(!e.done);
    QCOMPARE(f.flag(work), QStringLiteral("Y")); // periodic work is set back to active
    e.evaluateMany({work}); // the batch reads the amounts as exactly
    QCOMPARE(e.used, amount);
    QCOMPARE(e.remaining, remaining);
}

// Which operation records a usage work counts, and from which performance.
void TestEngine::usageCountsOnlyMatchingRecords()
{
    TestDb db;
    Fixture f(db);
    // Two names, two devices and both units on one device, so each record can be matched or
    // rejected for exactly one reason.
    const int oil = f.name(QStringLiteral("Výměna oleje"));
    const int brakes = f.name(QStringLiteral("Kontrola brzd"));
    const QDate start(2020, 1, 1);
    const int zar = f.device(Formats::toStoredDate(start));
    const int other = f.device(day(-400));
    // Two works of the same name on one device, of which only the first gets a performance.
    const int oilKm = f.work(zar, 1, oil, 1, 1000);
    const int oilKm2 = f.work(zar, 1, oil, 1, 1000); // the same name prescribed twice
    const int brakesHours = f.work(zar, 1, brakes, 2, 100);
    const int brakesKm = f.work(zar, 1, brakes, 1, 5000);
    const int otherBrakes = f.work(other, 1, brakes, 1, 5000);

    f.performed(zar, oilKm, day(-30));
    f.performed(other, otherBrakes, day(-2)); // another device's performance
    // Dated before the device's start, so no work counts it.
    f.record(zar, Formats::toStoredDate(start.addDays(-1)), 1, 5); // before the start of operation
    // One day before the last oil change, so oil work excludes it while brake km work, counting
    // from the start, includes it.
    f.record(zar, day(-31), 1, 1000); // the day before the last performance
    f.record(zar, day(-30), 1, 10); // on its day: counts
    f.record(zar, day(-25), 1, 20.5);
    f.record(zar, day(-25), 2, 7); // hours
    f.record(other, day(-29), 1, 500); // another device

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);

    // Oil km usage is 10 on the performance day, which counts inclusively, plus 20.5, giving 30.5.
    // The hours record and the other device's 500 are left out.
    e.evaluate(oilKm);
    QCOMPARE(e.lastDate, today.addDays(-30));
    QVERIFY(!e.noPerformance);
    QCOMPARE(e.used, 30.5);

    // This work has no performance row of its own, yet it gets the same last date and usage.
    e.evaluate(oilKm2); // reset by the performance of the other prescribed work
    QCOMPARE(e.lastDate, today.addDays(-30));
    QVERIFY(!e.noPerformance);
    QCOMPARE(e.used, 30.5);

    // Another device's brake performance does not count. With no performance here, the last date
    // falls back to the device's start and only the 7 hours are summed.
    e.evaluate(brakesHours);
    QVERIFY(e.noPerformance);
    QCOMPARE(e.lastDate, start);
    QCOMPARE(e.used, 7.0);

    // Km from the start on: 1000 + 10 + 20.5 = 1030.5, with the record before the start excluded.
    // Remaining is 5000 - 1030.5 = 3969.5.
    e.evaluate(brakesKm);
    QVERIFY(e.noPerformance);
    QCOMPARE(e.lastDate, start);
    QCOMPARE(e.used, 1030.5);
    QCOMPARE(e.remaining, 5000 - 1030.5);

    // A device without a start of operation and without performances counts
    // every record of the unit, and days since day 0.
    const int bare = f.device(QVariant());
    const int bareKm = f.work(bare, 1, oil, 1, 100);
    const int bareDays = f.work(bare, 1, oil, 3, 30);
    // With no start date, even a 1950 record counts.
    f.record(bare, QStringLiteral("1950-01-01"), 1, 40);
    f.record(bare, day(0), 1, 2);
    e.evaluate(bareKm);
    // No start and no performance give the day-0 date as the last date.
    QCOMPARE(e.lastDate, QDate(1899, 12, 30));
    // 40 + 2 = 42 of a limit of 100 is 42 %, code 0.
    QCOMPARE(e.used, 42.0);
    QCOMPARE(int(e.resultCode), 0);
    // Day work counts days since day 0, far beyond twice 30, so it gets code 4.
    e.evaluate(bareDays);
    QCOMPARE(e.used, double(Formats::dayNumber(today)));
    QCOMPARE(int(e.resultCode), 4);
}

void TestEngine::dayWork_data()
{
    // For day work, used is the number of days between the last performance and today, taken as
    // absolute, so a performance 5 days ahead also gives 5. The limit is rounded half to even
    // before subtracting.
    QTest::addColumn<double>("limit");
    QTest::addColumn<int>("performedAt");
    QTest::addColumn<double>("used");
    QTest::addColumn<double>("remaining");
    QTest::addColumn<int>("code");

    // 10 of 30 gives code 0, 25 of 30 is 83 % and gives 1, and 31 of 30 gives 3.
    QTest::newRow("10 days ago") << 30.0 << -10 << 10.0 << 20.0 << 0;
    QTest::newRow("25 days ago") << 30.0 << -25 << 25.0 << 5.0 << 1;
    QTest::newRow("31 days ago") << 30.0 << -31 << 31.0 << -1.0 << 3;
    QTest::newRow("5 days ahead") << 30.0 << 5 << 5.0 << 25.0 << 0;
    QTest::newRow("today") << 30.0 << 0 << 0.0 << 30.0 << 0;
    // 30.5 rounds to 30 and gives 20 remaining, while 31.5 rounds to 32 and gives 22.
    QTest::newRow("half down to even") << 30.5 << -10 << 10.0 << 20.0 << 0;
    QTest::newRow("half up to even") << 31.5 << -10 << 10.0 << 22.0 << 0;
    // 9.5 rounds to 10, so remaining is 0 and 10 days used give code 3.
    QTest::newRow("minus a half") << 9.5 << -10 << 10.0 << 0.0 << 3;
    // A zero limit gives code 0 and -10 remaining, as for usage work.
    QTest::newRow("limit 0") << 0.0 << -10 << 10.0 << -10.0 << 0;
}

void TestEngine::dayWork()
{
    QFETCH(double, limit);
    QFETCH(int, performedAt);
    QFETCH(double, used);
    QFETCH(double, remaining);
    QFETCH(int, code);

    TestDb db;
    Fixture f(db);
    const int zar = f.device(day(-400));
    const int work = f.work(zar, 1, f.name(QStringLiteral("STK")), 3, limit);
    f.performed(zar, work, day(performedAt));
    // A record in the day unit, which must not change the day count.
    f.record(zar, day(-1), 3, 1000); // day work does not read operation records

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    e.evaluate(work);
    QCOMPARE(e.lastDate, today.addDays(performedAt));
    QCOMPARE(e.used, used);
    QCOMPARE(e.remaining, remaining);
    QCOMPARE(int(e.resultCode), code);
    QVERIFY(!e.done);
}

void TestEngine::deadlineWork_data()
{
    QTest::addColumn<QVariant>("expiry"); // day offsets; invalid = NULL
    QTest::addColumn<QVariant>("termStart");
    QTest::addColumn<QVariant>("performedAt");
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("remaining");
    QTest::addColumn<bool>("done");

    // Deadline work (kind 3) is judged by expiry and term start. A term start 14 or more days
    // ahead gives 0. From 13 days ahead down to today it gives 1. A term start in the past with
    // expiry not yet passed gives 2, and the same holds for expiry today. An expiry in the past
    // gives 3. Remaining is the days left until expiry.
    const QVariant none;
    QTest::newRow("term in 10 days") << QVariant(20) << QVariant(10) << none << 1 << 20.0 << false;
    QTest::newRow("term in 14 days") << QVariant(30) << QVariant(14) << none << 0 << 30.0 << false;
    QTest::newRow("term in 13 days") << QVariant(30) << QVariant(13) << none << 1 << 30.0 << false;
    QTest::newRow("term starts today") << QVariant(30) << QVariant(0) << none << 1 << 30.0 << false;
    QTest::newRow("term started yesterday") << QVariant(20) << QVariant(-1) << none << 2 << 20.0 << false;
    QTest::newRow("expired yesterday") << QVariant(-1) << QVariant(-30) << none << 3 << -1.0 << false;
    QTest::newRow("expires today") << QVariant(0) << QVariant(-10) << none << 2 << 0.0 << false;
    QTest::newRow("expires today, term ahead") << QVariant(0) << QVariant(5) << none << 1 << 0.0 << false;
    // A performance on or after the expiry day fulfils the work: done, code 0, remaining 0.
    QTest::newRow("met on the expiry day") << QVariant(-30) << QVariant(-60) << QVariant(-30) << 0 << 0.0 << true;
    QTest::newRow("met after expiry") << QVariant(-30) << QVariant(-60) << QVariant(-20) << 0 << 0.0 << true;
    QTest::newRow("met ahead of time") << QVariant(10) << QVariant(-5) << QVariant(12) << 0 << 0.0 << true;
    // Performed at -40 with expiry at -30 does not count, so the work stays expired with -30
    // remaining.
    QTest::newRow("performed before expiry") << QVariant(-30) << QVariant(-50) << QVariant(-40) << 3 << -30.0 << false;
    QTest::newRow("no term start") << QVariant(20) << none << none << 2 << 20.0 << false;
    // With no expiry and no performance, the work counts as done.
    QTest::newRow("no expiry") << none << QVariant(5) << none << 0 << 0.0 << true;
}

void TestEngine::deadlineWork()
{
    QFETCH(QVariant, expiry);
    QFETCH(QVariant, termStart);
    QFETCH(QVariant, performedAt);
    QFETCH(int, code);
    QFETCH(double, remaining);
    QFETCH(bool, done);

    TestDb db;
    Fixture f(db);
    const int zar = f.device(day(-400));
    const int work = f.work(zar, 3, f.name(QStringLiteral("Revize hasicího přístroje")), 3, QVariant(),
                            dayOrNull(expiry), dayOrNull(termStart));
    if (performedAt.isValid())
        f.performed(zar, work, day(performedAt.toInt()));

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    e.evaluate(work);
    QCOMPARE(int(e.resultCode), code);
    QCOMPARE(e.remaining, remaining);
    QCOMPARE(e.done, done);
    QCOMPARE(e.noPerformance, !performedAt.isValid());
    // Without a performance, the last date is the device's start, 400 days ago, and used is that
    // distance in days, for example 400.
    const int last = performedAt.isValid() ? performedAt.toInt() : -400;
    QCOMPARE(e.lastDate, today.addDays(last));
    QCOMPARE(e.used, double(std::abs(last)));
    // The flag becomes 'N' exactly when the work is done, and 'Y' otherwise.
    QCOMPARE(f.flag(work), done ? QStringLiteral("N") : QStringLiteral("Y"));
}

// The flag is written on every evaluation; a one-off work is fulfilled by its
// first performance whatever its usage.
void TestEngine::activeFlag()
{
    TestDb db;
    Fixture f(db);
    const int name = f.name(QStringLiteral("Záběh motoru"));
    const int zar = f.device(day(-400));
    // Two one-off works (kind 2) share a name, one in km and one in days. A periodic work and a
    // kind-4 work share the same name too.
    const int oneOff = f.work(zar, 2, name, 1, 1000);
    const int oneOffDays = f.work(zar, 2, name, 3, 30);
    const int periodic = f.work(zar, 1, name, 1, 1000);
    const int unknownKind = f.work(zar, 4, name, 1, 1000);
    f.setFlag(periodic, QStringLiteral("N"));
    f.setFlag(unknownKind, QStringLiteral("N"));

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    // Before any performance, a one-off work is not done and is kept active.
    e.evaluate(oneOff);
    QVERIFY(e.noPerformance);
    QVERIFY(!e.done);
    QCOMPARE(f.flag(oneOff), QStringLiteral("Y"));

    f.performed(zar, oneOff, day(-3));
    // 2500 km after the performance is 250 % of 1000, so code 4, and yet the work is done.
    f.record(zar, day(-2), 1, 2500);
    // The flag is put back to 'Y' between rounds, which shows that every evaluation writes 'N'
    // again.
    for (int round = 0; round < 2; ++round) {
        e.evaluate(oneOff);
        QVERIFY(e.done);
        QCOMPARE(int(e.resultCode), 4);
        QCOMPARE(f.flag(oneOff), QStringLiteral("N"));
        f.setFlag(oneOff, QStringLiteral("Y")); // as the editor leaves it after a save
    }

    // This work has no performance row; the one-off performance of the same name on the device
    // fulfils it.
    e.evaluate(oneOffDays); // same name: already performed
    QVERIFY(e.done);
    QCOMPARE(f.flag(oneOffDays), QStringLiteral("N"));

    // Periodic work over its limit is never done; it keeps code 4 and gets 'Y'.
    e.evaluate(periodic);
    QVERIFY(!e.done);
    QCOMPARE(int(e.resultCode), 4);
    QCOMPARE(f.flag(periodic), QStringLiteral("Y"));

    // An unknown kind is treated as not done and is set active.
    e.evaluate(unknownKind);
    QVERIFY(!e.done);
    QCOMPARE(f.flag(unknownKind), QStringLiteral("Y"));
}

void TestEngine::unreadablePerformanceDate()
{
    // A date text the server's date column refuses.
    FILE_EDITION_ONLY();
    TestDb db;
    if (onServer(db))
        QSKIP("A server's date column holds dates only.");
    Fixture f(db);
    const int zar = f.device(day(-400));
    const int work = f.work(zar, 1, f.name(QStringLiteral("Mazání")), 1, 100);
    // Dotted text is unreadable (see the "dotted" row above). The row still counts as a
    // performance, but its date becomes day 0.
    f.performed(zar, work, QStringLiteral("31.12.2023"));
    f.record(zar, QStringLiteral("1950-01-01"), 1, 60);

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    e.evaluate(work);
    // The last date is day 0, not the device's start 400 days ago, so the 1950 record of 60
    // counts.
    QVERIFY(!e.noPerformance);
    QCOMPARE(e.lastDate, QDate(1899, 12, 30));
    QCOMPARE(e.used, 60.0);
}

void TestEngine::workWithoutRow_data()
{
    // false evaluates a record number that is never inserted. true evaluates a work whose name 77
    // was never put in the catalogue.
    QTest::addColumn<bool>("existing");
    QTest::newRow("no such RECID") << false;
    QTest::newRow("name missing from the catalogue") << true;
}

// A work that the row query does not find evaluates as nulls without an error.
void TestEngine::workWithoutRow()
{
    QFETCH(bool, existing);
    TestDb db;
    Fixture f(db);
    const int zar = f.device(day(-400));
    // 12345 is never inserted in this database.
    const int work = existing ? f.work(zar, 2, 77, 1, 100) : 12345;
    if (existing) {
        f.performed(zar, work, day(-3));
        f.setFlag(work, QStringLiteral("N"));
    }

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    e.evaluate(work);
    QCOMPARE(e.workId, work);
    QVERIFY(e.noPerformance);
    QVERIFY(!e.done);
    QCOMPARE(e.remaining, 0.0);
    QCOMPARE(e.used, 0.0);
    QCOMPARE(e.lastDate, QDate(1899, 12, 30));
    QCOMPARE(int(e.resultCode), 0);
    // The last modifying statement of the evaluation touched one row for an existing work, the
    // flag write, and none otherwise.
    if (!onServer(db)) // SQLite's count of the last statement's rows
        QCOMPARE(db.scalar(QStringLiteral("SELECT changes()")).toInt(), existing ? 1 : 0);
    // The flag is still set back to 'Y' even though the row query found nothing.
    if (existing)
        QCOMPARE(f.flag(work), QStringLiteral("Y"));
}

void TestEngine::databaseErrorLeavesFlag()
{
    TestDb db;
    Fixture f(db);
    const int zar = f.device(day(-400));
    const int work = f.work(zar, 1, f.name(QStringLiteral("Mazání")), 1, 100);
    f.setFlag(work, QStringLiteral("N"));

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    e.evaluate(work); // statements prepared before the table goes
    // The first evaluation wrote 'Y', so 'N' is restored to make an untouched flag visible after
    // the failures.
    f.setFlag(work, QStringLiteral("N"));
    // The server drops the views that read the table along with it.
    db.exec(db.onServer() ? QStringLiteral("DROP TABLE PROVOZ CASCADE") : QStringLiteral("DROP TABLE PROVOZ"));

    // Reading the dropped table raises AppError, and the flag keeps its value.
    QVERIFY_THROWS_EXCEPTION(AppError, e.evaluate(work));
    QCOMPARE(f.flag(work), QStringLiteral("N"));
    // The device batch fails the same way and writes no flag either.
    QVERIFY_THROWS_EXCEPTION(AppError, e.evaluateDevice(zar));
    QCOMPARE(f.flag(work), QStringLiteral("N"));
    QVERIFY(db.db().transaction()); // the batch left no transaction open
    db.db().rollback();
}

void TestEngine::batchMatchesSingle_data()
{
    // Fixed seeds make every generated fleet repeatable when a row fails.
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u})
        QTest::addRow("seed %u", seed) << seed;
}

// A random small fleet with odd values everywhere: evaluating the works one
// by one, all at once and device by device, each with the devices' rows named
// by record number and with whole tables, gives the same results and flags.
void TestEngine::batchMatchesSingle()
{
    QFETCH(quint32, seed);
    QRandomGenerator rnd(seed);
    // pick(n) is uniform in 0 to n-1.
    auto pick = [&](int n) { return int(rnd.bounded(n)); };
    TestDb db;
    // A server's columns hold values of their type only: the odd values
    // there are NULLs, a date with a time is read as its day.
    const bool server = onServer(db);
    // Dates come from a few distinct days, so that records share their date
    // and fall on the day of a performance; now and then they are odd.
    auto randomDate = [&]() -> QVariant {
        // 20 * (pick(10) - 5) spans -100 to +80 in steps of 20, so there are only ten distinct
        // days.
        const QString date = Formats::toStoredDate(today.addDays(20 * (pick(10) - 5)));
        // Out of 16 cases, one is NULL, one is garbage, one is a number, one has a time, and
        // twelve are plain dates.
        switch (pick(16)) {
        case 0:
            return QVariant(QMetaType(QMetaType::QString));
        case 1:
            return server ? QVariant(QMetaType(QMetaType::QString)) : QStringLiteral("nonsense");
        case 2:
            // On SQLite an integer is stored; on a server a plain date goes in instead.
            return server ? QVariant(date) : QVariant(20240101); // a number, not a date text
        case 3:
            return date + QStringLiteral(" 08:00");
        default:
            return date;
        }
    };
    // Huge amounts of both signs make the order of adding show in the sum.
    auto randomAmount = [&]() -> QVariant {
        // Out of 10 cases, one is NULL, one is +1e20, one is -1e20, one is text or NULL, and six
        // are 0 to 999.9.
        switch (pick(10)) {
        case 0:
            return QVariant(QMetaType(QMetaType::Double));
        case 1:
            return 1e20;
        case 2:
            return -1e20;
        case 3:
            return server ? QVariant(QMetaType(QMetaType::Double)) : QVariant(QStringLiteral("abc"));
        default:
            return pick(10000) / 10.0;
        }
    };

    // Rows below name device 0, name 99 and other devices' works, which SQLite would otherwise
    // refuse.
    if (!server)
        db.exec(QStringLiteral("PRAGMA foreign_keys = off"));
    // The whole fleet is written inside one transaction that is committed before any evaluation.
    QVERIFY(db.db().transaction());
    Fixture f(db);
    // Name 0 and device 0 exist in records only, where a work without a row looks.
    db.exec(QStringLiteral("INSERT INTO NAZVYUK (RECID, NAZEV) VALUES (0, 'Nula')"));
    QList<int> names{0};
    for (int i = 0; i < 3; ++i)
        names << f.name(QStringLiteral("Úkon %1").arg(i));
    names << 99; // not in the catalogue

    // Device 0 has no ZARIZENI row, yet it gets works, performances and records.
    QList<int> devices{0};
    // One device in five has no start of operation.
    for (int i = 0; i < 4; ++i)
        devices << f.device(pick(5) == 0 ? QVariant() : randomDate());
    QList<int> works;
    std::map<int, QList<int>> worksOf;
    for (const int zar : devices) {
        for (int i = 0; i < 6; ++i) {
            // Kinds 0 and 4 and units 0 and 5 fall outside the known ones, and one limit in six is
            // NULL.
            const int kind = QList<int>{0, 1, 1, 2, 3, 3, 4}.at(pick(7));
            const int unit = QList<int>{0, 1, 2, 3, 3, 5}.at(pick(6));
            const QVariant limit = pick(6) == 0 ? QVariant() : QVariant(QList<double>{0, 10, 100.5, 1000}.at(pick(4)));
            const int id = f.work(zar, kind, names.at(pick(names.size())), unit, limit, randomDate(), randomDate());
            works << id;
            worksOf[zar] << id;
        }
    }
    for (const int zar : devices) {
        for (int i = 0; i < 6; ++i) // now and then the work of another device
            f.performed(zar, pick(4) == 0 ? works.at(pick(works.size())) : worksOf[zar].at(pick(6)), randomDate());
        for (int i = 0; i < 40; ++i) {
            const int unit = QList<int>{0, 1, 1, 2, 2, 3, 5}.at(pick(7));
            // SQLite only: one record in fifteen stores its date as a blob.
            if (pick(15) == 0 && !server) // a date stored as a blob
                db.exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) "
                                       "VALUES (?, CAST(? AS BLOB), ?, ?)"),
                        {zar, randomDate(), unit, randomAmount()});
            else
                f.record(zar, randomDate(), unit, randomAmount());
        }
    }
    QVERIFY(db.db().commit());
    // Shuffled with the same generator. 4242 and a repeat of the first id are appended, so every
    // path also meets an extra id and a duplicate.
    QList<qint64> ids(works.begin(), works.end());
    std::shuffle(ids.begin(), ids.end(), rnd);
    ids << 4242 << ids.first();

    // Each pass writes flags, so the random starting flags are restored before every pass to make
    // the stored results comparable.
    QStringList flags;
    for (const int id : works) {
        flags << (pick(2) ? QStringLiteral("Y") : QStringLiteral("N"));
        f.setFlag(id, flags.last());
    }
    auto resetFlags = [&] {
        for (int i = 0; i < works.size(); ++i)
            f.setFlag(works.at(i), flags.at(i));
    };
    // Flags in creation order, matched against the pass that served as the reference.
    auto storedFlags = [&] {
        QStringList out;
        for (const int id : works)
            out << f.flag(id);
        return out;
    };

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);

    // Without forecasts: the reference for what forecasting must not change.
    e.setRowAccess(TVyhodnot::RowAccess::WholeTables);
    // Whole tables without forecasting give the baseline.
    QList<Result> plain;
    for (const int id : ids) {
        e.evaluate(id);
        plain << Result::of(e);
    }
    const QStringList plainFlags = storedFlags();
    resetFlags();

    // One by one, the plain statements over whole tables: the reference.
    e.setForecasting(true);
    QList<Result> single;
    // Keyed by work; the duplicate id overwrites its own identical entry.
    std::map<int, Result> byId;
    for (const int id : ids) {
        e.evaluate(id);
        single << Result::of(e);
        byId[id] = single.last();
        // With the forecast cleared, every field must equal the run without forecasting, so
        // forecasting changes nothing else.
        Result withoutForecast = single.last();
        withoutForecast.forecast = QDate();
        QVERIFY2(withoutForecast == plain.at(single.size() - 1), single.last().text());
    }
    const QStringList singleFlags = storedFlags();
    QCOMPARE(singleFlags, plainFlags);

    // One by one again, and all at once, with the devices' rows read by
    // record number and with the tables read whole.
    using Access = TVyhodnot::RowAccess;
    // Every mode must match, and so must every path within it.
    for (const Access access : {Access::Automatic, Access::NamedRows, Access::WholeTables}) {
        e.setRowAccess(access);
        const QByteArray how = access == Access::Automatic   ? "automatic"
                               : access == Access::NamedRows ? "named rows"
                                                             : "whole tables";
        // One by one over whole tables is how the reference itself was made, so it is not run
        // again.
        if (access != Access::WholeTables) {
            resetFlags();
            for (int i = 0; i < ids.size(); ++i) {
                e.evaluate(ids.at(i));
                const Result r = Result::of(e);
                QVERIFY2(r == single.at(i), how + " one by one: " + r.text() + " / reference: " + single.at(i).text());
            }
            QCOMPARE(storedFlags(), singleFlags);
        }

        resetFlags();
        QList<Result> batch;
        // The callback gets the engine after each id, so the batch yields one result per id, the
        // duplicate and 4242 included.
        e.evaluateMany(ids, [&](const TVyhodnot &engine) { batch << Result::of(engine); });
        QCOMPARE(batch.size(), single.size());
        for (int i = 0; i < batch.size(); ++i)
            QVERIFY2(batch.at(i) == single.at(i),
                     how + " batch: " + batch.at(i).text() + " / one by one: " + single.at(i).text());
        QCOMPARE(storedFlags(), singleFlags);

        resetFlags();
        // Every device, device 0 included, evaluated on its own.
        for (const int zar : devices) {
            QList<int> seen;
            e.evaluateDevice(zar, [&](const TVyhodnot &engine) {
                const Result r = Result::of(engine);
                seen << r.id;
                QVERIFY2(r == byId.at(r.id), how + " device: " + r.text() + " / one by one: " + byId.at(r.id).text());
            });
            // A device's batch visits exactly its works, in the order they were created.
            QCOMPARE(seen, worksOf[zar]);
        }
        QCOMPARE(storedFlags(), singleFlags);
    }
}

// The batch writes in its own transaction, or inside the caller's.
void TestEngine::batchTransaction()
{
    TestDb db;
    Fixture f(db);
    const int name = f.name(QStringLiteral("Výměna oleje"));
    const int zar = f.device(day(-400));
    const int periodic = f.work(zar, 1, name, 1, 100);
    const int oneOff = f.work(zar, 2, name, 1, 100);
    f.performed(zar, oneOff, day(-3));
    f.setFlag(periodic, QStringLiteral("N"));

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    // Inside the caller's transaction the batch does not commit, so the rollback undoes both flag
    // writes.
    QVERIFY(db.db().transaction());
    e.evaluateDevice(zar);
    QCOMPARE(f.flag(periodic), QStringLiteral("Y"));
    QCOMPARE(f.flag(oneOff), QStringLiteral("N"));
    QVERIFY(db.db().rollback());
    QCOMPARE(f.flag(periodic), QStringLiteral("N"));
    QCOMPARE(f.flag(oneOff), QStringLiteral("Y"));

    // With no transaction open, the batch opens and commits its own.
    e.evaluateMany({oneOff, periodic});
    QVERIFY(db.db().transaction()); // committed and closed
    QVERIFY(db.db().rollback());
    QCOMPARE(f.flag(periodic), QStringLiteral("Y"));
    QCOMPARE(f.flag(oneOff), QStringLiteral("N"));
}

// The forecast of km and hour work through whole evaluations, one by one and
// in a batch. Records are "day offset:amount" in the work's unit, or
// "day offset:amount:unit"; the last performance is long before them unless given.
void TestEngine::forecastRules_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("limit");
    QTest::addColumn<QString>("records");
    QTest::addColumn<QVariant>("performed"); // day offset, or none
    QTest::addColumn<QVariant>("expected"); // day offset, or no forecast

    const QVariant none;
    // For km and hour work the forecast is remaining divided by a daily rate, with the fraction
    // dropped. The rate is usage over the last 365 days divided by the days since the first
    // record, counted inclusively, capped at 365 and at least 30. There is no forecast at a zero
    // rate, and the forecast is today once over the limit.
    QTest::newRow("no records") << 1 << 1 << 1000.0 << "" << none << none;
    QTest::newRow("records in the other unit only") << 1 << 1 << 1000.0 << "-10:500:2" << none << none;
    QTest::newRow("nothing used lately") << 1 << 1 << 1000.0 << "-400:500" << none << none;
    QTest::newRow("over the limit, no usage lately") << 1 << 1 << 1000.0 << "-400:1500" << none << QVariant(0);
    QTest::newRow("exactly at the limit") << 1 << 2 << 100.0 << "-5:100" << none << QVariant(0);
    QTest::newRow("over the limit") << 2 << 1 << 100.0 << "-5:250" << none << QVariant(0);
    // 365 km in the last 365 days: 1 km a day; a record 365 days ago is out.
    QTest::newRow("a year of records") << 1 << 1 << 5465.0 << "-365:5000;-364:200;-100:165" << none << QVariant(100);
    // Hours follow the same rule: 200 + 165 in the year gives 1 a day, and 465 of 565 leaves 100,
    // so 100 days.
    QTest::newRow("a year, hours") << 1 << 2 << 565.0 << "-700:100;-364:200;-1:165" << none << QVariant(100);
    // First record 99 days ago: 200 km over 100 days.
    QTest::newRow("since the first record") << 1 << 1 << 250.0 << "-99:100;-50:100" << none << QVariant(25);
    // First record 9 days ago: 300 km over at least 30 days, not over 10.
    QTest::newRow("under 30 days") << 1 << 1 << 400.0 << "-9:300" << none << QVariant(10);
    // A record today gives 300 over the minimum 30 days, 10 a day, and 30 left is 3 days.
    QTest::newRow("first record today") << 1 << 1 << 330.0 << "0:300" << none << QVariant(3);
    // Day -29 to today is 30 days: 10 a day, and 700 - 300 = 400 left gives 40.
    QTest::newRow("exactly 30 days") << 1 << 1 << 700.0 << "-29:300" << none << QVariant(40);
    // 3 km a day with 10 km left: the day's fraction is dropped.
    QTest::newRow("fraction of a day") << 1 << 1 << 100.0 << "-29:90" << none << QVariant(3);
    // About 3.3 a day with 0.5 left gives 0 days, so the forecast is today.
    QTest::newRow("less than a day left") << 1 << 1 << 100.0 << "-29:99.5" << none << QVariant(0);
    // Usage counts since the last performance, the rate over the whole window.
    QTest::newRow("after a performance") << 1 << 1 << 100.0 << "-500:100;-200:315;-10:50" << QVariant(-50)
                                         << QVariant(50);
    // The record 5 days ahead adds to usage, 500 with 500 left, but not to the rate of 300 over 30
    // days, so 50 days.
    QTest::newRow("future records do not count") << 1 << 1 << 1000.0 << "-29:300;5:200" << none << QVariant(50);
    // A one-off not yet done is forecast like periodic work: 1 an hour a day with 30 left.
    QTest::newRow("one-off, not yet done") << 2 << 2 << 60.0 << "-29:30" << none << QVariant(30);
    // Once the one-off is done, there is no forecast.
    QTest::newRow("one-off, done") << 2 << 1 << 1000.0 << "-29:300" << QVariant(-20) << none;
    QTest::newRow("limit 0") << 1 << 1 << 0.0 << "-29:300" << none << none;
    QTest::newRow("day work") << 1 << 3 << 100.0 << "-29:300:3" << none << none;
    QTest::newRow("deadline work") << 3 << 1 << 100.0 << "-29:300" << none << none;
}

void TestEngine::forecastRules()
{
    QFETCH(int, kind);
    QFETCH(int, unit);
    QFETCH(double, limit);
    QFETCH(QString, records);
    QFETCH(QVariant, performed);
    QFETCH(QVariant, expected);

    TestDb db;
    Fixture f(db);
    const int zar = f.device(day(-3000));
    // The expiry and term start matter only to the deadline row.
    const int work = f.work(zar, kind, f.name(QStringLiteral("Výměna oleje")), unit, limit, day(30), day(-10));
    if (performed.isValid())
        f.performed(zar, work, day(performed.toInt()));
    for (const QString &record : records.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = record.split(QLatin1Char(':'));
        // A third field overrides the unit, so records can be put in another unit.
        f.record(zar, day(parts.at(0).toInt()), parts.size() > 2 ? parts.at(2).toInt() : unit, parts.at(1).toDouble());
    }
    const QDate want = expected.isValid() ? today.addDays(expected.toInt()) : QDate();

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    e.evaluate(work);
    // With forecasting off, the field stays null.
    QCOMPARE(e.forecast, QDate()); // off by default
    e.setForecasting(true);
    e.evaluate(work);
    QCOMPARE(e.forecast, want);
    QDate batch;
    // The batch must give the same day as the single evaluation.
    e.evaluateMany({work}, [&](const TVyhodnot &engine) { batch = engine.forecast; });
    QCOMPARE(batch, want);
}

// The arithmetic of the forecast where the database cannot reach.
void TestEngine::forecastDueDate_data()
{
    QTest::addColumn<double>("remaining");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QDate>("expected");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // dueDate gives null for no usage or negative usage while something remains, for NaN, and for
    // a day past 9999-12-31.
    QTest::newRow("no usage") << 10.0 << 0.0 << QDate();
    QTest::newRow("negative usage") << 10.0 << -2.0 << QDate();
    // When nothing remains, the day is today whatever the rate.
    QTest::newRow("over, no usage") << -10.0 << 0.0 << today;
    QTest::newRow("not a number") << nan << 1.0 << QDate();
    QTest::newRow("beyond the year 9999") << 1e12 << 1.0 << QDate();
    // The last representable day is still given.
    QTest::newRow("last day of 9999") << double(today.daysTo(QDate(9999, 12, 31))) << 1.0 << QDate(9999, 12, 31);
    // 10 at an infinite rate is 0 days, so today.
    QTest::newRow("infinite rate") << 10.0 << inf << today;
    // 10 / 1e-300 is far beyond 9999, so null.
    QTest::newRow("tiny rate") << 10.0 << 1e-300 << QDate();
}

void TestEngine::forecastDueDate()
{
    QFETCH(double, remaining);
    QFETCH(double, rate);
    QFETCH(QDate, expected);
    QCOMPARE(Forecast::dueDate(remaining, rate, today), expected);
}

// Records as "day offset:amount" in the work's unit, separated by ';'.
static void addRecords(Fixture &f, int zarId, int unit, const QString &records)
{
    // Unlike the forecastRules format, the unit is always the one passed in.
    for (const QString &record : records.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = record.split(QLatin1Char(':'));
        f.record(zarId, day(parts.at(0).toInt()), unit, parts.at(1).toDouble());
    }
}

// No forecast further ahead than ten years: the day would say only that
// the device is hardly used. 365 km in the last 365 days, 1 km a day.
void TestEngine::forecastHorizon_data()
{
    QTest::addColumn<double>("limit");
    QTest::addColumn<QString>("records");
    QTest::addColumn<QVariant>("expected"); // day offset, or no forecast
    QTest::addColumn<bool>("beyondHorizon");

    // Counted through addYears, so leap days inside the horizon are included rather than assumed
    // to be 365 a year.
    const int horizon = int(today.daysTo(today.addYears(Forecast::horizonYears)));
    const QString yearly = QStringLiteral("-364:365");
    // 365 km used at 1 a day leaves exactly the horizon's days, which are still forecast.
    QTest::newRow("on the horizon") << 365.0 + horizon << yearly << QVariant(horizon) << false;
    // One day more yields no date and sets forecastBeyondHorizon.
    QTest::newRow("a day beyond it") << 366.0 + horizon << yearly << QVariant() << true;
    QTest::newRow("centuries ahead") << 365.0 + 250000 << yearly << QVariant() << true;
    // Beyond year 9999 is still reported as beyond the horizon.
    QTest::newRow("beyond the year 9999") << 1e12 << yearly << QVariant() << true;
    // No usage in the last year gives no date and does not set the flag.
    QTest::newRow("no usage lately") << 1000.0 << "-400:365" << QVariant() << false;
    QTest::newRow("over the limit") << 100.0 << yearly << QVariant(0) << false;
}

void TestEngine::forecastHorizon()
{
    QFETCH(double, limit);
    QFETCH(QString, records);
    QFETCH(QVariant, expected);
    QFETCH(bool, beyondHorizon);

    TestDb db;
    Fixture f(db);
    const int zar = f.device(day(-3000));
    const int work = f.work(zar, 1, f.name(QStringLiteral("Výměna oleje")), 1, limit);
    addRecords(f, zar, 1, records);
    const QDate want = expected.isValid() ? today.addDays(expected.toInt()) : QDate();

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    e.setForecasting(true);
    e.evaluate(work);
    QCOMPARE(e.forecast, want);
    // Checked in the batch callback as well, so both paths set both fields alike.
    QCOMPARE(e.forecastBeyondHorizon, beyondHorizon);
    e.evaluateMany({work}, [&](const TVyhodnot &engine) {
        QCOMPARE(engine.forecast, want);
        QCOMPARE(engine.forecastBeyondHorizon, beyondHorizon);
    });
}

// Work over its limit: the day of the record with which the usage since the
// last performance reached it, one by one and in a batch alike.
void TestEngine::limitReachedDay_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("limit");
    QTest::addColumn<QString>("records");
    QTest::addColumn<QVariant>("performed"); // day offset, or none
    QTest::addColumn<QVariant>("expected"); // day offset, or none

    const QVariant none;
    // 60 + 50 = 110 is under 1000, so there is no day.
    QTest::newRow("under the limit") << 1 << 1000.0 << "-30:60;-20:50" << none << none;
    // The running sum reaches 100 with the second record, 60 + 50, so the day is -20.
    QTest::newRow("reached by a later record") << 1 << 100.0 << "-30:60;-20:50;-10:50" << none << QVariant(-20);
    // Reaching exactly the limit counts: 110 at day -20.
    QTest::newRow("exactly at the limit") << 2 << 110.0 << "-30:60;-20:50;-10:50" << none << QVariant(-20);
    // Records of one day are summed before the test: 40 + 70 at day -15.
    QTest::newRow("several records that day") << 1 << 100.0 << "-15:40;-15:70;-5:10" << none << QVariant(-15);
    // The 500 before the performance at -25 is ignored; 50 + 50 reach 100 at day -10.
    QTest::newRow("only since the last performance")
        << 1 << 100.0 << "-30:500;-20:50;-10:50" << QVariant(-25) << QVariant(-10);
    // A record on the performance day counts.
    QTest::newRow("on the day of the performance") << 1 << 100.0 << "-20:100" << QVariant(-20) << QVariant(-20);
    // The limit is reached by a future record, and the day is reported as today.
    QTest::newRow("a record ahead of today") << 1 << 100.0 << "-10:50;5:100" << none << QVariant(0);
    // Day work gets no limit day.
    QTest::newRow("day work") << 3 << 10.0 << "-10:50" << none << none;
}

void TestEngine::limitReachedDay()
{
    QFETCH(int, unit);
    QFETCH(double, limit);
    QFETCH(QString, records);
    QFETCH(QVariant, performed);
    QFETCH(QVariant, expected);

    TestDb db;
    Fixture f(db);
    const int zar = f.device(day(-3000));
    const int work = f.work(zar, 1, f.name(QStringLiteral("Výměna oleje")), unit, limit);
    if (performed.isValid())
        f.performed(zar, work, day(performed.toInt()));
    addRecords(f, zar, unit, records);
    const QDate want = expected.isValid() ? today.addDays(expected.toInt()) : QDate();

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    // Forecasting alone does not fill limitReached.
    e.setForecasting(true);
    e.evaluate(work);
    QCOMPARE(e.limitReached, QDate()); // off by default
    e.setLimitDays(true);
    e.evaluate(work);
    QCOMPARE(e.limitReached, want);
    QDate batch;
    e.evaluateMany({work}, [&](const TVyhodnot &engine) { batch = engine.limitReached; });
    QCOMPARE(batch, want);
}

// Record numbers beyond 32 bits arise by themselves once a table holds a
// high one. Device 1 and device 2^32 + 1, work 7 and work 2^32 + 7 must not
// pass for each other, nor must work 2^31 + 3 (beyond a signed 32-bit
// number) go unevaluated.
void TestEngine::recordNumbersBeyond32Bits_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("access");
    // Three paths times two access modes gives six rows.
    for (const QString how : {"one by one", "batch", "by device"})
        for (const auto &[name, access] : {std::pair{"named rows", TVyhodnot::RowAccess::NamedRows},
                                           std::pair{"whole tables", TVyhodnot::RowAccess::WholeTables}})
            QTest::newRow(qPrintable(how + QStringLiteral(", ") + QLatin1String(name))) << how << int(access);
}

void TestEngine::recordNumbersBeyond32Bits()
{
    QFETCH(QString, how);
    QFETCH(int, access);

    // 2^32 + 1 keeps only 1 in its low 32 bits, the same as device 1, and 2^32 + 7 does the same
    // with work 7.
    const qint64 bigDevice = (qint64(1) << 32) + 1;
    // 2^31 + 5 exceeds the largest signed 32-bit value, 2147483647.
    const qint64 midDevice = (qint64(1) << 31) + 5;
    const qint64 bigWork = (qint64(1) << 32) + 7;
    const qint64 midWork = (qint64(1) << 31) + 3;
    TestDb db;
    Fixture f(db);
    const int oil = f.name(QStringLiteral("Výměna oleje"));
    // Record numbers are given explicitly; each designation is the number itself, so all three are
    // distinct.
    for (const qint64 id : {qint64(1), bigDevice, midDevice})
        db.exec(QStringLiteral("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI, POCATEKP) VALUES (?, 'Tatra', ?, ?)"),
                {id, QString::number(id), day(-400)});
    // Work 7 on device 1 and the big work are periodic (kind 1), and the middle work is one-off
    // (kind 2), all with a limit of 1000.
    db.exec(QStringLiteral("INSERT INTO UKONY (RECID, ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, AKTIVNI) VALUES "
                           "(7, 1, 1, ?, 1, 1000, 'Y'), (?, ?, 1, ?, 1, 1000, 'Y'), (?, ?, 2, ?, 1, 1000, 'Y')"),
            {oil, bigWork, bigDevice, oil, midWork, midDevice, oil});
    // The same day for all three devices: 900, 100 and 50, so mixing any two would change a sum.
    f.record(1, day(-10), 1, 900);
    db.exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?, ?, 1, 100), "
                           "(?, ?, 1, 50)"),
            {bigDevice, day(-10), midDevice, day(-10)});
    // Device 1 changed its oil after its records; the one-off work of the
    // middle device is done.
    db.exec(QStringLiteral("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 7, ?), (?, ?, ?)"),
            {day(-5), midDevice, midWork, day(-20)});

    TVyhodnot e(nullptr, db.db());
    e.setToday(today);
    e.setRowAccess(TVyhodnot::RowAccess(access));
    QMap<qint64, Result> results;
    // Results are keyed by work number, so the order in which a path delivers them does not
    // matter.
    auto take = [&](const TVyhodnot &engine) { results.insert(engine.workId, Result::of(engine)); };
    const QList<qint64> works{7, bigWork, midWork};
    if (how == QLatin1String("one by one")) {
        for (const qint64 id : works) {
            e.evaluate(id);
            take(e);
        }
    } else if (how == QLatin1String("batch")) {
        e.evaluateMany(works, take);
    } else {
        for (const qint64 device : {qint64(1), bigDevice, midDevice})
            e.evaluateDevice(device, take);
    }
    // QMap orders keys ascending, so each work was evaluated once under its full number.
    QCOMPARE(results.keys(), (QList<qint64>{7, midWork, bigWork}));
    QCOMPARE(results[7].used, 0.0);
    // Only its own 100; device 1's 900 would show if the device numbers were confused.
    QCOMPARE(results[bigWork].used, 100.0);
    // With no performance, it falls back to its device's start.
    QCOMPARE(results[bigWork].lastDate, today.addDays(-400));
    QVERIFY(results[bigWork].noPerformance);
    // The 50 after the performance at -20 counts, and the one-off is done.
    QCOMPARE(results[midWork].used, 50.0);
    QVERIFY(results[midWork].done);
    QCOMPARE(f.flag(int(7)), QStringLiteral("Y"));
    // Only the middle work is inactive, and its number reads back in full.
    QCOMPARE(inactiveWorks(db), QString::number(midWork));
}

// Provides main without a GUI application and runs every slot above.
QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
