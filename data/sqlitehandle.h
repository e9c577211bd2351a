#pragma once

// The SQLite library under the program's Qt SQL connection, for what Qt SQL
// does not offer (the online backup, change notifications) or does slowly
// (reading many rows without a QVariant per value).

#include "data/database.h"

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
// left: the program's one statement class on its store. Errors throw
// AppError with SQLite's message. get() is for what only the library offers.
class SqliteStatement final : public DbStatement
{
public:
    SqliteStatement(sqlite3 *db, const QString &sql);
    ~SqliteStatement() override;

    sqlite3_stmt *get() const { return m_stmt; }

    void bind(int parameter, const QVariant &value) override;
    void bindNull(int parameter) override;
    void bindInteger(int parameter, qint64 value) override;
    void bindReal(int parameter, double value) override;
    void bindText(int parameter, QByteArrayView utf8) override;
    void bindText(int parameter, QStringView text) override;
    bool step() override;
    void run() override;
    void reset() override;
    qint64 changes() const override;

    int columnCount() const override;
    DbStorage storage(int column) const override;
    qint64 integer(int column) const override;
    double real(int column) const override;
    QByteArrayView utf8(int column) const override;
    QByteArrayView bytes(int column) const override;
    QString text(int column) const override;
    void readRow(DbValue *values, int count) const override;
    QVariant value(int column) const override;

    [[noreturn]] void fail() const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// The program's database on the SQLite handle of its Qt SQL connection.
// Transactions go through the connection, as the rest of the program's.
class SqliteConnection final : public DbConnection
{
public:
    // Throws the not-open message when the connection has no handle.
    explicit SqliteConnection(const QSqlDatabase &db);

    sqlite3 *handle() const { return m_handle; }

    std::unique_ptr<DbStatement> prepare(const QString &sql) override;
    qint64 lastInsertId() const override;
    bool inTransaction() const override;
    qint64 dataVersion() override;
    bool begin() override;
    void commit() override;
    void rollback() override;

private:
    QSqlDatabase m_db;
    sqlite3 *m_handle;
};
