#pragma once

// When a prescribed work counted in kilometres or engine hours will reach
// its limit, estimated from the device's recent usage in that unit.
// Non-visual; the engine applies it when asked to (TVyhodnot::setForecasting).

#include <QDate>

namespace Forecast {

// Usage is averaged over the last 365 days up to and including today, or
// from the device's first record in the unit when that is later, but over
// at least 30 days.
constexpr int windowDays = 365;
constexpr int minimumDays = 30;

// The first day whose records count: today - 364, or the day of the first
// record in the unit when that is later (an invalid first day: today - 364).
QDate windowStart(const QDate &today, const QDate &firstRecord);

// The days the usage is spread over: from the window's start to today,
// both included, and at least 30.
int periodDays(const QDate &today, const QDate &start);

// Usage per day: what the records of the window add up to, over its days.
double dailyRate(double usageInWindow, const QDate &today, const QDate &firstRecord);

// How far ahead a forecast is given. A device used so little that its limit
// lies further away than this says only that: a day centuries ahead is no
// date anyone plans by, so none is given.
constexpr int horizonYears = 10;

// Whether a forecast day is a valid day at most horizonYears after today.
bool withinHorizon(const QDate &day, const QDate &today);

// The day the remaining amount is used up: today when nothing remains (the
// work is at or over its limit); otherwise today + remaining / rate, the
// fraction of a day dropped; invalid when there was no usage (a rate of 0
// or less) or the day would lie beyond the year 9999.
QDate dueDate(double remaining, double ratePerDay, const QDate &today);

} // namespace Forecast
