#pragma once

// The months ahead of a fleet, apart from any window: for each of the next
// twelve months (the current one first) how many active prescribed works
// fall due in it, by evaluation code, and which they are. A work falls due
// on the day the calendar file gives it (evaluation/dueday.h): the end of a
// deadline term, the due day of day work, the forecast of km and hour work.
// Overdue work counts in the current month. Non-visual.

#include "evaluation/resultworks.h"

#include <QDate>
#include <QList>
#include <QString>

#include <array>

class TVyhodnot;

namespace MonthsAhead {

constexpr int monthCount = 12;
// Codes 0 to 5 of the evaluation.
constexpr int codeCount = 6;

struct DueWork
{
    qint64 workId = 0;
    QString device;
    QString work;
    QDate due; // its own due day (before today when overdue)
    int code = 0;
    int month = 0; // 0 the current month ... 11
};

struct Month
{
    QDate first; // its first day
    std::array<int, codeCount> counts{};
    int total() const;
};

struct Plan
{
    QDate today;
    std::array<Month, monthCount> months;
    QList<DueWork> works; // by month and due day, then as the devices and their works come
    int later = 0; // active works due after the twelfth month
    int undated = 0; // active works without a due day
    QList<DueWork> worksOf(int month) const;
};

// The month (0 = today's month) that a due day falls into, overdue days
// into the current one; -1 after the twelfth month or for an invalid day.
int monthOf(const QDate &due, const QDate &today);

// Evaluates every prescribed work of the devices (which writes their active
// flags, as every evaluation does) with `engine`, whose "today" is the
// plan's, and puts the active works into their months. `allDevices` as for
// ResultWorks::readWorks. Throws AppError.
Plan collect(TVyhodnot &engine, const QList<ResultWorks::Device> &devices, bool allDevices);

} // namespace MonthsAhead
