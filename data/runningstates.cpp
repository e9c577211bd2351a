#include "data/runningstates.h"

#include "data/formats.h"

#include <algorithm>
#include <cmath>

namespace RunningStates {

std::optional<qint64> kmStart(const QVariant &storedStart)
{
    if (storedStart.isNull())
        return 0;
    bool number = false;
    const double value = storedStart.toDouble(&number);
    if (number && Formats::isSafeWholeRange(value))
        return Formats::wholeNumber(storedStart);
    return std::nullopt;
}

QList<QPair<qint64, QVariant>> corrections(std::vector<Row> &rows, std::optional<qint64> kmState, qint64 *km)
{
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.date.isValid() != b.date.isValid())
            return !a.date.isValid();
        if (a.date != b.date)
            return a.date < b.date;
        return a.recid < b.recid;
    });
    // A state no one can compute (an absurd stored amount: 1e20, inf, NaN)
    // is unknown from there on, and written as NULL rather than as a
    // corrupted number.
    std::optional<qint64> hours = 0;
    std::optional<qint64> days = 0;
    QList<QPair<qint64, QVariant>> result;
    for (const Row &row : rows) {
        std::optional<qint64> *total = row.unit == 1 ? &kmState : row.unit == 2 ? &hours : row.unit == 3 ? &days : nullptr;
        if (!total)
            continue;
        // Halves to the even number (the default rounding mode).
        const double amount = std::nearbyint(row.amount);
        if (*total && Formats::isSafeWholeRange(amount) && Formats::isSafeWholeRange(double(**total) + amount))
            **total += static_cast<qint64>(amount);
        else
            total->reset();
        const QVariant state = *total ? QVariant(**total) : QVariant();
        const bool same = state.isNull() ? row.state.isNull()
                                         : !row.state.isNull() && Formats::wholeNumber(row.state, ~**total) == **total;
        if (!same)
            result.append({row.recid, state});
    }
    if (km)
        *km = kmState.value_or(0);
    return result;
}

} // namespace RunningStates
