// The charts' data and pictures: a device's states, forecast line and
// markers against the engine and the forecast on a small fleet with its
// edges (no records, one record, work over its limit, a device without
// hours); the months ahead against a count of the calendar's events; and
// both pictures drawn offscreen, read at their markers for their colours.

#include "data/datamodule.h"
#include "data/formats.h"
#include "data/userhooks.h"
#include "evaluation/devicechart.h"
#include "evaluation/engine.h"
#include "evaluation/monthsahead.h"
#include "exchange/calendar.h"
#include "reports/chartpainter.h"
#include "reports/painter.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QImage>
#include <QPainter>
#include <QSqlQuery>
#include <QtTest>

namespace {

const QDate today(2026, 12, 16);

QString day(int offset)
{
    return Formats::toStoredDate(today.addDays(offset));
}

// Marker expected in the fixture: its day as an offset from today (none:
// no day), its state on the line, its code.
struct Expected
{
    std::optional<int> offset;
    double state = 0;
    int code = 0;
};

} // namespace

class TestCharts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deviceStatesAndForecastLine_data();
    void deviceStatesAndForecastLine();
    void markersAtTheirDuePoints_data();
    void markersAtTheirDuePoints();
    void markersAgreeWithTheEngine();
    void monthsAheadMatchTheCalendar();
    void monthsAheadOfFilteredDevices();
    void monthOfADueDay_data();
    void monthOfADueDay();
    void deviceChartDrawnWithCodeColours();
    void monthsAheadDrawnWithCodeColours();
    void chartPrintsOnAnyPaper();

private:
    void exec(const QString &sql, const QVariantList &values = {});
    qint64 idOf(const QString &sql, const QVariantList &values = {});
    qint64 device(const QString &designation) { return m_devices.value(designation); }
    DeviceChart::Chart chartOf(const QString &designation);
    ResultWorks::Device deviceEntry(const QString &designation);

    std::unique_ptr<ScratchDir> m_home;
    std::unique_ptr<TestDataStore> m_store;
    std::unique_ptr<Tdm> m_data;
    QHash<QString, qint64> m_devices;
    QHash<QString, qint64> m_works;
};

void TestCharts::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_data->db);
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    for (const QVariant &value : values)
        q.addBindValue(value);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text() + QStringLiteral(": ") + sql));
}

qint64 TestCharts::idOf(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_data->db);
    q.prepare(sql);
    for (const QVariant &value : values)
        q.addBindValue(value);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

