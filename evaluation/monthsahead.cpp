/*
 * Groups the fleet's active prescribed works into the next twelve calendar months. collect()
 * evaluates every work with forecasting on and takes each result row in the works' order, then
 * turns it into a due day and a month slot. Works without a due day and works due after the
 * twelfth month are only counted. Kept works are then sorted by month and due day.
 */
#include "evaluation/monthsahead.h"

#include "data/formats.h"
#include "evaluation/dueday.h"
#include "evaluation/engine.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace MonthsAhead {

// Sums one month's works over all evaluation codes.
int Month::total() const
{
    return std::accumulate(counts.begin(), counts.end(), 0);
}

QList<DueWork> Plan::worksOf(int month) const
{
    QList<DueWork> list;
    for (const DueWork &work : works)
        if (work.month == month)
            list.append(work);
    return list;
}

// Counts whole calendar months apart, ignoring the day of the month: today in month 11 and due in
// month 2 of the next year gives 1*12 + (2 - 11) = 3. Any negative count (overdue) becomes 0.
int monthOf(const QDate &due, const QDate &today)
{
    if (!due.isValid() || !today.isValid())
        return -1;
    const int months = (due.year() - today.year()) * 12 + (due.month() - today.month());
    if (months >= monthCount)
        return -1;
    return std::max(0, months);
}

Plan collect(TVyhodnot &engine, const QList<ResultWorks::Device> &devices, bool allDevices)
{
    Plan plan;
    plan.today = engine.today();
    const QDate first(plan.today.year(), plan.today.month(), 1);
    for (int m = 0; m < monthCount; ++m)
        plan.months[std::size_t(m)].first = first.addMonths(m);

    // Turns forecasting on so that km and hour works get a forecast day in their rows.
    engine.setForecasting(true);
    QString asRun;
    const QList<ResultWorks::Work> works = ResultWorks::readWorks(devices, allDevices, asRun);
    // Rows come in the order of `works`, so `next` names the work that belongs to each row.
    qsizetype next = 0;
    ResultWorks::evaluate(engine, works, devices, [&](const ResultWorks::Row &row) {
        const ResultWorks::Work &work = works[next++];
        if (row.rx < 0) // fulfilled
            return;
        // An expiry not after the zero day counts as none.
        const QDate expiry = Formats::storedDate(work.expiry);
        const DueDay::Work rule{
            work.kind,          work.unitCode, work.limit, expiry > Formats::dayZero() ? expiry : QDate(),
            row.ry.value_or(0), row.forecast,  {}};
        const QDate due = DueDay::of(rule, plan.today);
        const int month = monthOf(due, plan.today);
        // Tested before the month check, since monthOf also returns -1 for an invalid day.
        if (!due.isValid()) {
            ++plan.undated;
            return;
        }
        if (month < 0) {
            ++plan.later;
            return;
        }
        // Keeps the code inside the counts array, whatever the engine returns.
        const int code = std::clamp(row.rx, 0, codeCount - 1);
        ++plan.months[std::size_t(month)].counts[std::size_t(code)];
        plan.works.append(DueWork{work.recid, row.device, row.work, due, code, month});
    });
    // By month and within it by due day; works of one day as the devices come.
    std::stable_sort(plan.works.begin(), plan.works.end(), [](const DueWork &a, const DueWork &b) {
        return a.month != b.month ? a.month < b.month : a.due < b.due;
    });
    return plan;
}

} // namespace MonthsAhead
