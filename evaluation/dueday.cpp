/*
 * Turns what an evaluation found for one work into the day that work falls due, and turns a result
 * code into a short phrase.
 */
#include "evaluation/dueday.h"

#include <cmath>

namespace DueDay {

namespace {

constexpr qint64 kindDeadline = 3;
constexpr qint64 unitKm = 1;
constexpr qint64 unitHours = 2;
constexpr qint64 unitDays = 3;

// More days than any calendar date is away from another.
constexpr double maxDays = 3.7e6;

} // namespace

QDate of(const Work &work, const QDate &today)
{
    if (work.kind == kindDeadline)
        return work.expiry;
    if (work.unit == unitDays)
        return work.limit > 0 && std::abs(work.remaining) < maxDays ? today.addDays(qint64(work.remaining)) : QDate();
    if (work.unit == unitKm || work.unit == unitHours)
        return work.limitReached.isValid() ? work.limitReached : work.forecast;
    return {};
}

QString codeMeaning(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("nic není třeba");
    case 1:
        return QStringLiteral("blíží se limitu");
    case 2:
        return QStringLiteral("termín běží");
    case 3:
        return QStringLiteral("k provedení");
    case 4:
        return QStringLiteral("dávno po limitu");
    // Code 5, and any code not listed above.
    default:
        return QStringLiteral("nelze vyhodnotit");
    }
}

} // namespace DueDay