void TestCharts::init()
{
    m_home = std::make_unique<ScratchDir>();
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    CoreUi::setErrorQuestion([](const QString &, const QString &text, const std::exception *) {
        qWarning("unexpected question: %s", qPrintable(text));
        return 7;
    });
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    m_store = std::make_unique<TestDataStore>();
    m_store->create(*m_data);

    // T1: km from a start of 1000 and engine hours. V2: no records at all.
    // A3: a single km record. No device but T1 has hours.
    exec(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP, POCATEKK) VALUES "
                        "('Traktor', 'T1', '2020-01-01', 1000), ('Vozík', 'V2', '2020-01-01', 0), "
                        "('Auto', 'A3', '2020-01-01', NULL)"));
    for (const QString &designation : {QStringLiteral("T1"), QStringLiteral("V2"), QStringLiteral("A3")})
        m_devices.insert(designation,
                         idOf(QStringLiteral("SELECT RECID FROM ZARIZENI WHERE OZNACENI=?"), {designation}));
    const qint64 t1 = device(QStringLiteral("T1"));
    const qint64 a3 = device(QStringLiteral("A3"));
    exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, POPIS) VALUES "
                        "(?, ?, 1, 500, 'Orba'), (?, ?, 1, 300, NULL), (?, ?, 1, 200, 'Setí'), "
                        "(?, ?, 2, 20, NULL), (?, ?, 2, 10, 'Sklizeň'), (?, ?, 1, 100, NULL)"),
         {t1, day(-300), t1, day(-100), t1, day(-10), t1, day(-50), t1, day(-5), a3, day(-10)});

    // The works: name, device, kind, unit, limit, term start, expiry.
    struct Work
    {
        const char *name;
        const char *device;
        int kind;
        int unit;
        double limit;
        QVariant termStart;
        QVariant expiry;
    };
    const QList<Work> works{
        {"Olej", "T1", 1, 1, 1000, {}, {}}, // 500 km left at 1000/301 km a day
        {"Brzdy", "T1", 1, 1, 300, {}, {}}, // over its limit since the first record
        {"Hydraulika", "T1", 1, 2, 100, {}, {}}, // 70 hours left at 30/51 a day
        {"Kalibrace", "T1", 1, 3, 40, {}, {}}, // 30 days left
        {"STK", "T1", 3, 3, 0, day(10), day(20)}, // term starts in 10 days: approaching
        {"Montáž", "T1", 2, 1, 100, {}, {}}, // one-off, done: no marker
        {"Mazání", "V2", 1, 1, 100, {}, {}}, // no records: no day
        {"Pojištění", "V2", 3, 3, 0, day(200), day(400)}, // after the twelve months
        {"Rozvody", "A3", 1, 1, 1000, {}, {}}, // 900 km left at 100/30 a day: in 270 days
    };
    for (const Work &work : works) {
        exec(QStringLiteral("INSERT INTO NAZVYUK (NAZEV) VALUES (?)"), {QString::fromUtf8(work.name)});
        const qint64 nameId =
            idOf(QStringLiteral("SELECT RECID FROM NAZVYUK WHERE NAZEV=?"), {QString::fromUtf8(work.name)});
        exec(QStringLiteral("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, NASLED2, NASLED) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {device(QString::fromLatin1(work.device)), work.kind, nameId, work.unit, work.limit, work.termStart,
              work.expiry});
        m_works.insert(QString::fromUtf8(work.name),
                       idOf(QStringLiteral("SELECT RECID FROM UKONY WHERE UKONN=?"), {nameId}));
    }
    exec(QStringLiteral("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (?, ?, ?), (?, ?, ?), (?, ?, ?)"),
         {t1, m_works.value("Olej"), day(-100), t1, m_works.value("Kalibrace"), day(-10), t1,
          m_works.value(QStringLiteral("Montáž")), day(-200)});
    m_data->tZarizeni->refresh();
}

void TestCharts::cleanup()
{
    m_data.reset();
    m_store.reset();
    dm = nullptr;
    CoreUi::setErrorQuestion(nullptr);
    m_devices.clear();
    m_works.clear();
}

DeviceChart::Chart TestCharts::chartOf(const QString &designation)
{
    TVyhodnot engine(nullptr, m_data->db);
    return DeviceChart::read(engine, device(designation));
}

ResultWorks::Device TestCharts::deviceEntry(const QString &designation)
{
    return ResultWorks::Device{device(designation), designation, 0};
}

void TestCharts::deviceStatesAndForecastLine_data()
{
    QTest::addColumn<QString>("designation");
    QTest::addColumn<qint64>("unit");
    QTest::addColumn<QList<double>>("states");
    QTest::addColumn<double>("ratePerDay");

    // km from the device's start state, in the order of the days.
    QTest::newRow("km from its start") << "T1" << qint64(1) << QList<double>{1500, 1800, 2000} << 1000.0 / 301;
    QTest::newRow("hours from 0") << "T1" << qint64(2) << QList<double>{20, 30} << 30.0 / 51;
    // One record: its usage spread over the forecast's least 30 days.
    QTest::newRow("one record") << "A3" << qint64(1) << QList<double>{100} << 100.0 / 30;
    // No records: no line at all, and no hours where there are none.
    QTest::newRow("no records") << "V2" << qint64(1) << QList<double>{} << 0.0;
    QTest::newRow("no hours") << "A3" << qint64(2) << QList<double>{} << 0.0;
}

