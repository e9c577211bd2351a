/*
 * Builds the data for one device's chart, with no window involved. It reads the device row and its
 * km and hour operation records, then turns each unit's records into a series of running totals
 * plus the daily rate the forecast uses. Next it evaluates the device's prescribed works through
 * the caller's engine and makes due markers from them. `read` drives these steps over one
 * connection and switches the engine to forecasting and limit days before evaluating. It then
 * places each km or hour marker at the series state today plus its remaining amount.
 */
#include "evaluation/devicechart.h"

#include "data/apperror.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/dbtable.h"
#include "data/formats.h"
#include "data/rowindex.h"
#include "data/runningstates.h"
#include "evaluation/dueday.h"
#include "evaluation/engine.h"
#include "evaluation/forecast.h"
#include "evaluation/resultworks.h"
#include "evaluation/workflags.h"

#include <QSqlError>

#include <algorithm>
#include <vector>

namespace DeviceChart {

namespace {

// These are the unit codes of PROVOZ.JEDNOTKA that the chart draws, and the `IN (1,2)` filter of
// the record query matches them.
constexpr qint64 unitKm = 1;
constexpr qint64 unitHours = 2;

// Without a data module the bare unit number serves as its text.
QString unitTextOf(qint64 unit)
{
    return dm ? dm->unitText(unit) : QString::number(unit);
}

struct Record
{
    QDate date;
    qint64 recid = 0;
    qint64 unit = 0;
    double amount = 0;
    QString description;
};

struct DeviceRow
{
    QString title;
    double kmStart = 0;
    qint64 order = 0;
};

// When no ZARIZENI row matches, the defaults stay: empty title, order 0 and km start 0.
DeviceRow readDevice(DbConnection &connection, qint64 zarId)
{
    const std::unique_ptr<DbStatement> q =
        connection.prepare(QStringLiteral("SELECT NAZEV, OZNACENI, PRIZNAK, POCATEKK FROM ZARIZENI WHERE RECID=?"));
    q->bindInteger(1, zarId);
    DeviceRow device;
    if (q->step()) {
        device.title = Tdm::deviceTitleOf(q->value(0), q->value(1), q->value(2));
        device.order = Formats::wholeNumber(q->value(2));
        // When `RunningStates::kmStart` yields no value, the km series starts at 0.
        device.kmStart = double(RunningStates::kmStart(q->value(3)).value_or(0));
    }
    return device;
}

// The device's km and hour records, oldest first (the order of the running
// states: day, then RECID).
std::vector<Record> readRecords(DbConnection &connection, const QSqlDatabase &db, qint64 zarId)
{
    QString sql = QStringLiteral("SELECT RECID, DATUM, JEDNOTKA, HODNOTA, POPIS FROM PROVOZ WHERE ZARID=? "
                                 "AND JEDNOTKA IN (1,2)");
    // Named by record number where the connection keeps an index of them:
    // PROVOZ has no index on ZARID (a server has its own index by device).
    if (TDeviceRowIndex *index = TDeviceRowIndex::of(db, QStringLiteral("PROVOZ"))) {
        // An empty list means the device has no records, so no query is run.
        const std::vector<qint64> rows = index->rowsOf(zarId);
        if (rows.empty())
            return {};
        // The RECID condition is added to the ZARID condition, so the `ZARID=?` bind below still
        // applies.
        sql += QStringLiteral(" AND ") + TDeviceRowIndex::recidCondition(rows);
    }
    const std::unique_ptr<DbStatement> q = connection.prepare(sql);
    q->bindInteger(1, zarId);
    std::vector<Record> records;
    while (q->step()) {
        Record record;
        record.recid = q->integer(0);
        const QByteArrayView day = q->utf8(1);
        // A record whose day does not parse stays out of the result (see the validity check
        // below).
        record.date = Formats::storedDate(day.data(), day.size());
        record.unit = q->integer(2);
        // A NULL amount counts as 0.
        record.amount = q->isNull(3) ? 0.0 : q->real(3);
        if (!q->isNull(4))
            record.description = q->text(4);
        if (record.date.isValid())
            records.push_back(std::move(record));
    }
    // Sorting puts the records in day-then-RECID order, so totals add up in the order the running
    // states use, across both units.
    std::sort(records.begin(), records.end(),
              [](const Record &a, const Record &b) { return a.date != b.date ? a.date < b.date : a.recid < b.recid; });
    return records;
}

// The states of a unit, and the usage per day that the forecast of the
// evaluation counts with (evaluation/forecast.h): what the records of the
// forecast's window add up to, spread over its days.
Series seriesOf(qint64 unit, double start, const std::vector<Record> &records, const QDate &today)
{
    Series series;
    series.unit = unit;
    series.unitText = unitTextOf(unit);
    // For example, a km start of 1000 and records of +200 and +50 give points 1200 and 1250, and a
    // stateToday of 1250.
    double total = start;
    QDate first;
    for (const Record &record : records) {
        if (record.unit != unit)
            continue;
        if (!first.isValid())
            first = record.date;
        total = RunningStates::cleanedAmount(total + record.amount);
        series.points.append(Point{record.date, total, record.amount, record.recid, record.description});
    }
    series.stateToday = total;
    // `first` is the unit's earliest record day. The rate sums only records from the window start
    // to today, so later-dated records raise the states but not the rate.
    const QDate windowStart = Forecast::windowStart(today, first);
    long double usage = 0;
    for (const Record &record : records)
        if (record.unit == unit && record.date >= windowStart && record.date <= today)
            usage += record.amount;
    series.ratePerDay = Forecast::dailyRate(double(usage), today, first);
    return series;
}

QList<Marker> evaluateWorks(TVyhodnot &engine, qint64 zarId, const DeviceRow &device, const QDate &today)
{
    QString asRun;
    const QList<ResultWorks::Device> devices{ResultWorks::Device{zarId, device.title, device.order}};
    const QList<ResultWorks::Work> works = ResultWorks::readWorks(devices, false, asRun);
    QList<qint64> ids;
    ids.reserve(works.size());
    for (const ResultWorks::Work &work : works)
        ids.append(work.recid);
    QList<Marker> markers;
    qsizetype next = 0;
    WorkFlags::Writes writes(dm->db);
    // `next` walks `works` in step with `ids`, which relies on `evaluateMany` calling back once
    // per id, in order.
    engine.evaluateMany(ids, [&](const TVyhodnot &e) {
        const ResultWorks::Work &work = works[next++];
        // A done work gets no marker, but `next` has already moved on.
        if (e.done)
            return;
        Marker marker;
        marker.workId = work.recid;
        marker.name = work.name;
        marker.kind = work.kind;
        marker.unit = work.unitCode;
        marker.unitText = work.unit;
        marker.code = e.resultCode;
        marker.remaining = e.remaining;
        const QDate expiry = Formats::storedDate(work.expiry);
        // An expiry on or before the zero day goes in as an invalid date, meaning no expiry.
        marker.date = DueDay::of({work.kind, work.unitCode, work.limit, expiry > Formats::dayZero() ? expiry : QDate(),
                                  e.remaining, e.forecast, e.limitReached},
                                 today);
        markers.append(marker);
    });
    // Commits the active-flag writes made during the evaluation.
    writes.commit();
    return markers;
}

} // namespace

double Series::stateAt(const QDate &day) const
{
    // Days before `forecastStart` clamp to zero days. For example, stateToday 1000 and a rate of 5
    // give 1050 ten days on, and 1000 for any earlier day.
    return stateToday + ratePerDay * double(std::max<qint64>(0, forecastStart.daysTo(day)));
}

const Series *Chart::seriesOf(qint64 unit) const
{
    // Returns the first series of that unit, or nullptr when the unit had no records.
    for (const Series &s : series)
        if (s.unit == unit)
            return &s;
    return nullptr;
}

Chart read(TVyhodnot &engine, qint64 zarId)
{
    Chart chart;
    chart.deviceId = zarId;
    chart.today = engine.today();
    const QSqlDatabase db = dm->db;
    const std::unique_ptr<DbConnection> connection = DbConnection::of(db);
    const DeviceRow device = readDevice(*connection, zarId);
    chart.title = device.title;
    const std::vector<Record> records = readRecords(*connection, db, zarId);

    chart.to = chart.today.addMonths(monthsAhead);
    // km comes before hours, which gives the series their order, and a unit without records gets
    // no series.
    for (const qint64 unit : {unitKm, unitHours}) {
        if (std::none_of(records.begin(), records.end(), [unit](const Record &r) { return r.unit == unit; }))
            continue;
        // Only the km series starts at the device's km start; the hour series starts at 0.
        Series series = seriesOf(unit, unit == unitKm ? device.kmStart : 0.0, records, chart.today);
        series.forecastStart = chart.today;
        series.forecastEnd = chart.to;
        chart.series.append(series);
    }
    // `records` is sorted, so its front is the oldest record of either unit. A record dated after
    // today still leaves `from` at today.
    chart.from = records.empty() ? chart.today.addYears(-1) : std::min(records.front().date, chart.today);

    // These settings stay on the caller's engine after the call returns.
    engine.setForecasting(true);
    engine.setLimitDays(true);
    chart.markers = evaluateWorks(engine, zarId, device, chart.today);
    for (Marker &marker : chart.markers)
        if (marker.onLine())
            if (const Series *series = chart.seriesOf(marker.unit))
                marker.state = series->stateToday + marker.remaining;
    // Dated markers come first, by day. The stable sort keeps evaluation order among markers with
    // equal days and among the undated ones at the end.
    std::stable_sort(chart.markers.begin(), chart.markers.end(), [](const Marker &a, const Marker &b) {
        if (a.date.isValid() != b.date.isValid())
            return a.date.isValid();
        return a.date < b.date;
    });
    return chart;
}

} // namespace DeviceChart
