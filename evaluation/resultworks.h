#pragma once

// The works an evaluation window lists, apart from the window: read from the
// database for one device or for every device the device table shows, put
// in the devices' order, evaluated by the engine (which writes their active
// flags), and turned into the rows the window shows; and the private
// in-memory database that keeps those rows. Non-visual.

#include "data/database.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TVyhodnot;

namespace ResultWorks {

// A device whose works are listed.
struct Device
{
    qint64 id = 0;
    QString title;
    qint64 order = 0; // the device's PRIZNAK
};

// One row of the works' statement.
struct Work
{
    qint64 recid = 0;
    int device = 0; // its place in the list of devices
    qint64 kind = 0;
    qint64 nameId = 0; // UKONN
    QString name;
    double limit = 0;
    QString unit;
    qint64 unitCode = 0; // JEDNOTKA: 1 km, 2 hours, 3 days
    QString expiry; // as stored
    QString termStart;
    QDate start;
};

// One row of the window's table; a null text is a field left unassigned.
struct Row
{
    bool rz = false;
    QString device;
    qint64 order = 0;
    QString work;
    QString performed;
    QString limit;
    QString used;
    QString remaining;
    QString exceeded;
    QDate termStart;
    QDate expiry;
    int rx = 0;
    std::optional<double> ry;
    QDate forecast; // km and hour work: the day its limit is expected
    bool forecastBeyondHorizon = false; // expected only beyond the forecast's horizon
};

// Why a km or hour work has no forecast although its device was used lately:
// the day lies beyond the forecast's horizon (the tool tip of "Odhad").
QString beyondHorizonNote();

// The private in-memory database that holds the window's rows: a connection
// of its own, so nothing written here touches the program's database or
// the reloading of its tables.
class MemoryRows
{
public:
    explicit MemoryRows(const QString &connection);
    ~MemoryRows();

    // Appends rows one at a time as they come, with bound values, in one
    // transaction: commit()
    // keeps them, a writer destroyed before (an error) leaves none of them.
    class Writer
    {
    public:
        explicit Writer(MemoryRows &rows);
        ~Writer();
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;
        void add(const Row &row);
        void commit();

    private:
        std::unique_ptr<DbConnection> m_connection;
        std::optional<DbTransaction> m_transaction;
        std::unique_ptr<DbStatement> m_statement;
    };

    QSqlDatabase db;

private:
    QString m_connection;
};

// Every device the data module's device table shows, in its order and under
// its filter, as the windows over all devices take them.
QList<Device> shownDevices();

// The rows of every prescribed work of the devices, active or not, device by
// device in their order and within a device by work kind and work-name
// number; `asRun` is set to the statement as it is run. One device is
// read with its own statement; all devices with one statement whose rows
// are then put in the devices' order.
QList<Work> readWorks(const QList<Device> &devices, bool allDevices, QString &asRun);

// Evaluates every work with the engine, which writes their AKTIVNI flags,
// and hands their rows to `take` one by one in the works' order (so that
// they need not all be in memory at once). Database errors reach the caller
// as AppError; the flags written before an error stay.
void evaluate(TVyhodnot &engine, const QList<Work> &works, const QList<Device> &devices,
              const std::function<void(const Row &)> &take);

} // namespace ResultWorks
