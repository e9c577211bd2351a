#pragma once

// What a device's chart shows, apart from any window: the running states in
// km and engine hours from its operation records, the line the states are
// expected to follow over the next twelve months (at the usage rate of the
// evaluation's forecast), and every active prescribed work as a marker at
// the point or day it falls due, with its evaluation code. Non-visual.

#include <QDate>
#include <QList>
#include <QString>

class TVyhodnot;

namespace DeviceChart {

constexpr int monthsAhead = 12;

// One operation record: its day and the running state after it.
struct Point
{
    QDate date;
    double state = 0; // the device's total in the unit after this record
    double amount = 0; // the record's own amount
    qint64 recid = 0;
    QString description; // POPIS
};

// The states of one unit (1 km, 2 engine hours).
struct Series
{
    qint64 unit = 0;
    QString unitText; // "km", "mth"
    QList<Point> points; // oldest first (day, then RECID)
    // The state today (every record counted, as the evaluation counts them)
    // and the usage per day the forecast counts with.
    double stateToday = 0;
    double ratePerDay = 0;
    // The forecast line: from today (`forecastStart`) at stateToday to
    // `forecastEnd`, rising by ratePerDay.
    QDate forecastStart;
    QDate forecastEnd;
    double stateAt(const QDate &day) const; // on the line (today or later)
};

// An active prescribed work at its due point.
struct Marker
{
    qint64 workId = 0;
    QString name;
    qint64 kind = 0; // 1 periodic, 2 one-off, 3 deadline
    qint64 unit = 0; // 1 km, 2 hours, 3 days
    QString unitText;
    int code = 0; // the evaluation's result code
    double remaining = 0;
    // The day it falls due (DueDay::of); invalid when it has none. Work in
    // km or hours also has the state at which it falls due.
    QDate date;
    double state = 0;
    bool onLine() const { return unit == 1 || unit == 2; }
};

struct Chart
{
    qint64 deviceId = 0;
    QString title; // the device's title as the windows show it
    QDate today;
    // The time the chart spans: from the first record (a year back when
    // there is none) to twelve months ahead.
    QDate from;
    QDate to;
    QList<Series> series; // km first, then hours; only units with records
    QList<Marker> markers; // by due day; those without one last
    const Series *seriesOf(qint64 unit) const;
};

// The chart of one device: its records read through the program's
// connection, its prescribed work evaluated by `engine` (which writes the
// works' active flags, as every evaluation does). The engine's "today" is
// the chart's. Throws AppError.
Chart read(TVyhodnot &engine, qint64 zarId);

} // namespace DeviceChart
