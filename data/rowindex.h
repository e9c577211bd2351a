#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <vector>

// Which rows of a detail table belong to which device.
//
// PROVOZ and PROVED have no index on ZARID, so every query for one device
// reads the whole table. This index keeps, per connection and table, the
// record numbers of each device's rows in memory: built by one pass over
// the table on first use, and kept current by SQLite's change notification
// (every row inserted, updated or deleted on the connection, triggers
// included, is looked at again before the next answer). Queries can then
// name the device's rows by record number, which SQLite finds directly.
//
// Answers are exact: a row whose state is not certain (a change seen but
// not yet read back, a rolled-back change) is read again from the database
// before it counts. When the connection is replaced, the index starts anew.
class TDeviceRowIndex
{
public:
    // The index of `table` ("PROVOZ" or "PROVED") on the connection; null
    // when the connection is not a SQLite connection.
    static TDeviceRowIndex *of(QSqlDatabase db, const QString &table);

    // The record numbers of the device's rows, ascending. Throws AppError
    // when the database cannot be read.
    std::vector<qint64> rowsOf(qint64 deviceId);
    // The record numbers of the rows of any of the devices, ascending.
    std::vector<qint64> rowsOf(const std::vector<qint64> &deviceIds);

    // A condition naming the device's rows of `table` by record number
    // ("RECID IN (...)"), to be joined with AND to a query that keeps its own
    // condition on ZARID, so that SQLite reads just those rows instead of
    // the whole table; empty when the connection has no index or the device
    // has more rows than one statement should name.
    static QString rowsCondition(QSqlDatabase db, const QString &table, qint64 deviceId);
    // A condition naming these record numbers (ascending): a few ranges when
    // they form a few runs, else "RECID IN (...)" with the numbers in one
    // text that SQLite reads as a list (json_each) where the library has it:
    // ten thousand numbers cost SQLite's statement compiler several
    // milliseconds each time, the one text a fraction of that. No numbers
    // name no row.
    static QString recidCondition(const std::vector<qint64> &rows);

    // How many rows the next answer reads again (changed, or read while
    // their transaction could still undo them).
    std::size_t rowsToReread() const;

    ~TDeviceRowIndex();

    struct Private; // the index's state, shared with the change notification

private:
    explicit TDeviceRowIndex(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};
