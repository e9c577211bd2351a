/*
 * Forecasts when usage will use up a remaining amount. Usage summed over a trailing window,
 * starting no earlier than the first record, is divided by the window's clamped length to get a
 * daily rate. dueDate then projects that rate forward from today.
 */
#include "evaluation/forecast.h"

#include <algorithm>
#include <cmath>

namespace Forecast {

QDate windowStart(const QDate &today, const QDate &firstRecord)
{
    // The subtraction of one makes the window windowDays days long, counting today.
    const QDate yearAgo = today.addDays(-(windowDays - 1));
    if (firstRecord.isValid() && firstRecord > yearAgo)
        return firstRecord;
    return yearAgo;
}

int periodDays(const QDate &today, const QDate &start)
{
    // Adding one counts both ends, so a start of today gives 1. The clamp keeps the divisor at
    // least minimumDays.
    const qint64 days = start.daysTo(today) + 1;
    return int(std::clamp<qint64>(days, minimumDays, windowDays));
}

double dailyRate(double usageInWindow, const QDate &today, const QDate &firstRecord)
{
    return usageInWindow / periodDays(today, windowStart(today, firstRecord));
}

bool withinHorizon(const QDate &day, const QDate &today)
{
    return day.isValid() && today.isValid() && day <= today.addYears(horizonYears);
}

QDate dueDate(double remaining, double ratePerDay, const QDate &today)
{
    if (!today.isValid() || std::isnan(remaining))
        return {};
    if (remaining <= 0)
        return today;
    if (!(ratePerDay > 0))
        return {};
    // Whole days only, e.g. remaining 10 at 3 per day gives 3 days.
    const double days = std::floor(remaining / ratePerDay);
    // Results past 9999-12-31 read as no date.
    const qint64 room = today.daysTo(QDate(9999, 12, 31));
    if (!std::isfinite(days) || days > double(room))
        return {};
    return today.addDays(qint64(days));
}

} // namespace Forecast
