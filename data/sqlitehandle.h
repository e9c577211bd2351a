#pragma once

// The SQLite library under the program's Qt SQL connection, for what Qt SQL
// does not offer (the online backup, change notifications) or does slowly
// (reading many rows without a QVariant per value).

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// The connection's SQLite handle; nullptr when it is closed or not SQLite.
sqlite3 *sqliteHandle(const QSqlDatabase &db);

// While the guard lives, the connection waits at most `waitMs` for another
// program's lock before a statement fails; afterwards it waits as usual (the
// Qt driver's five seconds).
class LockWait
{
public:
    LockWait(const QSqlDatabase &db, int waitMs);
    ~LockWait();
    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;

    static constexpr int usualMs = 5000;

private:
    QSqlDatabase m_db;
    sqlite3 *m_handle;
};

// Whether a failed statement failed on another connection's lock (SQLite's
// "busy" or "locked"): by the connection's last error code (read it before
// anything else runs on the connection), or, when the connection is gone,
// by the message the error carried.
bool failedOnLock(const QSqlDatabase &db, const QString &message);

// Why a write failed when the cause lies with the file rather than the
// data: no room (a full disk, a quota or the file-size limit), a database
// that cannot be written (read-only file, folder or medium), or neither.
// Read from the connection's last error (and the system's reason for an
// input or output error), like failedOnLock, or without the connection
// from the message.
enum class WriteFailure { Other, DiskFull, ReadOnly };
WriteFailure writeFailureOf(const QSqlDatabase &db, const QString &message);

// A prepared statement of the SQLite library, finalized however the block is
// left. Errors throw AppError with SQLite's message.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3 *db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    sqlite3_stmt *get() const { return m_stmt; }
    // True for a row, false at the end; throws on an error.
    bool step();
    // Binds a value as the Qt driver binds it: NULL, whole number, real
    // number, or text (anything else as its text). `column` counts from 1.
    void bind(int column, const QVariant &value);
    // Runs a statement that returns no rows and makes it ready to run again.
    void run();
    [[noreturn]] void fail() const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};
