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
    QDate date; // invalid dates come first
    qint64 recid = 0; // ties by RECID
    qint64 unit = 0; // 1 km, 2 hours, 3 days; others are left alone
    double amount = 0;
    QVariant state; // the stored state
};

// Inside a transaction: keeps every other connection from saving records of
// the device or recalculating its states until the transaction ends, so
// that the states written are those of all its records. On a server this
// locks the device's row (the states are never written before it); the
// file is written by one connection at a time anyway. Throws AppError.
void lockDevice(const QSqlDatabase &db, qint64 zarId);

// The km start as stored (POCATEKK): NULL gives 0; a value no integer holds
// makes the km states unknown.
std::optional<qint64> kmStart(const QVariant &storedStart);

// Sorts the rows oldest first and returns the rows whose stored state is
// wrong with the state they should have (NULL where a total cannot be
// computed); `km` (when given) gets the km total after the last record.
QList<QPair<qint64, QVariant>> corrections(std::vector<Row> &rows, std::optional<qint64> kmStart, qint64 *km = nullptr);

// What the dial showed around an operation record of the device dated
// `date` in `unit`, from the exact amounts (not the running states, which
// are totals of rounded amounts).
struct StateAround
{
    // The total of the device's records in that unit that come before it in
    // the order of the running states (date, then RECID), for km from the
    // device's start state. Nothing when the total cannot be computed.
    std::optional<double> before;
    // The lowest total reached at a record that comes after it, and that
    // record's date: a reading above it would put the record above the dial
    // of a later day. Nothing when no record follows.
    std::optional<double> later;
    QDate laterDate;
};

// The states around an operation record: `recid` is the record's own RECID
// (it does not count), or 0 for a new record, which comes after every
// record of its day. Throws AppError.
StateAround stateAround(const QSqlDatabase &db, qint64 zarId, qint64 unit, const QDate &date, qint64 recid);

// A total or difference of amounts typed with a few decimals, kept to the
// millionth: five times 7,4 is 37 and not 37,000000000000007, and 1300 less
// 1150,5 is 149,5.
double cleanedAmount(double value);

} // namespace RunningStates
