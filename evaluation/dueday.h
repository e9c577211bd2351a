#pragma once

// The day a prescribed work falls due, as the calendar file and the months
// ahead place it. Non-visual.

#include <QDate>
#include <QString>
#include <QtGlobal>

namespace DueDay {

// What an evaluation says of one work that the rule needs.
struct Work
{
    qint64 kind = 0; // 1 periodic, 2 one-off, 3 deadline
    qint64 unit = 0; // 1 km, 2 hours, 3 days
    double limit = 0;
    QDate expiry; // a deadline work's end of term (invalid: none)
    double remaining = 0; // the engine's remaining amount (days for day work)
    QDate forecast; // km and hour work: the engine's forecast
    QDate limitReached; // km and hour work over its limit: the day it was reached, when known
};

// The end of a deadline term; the due day of work counted in days (today
// plus the remaining days); the day km and hour work is expected to reach
// its limit or, over it, the day it did (else today, as the forecast says).
// Invalid when there is none: no limit, no usage lately, a forecast beyond
// its horizon, or another unit.
QDate of(const Work &work, const QDate &today);

// What an evaluation's result code means, in a few words ("blíží se limitu").
QString codeMeaning(int code);

} // namespace DueDay
