#pragma once

// A realistic fleet of machines and vehicles for benchmarks: devices with
// their prescribed work, ten years of operation records and performed
// maintenance, generated from a seed so that every run sees the same data.

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

struct sqlite3;

namespace Fleet {

struct Size
{
    int devices = 2000;
    int worksPerDevice = 10;
    int recordsPerDevice = 100;
    int performedPerDevice = 20;
    int workNames = 200;
};

// The order in which operation records and performed maintenance go into
// the database: in date order across the fleet (as many users enter them
// together, day by day), or device by device (as one user fills the database
// in: one device's whole history, then the next one's).
enum class Order { ByDate, ByDevice };

// "date" or "device"; false for anything else.
bool parseOrder(const QString &text, Order &order);

// Reads a benchmark's common arguments, [<fleet.db3>] [--runs N] [--order date|device],
// into what the caller set as defaults; childArguments gets what a child run on a
// generated fleet must be given again. False, after saying why, for an unknown order.
bool parseRunArguments(const QStringList &args, QString &source, int &runs, Order &order, QStringList &childArguments);
const char *orderName(Order order);

// Fleet L (scale 1) has 2,000 devices, fleet S (scale 0.1) 200; the counts
// per device and the work-name catalogue stay the same.
Size scaled(double scale);

// "L", "S" or a scale factor such as "0.5"; false for anything else.
bool parseSize(const QString &text, Size &size);

struct Counts
{
    qint64 devices = 0;
    qint64 works = 0;
    qint64 performed = 0;
    qint64 records = 0;
    qint64 names = 0;
};

// The day the generated history ends; no record or performance is later.
QDate historyEnd();
// Moves the dates of a fleet file so that its history ends today, so that
// the evaluation shows work of every urgency rather than years of arrears.
// Throws AppError.
void shiftHistoryToToday(const QString &path);

// Fills an open database that has the program's schema and no rows, in one
// transaction. The same size and seed give the same rows. Throws AppError.
Counts fill(QSqlDatabase db, const Size &size, quint64 seed, Order order = Order::ByDate);

// Creates the database file at path (replacing one that is there) with the
// program's schema and fills it. Throws AppError.
Counts generate(const QString &path, const Size &size, quint64 seed, Order order = Order::ByDate);

// Counts the rows of a database that has the program's schema.
Counts count(QSqlDatabase db);

// Whether the command line asks for the benchmark's use (--help or -h).
bool wantsHelp(const QStringList &arguments);
// Prints the use of a benchmark that takes a fleet file, --runs and --order.
void printUsage(const char *benchmark);

// A figure of the process's memory from /proc/self/status, in KiB
// ("VmHWM:" the peak, "VmRSS:" what it holds now); -1 when unreadable.
qint64 statusKiB(const char *field);
// Sets the peak (VmHWM) to what the process holds now, after handing freed
// memory back, so that the next peak is what follows; false when the
// system does not allow it (Linux only).
bool resetPeak();

// Copies the fleet file into the folder under the given name and returns the
// copy's path: benchmarks never write into a fleet file they are given.
// Throws AppError.
QString workingCopy(const QString &source, const QString &folder, const QString &name = QStringLiteral("servisy.db3"));

// The device of heavy use that several benchmarks add to a fleet: a bus with
// 10,000 operation records over ten years (2015 to 2024), ten km works (eight
// periodic, two one-off) and one performance of each. Added in one
// transaction on a connection to a fleet file; returns its RECID. Throws
// AppError.
constexpr int heavyDeviceRecords = 10000;
qint64 addHeavyDevice(QSqlDatabase db);

// A database of its own on a PostgreSQL server, holding a copy of a fleet.
struct ServerDatabase
{
    QString name; // the database's name on the server
    QString connInfo; // a libpq connection string for it
};

// Creates a new database (bench_<random>) through the maintenance database
// the connection string names, makes the program's schema in it and loads
// every row of the fleet file into it, record numbers and all, as a restore
// writes them: one transaction, the server's insert triggers kept out
// (torvelka.restoring), each table's numbering moved on to its highest
// RECID; then the tables are vacuumed and analysed, as the server's own
// maintenance does soon after a load. When loading fails, the database is
// dropped again and AppError thrown.
ServerDatabase copyToServer(const QString &fleetPath, const QString &maintenanceConnInfo);
// Drops the database, ending every session still on it. Throws AppError.
void dropServerDatabase(const QString &maintenanceConnInfo, const QString &name);

// The fleet sizes at which every benchmark reports its ratios, so that growth
// with the fleet shows: 100, 2,000 and 8,000 devices.
const std::vector<int> &standardDeviceCounts();

// Runs the benchmark (this program) once per standard fleet size, as a child
// process on a fleet generated for it in the given order, with the same
// arguments (`arguments`, without the program's name) after the fleet's path;
// the child's output goes straight to this one's. Returns 0, or the first
// child's exit code that is not 0.
int runOnStandardFleets(const QStringList &arguments, Order order, quint64 seed = 1);

// A connection of its own to a fleet file for the lifetime of the object;
// throws AppError when the file cannot be opened.
class Connection
{
public:
    explicit Connection(const QString &path);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    QSqlDatabase &db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// The SQLite library under a connection, for the floors: rows are read
// through SQLite's C interface with every value taken once in its stored
// type, as a plain client reads them (a QVariant a value would make the floor
// slower and flatter the program). It works on the connection's own handle,
// so that the floor shares the program's page cache and its writes are not
// another program's changes. Throws AppError.
class RawConnection
{
public:
    explicit RawConnection(const QSqlDatabase &db);

    // Reads every column of every row of the statement and returns a sum of
    // what it read (so that no read can be left out by the compiler).
    double readAll(const QString &sql);
    // Runs statements that return no rows.
    void exec(const QString &sql);
    // Runs the update once for every row of the select, its first two columns
    // bound as ?1 (a whole number) and ?2 (a text); the select's further
    // columns are read on the way and their sum returned.
    double forEachRow(const QString &select, const QString &update);

private:
    sqlite3 *m_handle = nullptr;
};

// The evaluation's floor: every column the engine needs of every row of
// UKONY, PROVED and PROVOZ read once, and every work's active flag written
// back in one transaction, as the engine writes them. Returns a sum of what
// it read.
double evaluationFloor(RawConnection &connection);

// The evaluation's sums in one SQL pass, as a floor for the engine and what
// runs it: for every active work its last performance, the amount of its
// unit the device ran since then (km and hour work) and the days since then
// or the deadline's days left (day and deadline work), counted against the
// limit on the given day. Returns how many works are due or approaching,
// which keeps every row's sum in the result.
qint64 dueSumsPass(RawConnection &connection, const QDate &today);

// The fleet's own "today": the last day of its history (the latest operation
// record or performance), so that a benchmark evaluates a fleet as it stands
// without moving its dates. Throws AppError.
QDate todayOf(const QSqlDatabase &db);

} // namespace Fleet