void TestCharts::deviceStatesAndForecastLine()
{
    QFETCH(QString, designation);
    QFETCH(qint64, unit);
    QFETCH(QList<double>, states);
    QFETCH(double, ratePerDay);

    const DeviceChart::Chart chart = chartOf(designation);
    QCOMPARE(chart.today, today);
    QCOMPARE(chart.to, today.addMonths(12));
    const DeviceChart::Series *series = chart.seriesOf(unit);
    if (states.isEmpty()) {
        QVERIFY(!series);
        return;
    }
    QVERIFY(series);
    QList<double> shown;
    for (const DeviceChart::Point &point : series->points)
        shown << point.state;
    QCOMPARE(shown, states);
    QCOMPARE(series->stateToday, states.last());
    QVERIFY(qFuzzyCompare(series->ratePerDay, ratePerDay));
    // The line runs from today's state at that rate to twelve months ahead.
    QCOMPARE(series->forecastStart, today);
    QCOMPARE(series->forecastEnd, today.addMonths(12));
    QVERIFY(qFuzzyCompare(series->stateAt(today.addDays(100)), states.last() + 100 * ratePerDay));
    // The chart begins with the device's first record.
    QVERIFY(chart.from <= series->points.first().date);
}

void TestCharts::markersAtTheirDuePoints_data()
{
    QTest::addColumn<QString>("designation");
    QTest::addColumn<QString>("work");
    QTest::addColumn<std::optional<int>>("offset");
    QTest::addColumn<double>("state");
    QTest::addColumn<int>("code");

    // 500 km left: floor(500 / (1000 / 301)) = 150 days, at 2000 + 500 km.
    QTest::newRow("km ahead") << "T1"
                              << "Olej" << std::optional<int>(150) << 2500.0 << 0;
    // Over its limit (300 km of 1000): on the day the first record reached
    // it, at the start state plus the limit.
    QTest::newRow("km over its limit") << "T1"
                                       << "Brzdy" << std::optional<int>(-300) << 1300.0 << 4;
    // 70 hours left at 30 / 51 a day: floor(119) days.
    QTest::newRow("hours") << "T1"
                           << "Hydraulika" << std::optional<int>(119) << 100.0 << 0;
    QTest::newRow("days") << "T1"
                          << "Kalibrace" << std::optional<int>(30) << 0.0 << 0;
    QTest::newRow("deadline") << "T1"
                              << "STK" << std::optional<int>(20) << 0.0 << 1;
    QTest::newRow("no records: no day") << "V2" << QString::fromUtf8("Mazání") << std::optional<int>() << 0.0 << 0;
    QTest::newRow("one record") << "A3"
                                << "Rozvody" << std::optional<int>(270) << 1000.0 << 0;
}

void TestCharts::markersAtTheirDuePoints()
{
    QFETCH(QString, designation);
    QFETCH(QString, work);
    QFETCH(std::optional<int>, offset);
    QFETCH(double, state);
    QFETCH(int, code);

    const DeviceChart::Chart chart = chartOf(designation);
    const auto found = std::find_if(chart.markers.begin(), chart.markers.end(),
                                    [&](const DeviceChart::Marker &m) { return m.name == work; });
    QVERIFY(found != chart.markers.end());
    QCOMPARE(found->date, offset ? today.addDays(*offset) : QDate());
    QCOMPARE(found->code, code);
    if (found->onLine() && offset) {
        QCOMPARE(found->state, state);
        // A marker ahead lies on the forecast line, within a day's usage.
        const DeviceChart::Series *series = chart.seriesOf(found->unit);
        if (*offset > 0)
            QVERIFY(std::abs(series->stateAt(found->date) - found->state) <= series->ratePerDay);
    }
}

void TestCharts::markersAgreeWithTheEngine()
{
    // Every active work of the device has one marker with the engine's
    // code; fulfilled work has none. Markers with a day come first, by day.
    const DeviceChart::Chart chart = chartOf(QStringLiteral("T1"));
    TVyhodnot engine(nullptr, m_data->db);
    engine.setForecasting(true);
    QSqlQuery q(m_data->db);
    QVERIFY(q.exec(QStringLiteral("SELECT RECID FROM UKONY WHERE ZARID=%1").arg(device(QStringLiteral("T1")))));
    int active = 0;
    while (q.next()) {
        engine.evaluate(q.value(0).toLongLong());
        const auto found = std::find_if(chart.markers.begin(), chart.markers.end(),
                                        [&](const DeviceChart::Marker &m) { return m.workId == engine.workId; });
        QCOMPARE(found != chart.markers.end(), !engine.done);
        if (engine.done)
            continue;
        ++active;
        QCOMPARE(found->code, int(engine.resultCode));
        if (found->onLine() && engine.remaining > 0)
            QCOMPARE(found->date, engine.forecast);
    }
    QCOMPARE(chart.markers.size(), active);
    for (qsizetype i = 1; i < chart.markers.size(); ++i)
        QVERIFY(!chart.markers[i].date.isValid() || chart.markers[i - 1].date <= chart.markers[i].date);
}

