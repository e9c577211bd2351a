#pragma once

// What the importer's plan and its parts (the device plan, the record plan,
// the device matcher) share: the stored records of the devices a file names,
// the rows of the file, the columns its titles name, the devices as the
// database holds them, and the checks of a cell. Private to the importer.

#include "data/formats.h"
#include "data/runningstates.h"
#include "exchange/importer.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Exchange {

// The stored operation records of the devices a file names, as the plan read
// them, with what tells whether the database changed since.
struct ExistingRecords
{
    qint64 dataVersion = -1; // other connections' commits (PRAGMA data_version)
    qint64 totalChanges = -1; // this connection's writes
    std::map<qint64, std::vector<RunningStates::Row>> rowsOf;
    QHash<qint64, std::optional<qint64>> kmStartOf;
};

// Reads the stored operation records of the devices into `into` (and shows
// each with its description to `seen`, when given); `deviceCount` is the
// number of devices in the database, 0 when not known.
void readExisting(const QSqlDatabase &db, ExistingRecords &into, const QSet<qint64> &devices, qsizetype deviceCount,
                  const std::function<void(qint64, const RunningStates::Row &, const QString &)> &seen);

// The rows of a file, one at a time: from a reader of the file, or from a
// sheet read whole.
class Rows
{
public:
    virtual ~Rows() = default;
    virtual bool next(QStringList &cells, int &line) = 0;
    // Why the file cannot be read, once next() gave no more rows; empty
    // when it was read to its end.
    virtual QString error() const = 0;
    // About how many rows there are: room for them is taken at once rather
    // than grown (and copied) row by row.
    virtual qsizetype rowsExpected() const = 0;
};

namespace Planning {

// What a column of the file holds, by its title.
enum Column {
    cOrder,
    cName,
    cDesignation,
    cStart,
    cStartState,
    cDescription,
    cDetails,
    cDate,
    cAmount,
    cUnit,
    cState,
    cDevice
};

struct Device
{
    qint64 id;
    QString name;
    QString designation;
    qint64 order;
    QVariant startState;
};

inline QString titleOf(const Device &device)
{
    return Importer::deviceTitle(device.name, device.designation, device.order).trimmed();
}

inline QString quoted(const QString &text)
{
    return QStringLiteral("„") + text + QStringLiteral("“");
}

// A number as the editors take it: any number whose size stays below 2^53,
// where every whole number is exact; beyond that a stored value would not be
// the one written.
enum class NumberCheck { Good, Bad, TooLarge };

inline NumberCheck checkNumber(const QString &text, double *value)
{
    bool number = false;
    *value = Formats::parseNumber(text, &number);
    if (!number)
        return NumberCheck::Bad;
    return std::fabs(*value) < Formats::wholeNumberLimit ? NumberCheck::Good : NumberCheck::TooLarge;
}

// A date the editors accept: after day 0 of the day numbers.
inline bool isUsableDate(const QDate &date)
{
    return date.isValid() && Formats::dayNumber(date) > 0;
}

// The lengths the program's fields hold.
constexpr int nameLength = 32;
constexpr int designationLength = 32;
constexpr int descriptionLength = 64;

// The text of a row's cell in `column`; empty when the file has no such
// column or the row ends before it.
inline QString text(const QStringList &cells, const QHash<int, int> &columns, Column column)
{
    const int index = columns.value(column, -1);
    return index >= 0 && index < cells.size() ? cells[index] : QString();
}

// Notes a row that is not added, and why.
inline void reject(ImportPlan &result, int line, const QString &reason, const QStringList &cells)
{
    result.rejected.append({line, reason, cells});
}

// Why a text does not fit its field; empty when it fits.
inline QString tooLong(const QString &value, int length, const QString &title)
{
    return value.size() > length ? QStringLiteral("Text sloupce ") + quoted(title) + QStringLiteral(" je delší než ")
                                       + QString::number(length) + QStringLiteral(" znaků")
                                 : QString();
}

// A file as the plans read it: its rows one at a time, its titles, and which
// of its columns holds what.
struct PlanInput
{
    Rows &rows;
    const QStringList &header;
    QHash<int, int> at; // a Column -> the place of the file's column
    QList<int> unknown; // the places of the columns whose titles name nothing known
};

// The devices of a file to add, each row checked as the device editor checks
// it; the file's n-th device of a name and designation is a duplicate when
// the database holds n of them.
void planDevices(ImportPlan &result, PlanInput &file, const QList<Device> &devices);

// The operation records of a file to add, each row checked as the
// operation-record editor checks it and given its device; the records the
// database holds already count as duplicates. Reads the stored records of
// the devices the file names into `existing`.
void planRecords(ImportPlan &result, PlanInput &file, const QList<Device> &devices, std::optional<qint64> defaultDevice,
                 const QSqlDatabase &db, const std::shared_ptr<ExistingRecords> &existing);

} // namespace Planning

} // namespace Exchange
