#pragma once

#include "exchange/csv.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// Devices and operation records read from a spreadsheet file, checked row by
// row before anything is written, then written in one transaction.
//
// The file's first row names the columns by the titles the grids show
// ("Název, druh", "Označení", "Počátek provozu", "Počáteční stav [km]",
// "Popis", "Podrobnosti" for devices; "Datum", "Hodnota", "Jednotka",
// "Popis", "Podrobnosti" and the device for operation records), in any
// order; "No" and "Stav" are computed by the program and ignored.
//
// The device of an operation record comes from a "Zařízení" column (the
// device title as the grids show it), from "Název, druh" + "Označení" (+ "No"
// for the order number), from a column titled with a device title (the
// operation-record grid's last column carries the current device's title),
// or else from the device the caller gives.
//
// Records are added oldest first; records of one day keep the order of the
// file (read from its end when it lists the newest first, as the grid does).
//
// Rows already in the database are recognised and not added again, so
// importing the same file twice adds nothing:
// - a device by its name and designation: the file's n-th device of one name
//   and designation is the database's n-th one;
// - an operation record by its device, date, unit, amount (to the tenth, as
//   the grid shows it) and description: the file's n-th such record is the
//   database's n-th one.
namespace Exchange {

enum class ImportKind { Devices, OperationRecords };

struct ExistingRecords;

struct DeviceRow
{
    int line = 0;
    QString name;
    QString designation;
    QDate start;         // invalid: none
    QVariant startState; // NULL or a whole number
    QString description;
    QString details;
};

struct RecordRow
{
    int line = 0;
    qint64 deviceId = 0;
    QString deviceTitle;
    QDate date;
    double amount = 0;
    int unit = 0;
    QString description;
    QString details;
};

struct RejectedRow
{
    int line = 0;
    QString reason;
    QStringList cells;
};

struct ImportPlan
{
    bool ok = false;
    QString error; // the file as a whole cannot be imported
    ImportKind kind = ImportKind::Devices;
    QString encoding;
    QChar separator;
    QList<DeviceRow> devices;
    QList<RecordRow> records;
    QList<RejectedRow> rejected;
    int duplicates = 0; // rows the database already holds
    // The stored records of the devices the file names, as the plan read
    // them; the write uses them when nothing was written since.
    std::shared_ptr<const ExistingRecords> existing;

    int additions() const { return kind == ImportKind::Devices ? int(devices.size()) : int(records.size()); }
};

struct ImportResult
{
    int devicesAdded = 0;
    int recordsAdded = 0;
    QList<qint64> newDevices;
    QList<qint64> devicesWithRecords;
};

class Importer
{
public:
    explicit Importer(const QSqlDatabase &db);

    // Reads and checks a file; writes nothing.
    ImportPlan planFile(const QString &path, std::optional<qint64> defaultDevice = std::nullopt);
    ImportPlan plan(const Csv::ReadResult &file, std::optional<qint64> defaultDevice = std::nullopt);

    // Writes what the plan adds in one transaction and recalculates the
    // running states of every device that got records; all or nothing.
    // Throws AppError (after a rollback) when the database refuses.
    ImportResult apply(const ImportPlan &plan);

    // The title of a device as the grids show it.
    static QString deviceTitle(const QString &name, const QString &designation, qint64 order);

private:
    QSqlDatabase m_db;
};

} // namespace Exchange