void TestCharts::monthsAheadMatchTheCalendar()
{
    // Each month holds as many works as the calendar file has events in
    // it, overdue ones (put on today) in the first month.
    TVyhodnot engine(nullptr, m_data->db);
    const MonthsAhead::Plan plan = MonthsAhead::collect(
        engine,
        {deviceEntry(QStringLiteral("T1")), deviceEntry(QStringLiteral("V2")), deviceEntry(QStringLiteral("A3"))},
        true);
    std::array<int, MonthsAhead::monthCount> expected{};
    int later = 0;
    for (const Calendar::Event &event : Calendar::collect(m_data->db, today)) {
        const int month = (event.date.year() - today.year()) * 12 + event.date.month() - today.month();
        if (month < MonthsAhead::monthCount)
            ++expected[std::size_t(month)];
        else
            ++later;
    }
    for (int month = 0; month < MonthsAhead::monthCount; ++month) {
        QCOMPARE(plan.months[std::size_t(month)].first, QDate(2026, 12, 1).addMonths(month));
        QCOMPARE(plan.months[std::size_t(month)].total(), expected[std::size_t(month)]);
        const QList<MonthsAhead::DueWork> works = plan.worksOf(month);
        QCOMPARE(works.size(), expected[std::size_t(month)]);
        // Listed by their due days.
        QVERIFY(
            std::is_sorted(works.begin(), works.end(),
                           [](const MonthsAhead::DueWork &a, const MonthsAhead::DueWork &b) { return a.due < b.due; }));
    }
    QCOMPARE(plan.later, later);
    QCOMPARE(plan.undated, 1); // Mazání: no records

    // By code, by hand: December holds Brzdy (4, overdue); January STK (1),
    // Kalibrace (0); May Olej (0); April Hydraulika (0); September Rozvody (0).
    QCOMPARE(plan.months[0].counts[4], 1);
    QCOMPARE(plan.months[1].counts[1], 1);
    QCOMPARE(plan.months[1].counts[0], 1);
    QCOMPARE(plan.months[4].counts[0], 1);
    QCOMPARE(plan.months[5].counts[0], 1);
    QCOMPARE(plan.months[9].counts[0], 1);
    const QList<MonthsAhead::DueWork> december = plan.worksOf(0);
    QCOMPARE(december.size(), 1);
    QCOMPARE(december.first().work, QStringLiteral("Brzdy"));
    QCOMPARE(december.first().due, today);
}

void TestCharts::monthsAheadOfFilteredDevices()
{
    // Only the devices asked for count (the device grid's filter).
    TVyhodnot engine(nullptr, m_data->db);
    const MonthsAhead::Plan plan = MonthsAhead::collect(engine, {deviceEntry(QStringLiteral("A3"))}, true);
    QCOMPARE(plan.works.size(), 1);
    QCOMPARE(plan.works.first().work, QStringLiteral("Rozvody"));
    QCOMPARE(plan.works.first().month, 9);
    QCOMPARE(plan.undated + plan.later, 0);
}

void TestCharts::monthOfADueDay_data()
{
    QTest::addColumn<QDate>("due");
    QTest::addColumn<int>("month");
    QTest::newRow("overdue") << QDate(2025, 1, 1) << 0;
    QTest::newRow("today") << today << 0;
    QTest::newRow("end of this month") << QDate(2026, 12, 31) << 0;
    QTest::newRow("first of next") << QDate(2027, 1, 1) << 1;
    QTest::newRow("last month") << QDate(2027, 11, 30) << 11;
    QTest::newRow("beyond") << QDate(2027, 12, 1) << -1;
    QTest::newRow("no day") << QDate() << -1;
}

void TestCharts::monthOfADueDay()
{
    QFETCH(QDate, due);
    QFETCH(int, month);
    QCOMPARE(MonthsAhead::monthOf(due, today), month);
}

