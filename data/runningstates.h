#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QVariant>

#include <optional>
#include <vector>

// The running states (PROVOZ.PRIZNAK) of one device's operation records:
// per unit a total of the amounts rounded halves to even, km starting from
// the device's start state. One computation for the grid's recalculation and
// for the import.
namespace RunningStates {

struct Row
{
    QDate date;       // invalid dates come first
    qint64 recid = 0; // ties by RECID
    qint64 unit = 0;  // 1 km, 2 hours, 3 days; others are left alone
    double amount = 0;
    QVariant state;   // the stored state
};

// The km start as stored (POCATEKK): NULL gives 0; a value no integer holds
// makes the km states unknown.
std::optional<qint64> kmStart(const QVariant &storedStart);

// Sorts the rows oldest first and returns the rows whose stored state is
// wrong with the state they should have (NULL where a total cannot be
// computed); `km` (when given) gets the km total after the last record.
QList<QPair<qint64, QVariant>> corrections(std::vector<Row> &rows, std::optional<qint64> kmStart, qint64 *km = nullptr);

// The running state in `unit` just before an operation record of the device
// dated `date`: the total of the device's records in that unit that come
// before it in the order of the running states (date, then RECID), for km
// from the device's start state. `recid` is the record's own RECID (it does
// not count), or 0 for a new record, which comes after every record of its
// day. Nothing when the total cannot be computed. Throws AppError.
std::optional<qint64> stateBefore(const QSqlDatabase &db, qint64 zarId, qint64 unit, const QDate &date, qint64 recid);

} // namespace RunningStates
