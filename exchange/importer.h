#pragma once

#include "exchange/csv.h"

#include <QDate>
#include <QHash>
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
class Rows;

struct DeviceRow
{
    int line = 0;
    QString name;
    QString designation;
    QDate start; // invalid: none
    QVariant startState; // NULL or a whole number
    QString description;
    QString details;
};

// An operation record to be added. A file may hold hundreds of thousands of
// them: its texts are kept once each in ImportPlan::texts, and the device is
// named by its number only (ImportPlan::deviceTitles has the titles).
struct RecordRow
{
    qint64 deviceId = 0;
    QDate date;
    double amount = 0;
    int line = 0;
    int unit = 0;
    quint32 description = 0; // places in ImportPlan::texts
    quint32 details = 0;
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
    // The titles of the devices the records go to, as the grids show them.
    QHash<qint64, QString> deviceTitles;
    // The texts of the records, each once; the first is the empty text.
    QStringList texts{QString()};
    int duplicates = 0; // rows the database already holds
    // The stored records of the devices the file names, as the plan read
    // them; the write uses them when nothing was written since.
    std::shared_ptr<const ExistingRecords> existing;

    QString text(quint32 place) const { return texts.value(qsizetype(place)); }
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
    // The file is read a row at a time: only the rows to add (and those
    // refused) are kept, never the whole file.
    ImportPlan planFile(const QString &path, std::optional<qint64> defaultDevice = std::nullopt);
    ImportPlan plan(const Csv::ReadResult &file, std::optional<qint64> defaultDevice = std::nullopt);

    // Writes what the plan adds in one transaction and recalculates the
    // running states of every device that got records; all or nothing.
    // Throws AppError (after a rollback) when the database refuses.
    ImportResult apply(const ImportPlan &plan);

    // The title of a device as the grids show it.
    static QString deviceTitle(const QString &name, const QString &designation, qint64 order);

private:
    ImportPlan plan(const QString &encoding, QChar separator, const QStringList &header, const QString &error,
                    Rows &rows, std::optional<qint64> defaultDevice);

    QSqlDatabase m_db;
};

} // namespace Exchange

Q_DECLARE_TYPEINFO(Exchange::RecordRow, Q_RELOCATABLE_TYPE);