void TestCharts::deviceChartDrawnWithCodeColours()
{
    const DeviceChart::Chart chart = chartOf(QStringLiteral("T1"));
    QImage image(1000, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    const ChartPainting::DevicePlot plot(chart, QRectF(0, 0, 1000, 600));
    {
        QPainter painter(&image);
        plot.paint(painter);
    }
    int read = 0;
    for (const DeviceChart::Marker &marker : chart.markers) {
        const std::optional<QPointF> at = plot.markerPoint(marker);
        if (!at)
            continue;
        ++read;
        QCOMPARE(image.pixelColor(at->toPoint()), ChartPainting::codeColor(marker.code));
        // Its tool tip names the work.
        QVERIFY(plot.tipAt(*at + QPointF(2, 1)).startsWith(marker.name));
    }
    QCOMPARE(read, 5);
    // The record under the mouse.
    const DeviceChart::Point &sowing = chart.seriesOf(1)->points.last();
    QVERIFY(plot.tipAt(QPointF(plot.xOf(sowing.date), plot.yOf(1, sowing.state))).contains(QStringLiteral("Setí")));
    // Zoomed into the last month, only the markers of that month are placed.
    const ChartPainting::DevicePlot zoomed(chart, QRectF(0, 0, 1000, 600), today.addDays(-10), today.addDays(25));
    int shown = 0;
    for (const DeviceChart::Marker &marker : chart.markers)
        shown += zoomed.markerPoint(marker).has_value();
    QCOMPARE(shown, 1); // STK
}

void TestCharts::monthsAheadDrawnWithCodeColours()
{
    TVyhodnot engine(nullptr, m_data->db);
    const MonthsAhead::Plan plan =
        MonthsAhead::collect(engine, {deviceEntry(QStringLiteral("T1")), deviceEntry(QStringLiteral("A3"))}, true);
    QImage image(900, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    const ChartPainting::MonthsPlot plot(plan, QRectF(0, 0, 900, 400));
    {
        QPainter painter(&image);
        plot.paint(painter);
    }
    // January: code 1 stacked on code 0's segment below it... the most urgent at the bottom.
    const QRectF approaching = plot.segmentRect(1, 1);
    const QRectF nothing = plot.segmentRect(1, 0);
    QVERIFY(!approaching.isEmpty() && !nothing.isEmpty());
    QVERIFY(approaching.bottom() > nothing.bottom());
    QCOMPARE(image.pixelColor(approaching.center().toPoint()), ChartPainting::codeColor(1));
    QCOMPARE(image.pixelColor(nothing.center().toPoint()), ChartPainting::codeColor(0));
    QCOMPARE(image.pixelColor(plot.segmentRect(0, 4).center().toPoint()), ChartPainting::codeColor(4));
    QVERIFY(plot.segmentRect(2, 0).isEmpty());
    QCOMPARE(plot.monthAt(approaching.center()), 1);
    QVERIFY(plot.tipAt(approaching.center()).startsWith(QStringLiteral("leden 2027: 2")));
}

void TestCharts::chartPrintsOnAnyPaper()
{
    // The chart's page goes the print route of the lists: its picture is
    // drawn on the page, and again on another paper.
    const DeviceChart::Chart chart = chartOf(QStringLiteral("T1"));
    const auto draw = [&chart](QPainter &painter, const QRectF &rect) {
        ChartPainting::DevicePlot(chart, rect).paint(painter);
    };
    const Report::PreparedReport report = ChartPainting::chartReport(QStringLiteral("Graf"), draw);
    QCOMPARE(report.pageCount(), 1);
    QVERIFY(report.isLandscape());
    auto hasMarkerColour = [](const QImage &image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == ChartPainting::codeColor(4))
                    return true;
        return false;
    };
    QVERIFY(hasMarkerColour(Report::renderPage(report, 0)));
    QVERIFY(report.onPaper);
    const Report::PreparedReport portrait =
        report.onPaper(Report::Paper{QSizeF(Report::a4Width, Report::a4Height), {}});
    QVERIFY(!portrait.isLandscape());
    QVERIFY(hasMarkerColour(Report::renderPage(portrait, 0)));
}

QTEST_MAIN(TestCharts)
#include "tst_charts.moc"
