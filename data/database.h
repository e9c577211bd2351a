#pragma once

// The one way the program's core talks to its database: statements prepared
// once and run many times, the values bound to them, the values of the rows
// they give, the record number of the last insert, and transactions. The
// store behind it is the SQLite file under the program's Qt SQL connection
// (data/sqlitehandle.h); nothing here depends on which store it is.

#include <QByteArrayView>
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <memory>

// What a connection that is closed (or none the program can use) answers:
// one message wherever the core meets it.
QString databaseNotOpenText();
[[noreturn]] void throwDatabaseNotOpen();

// How a value is stored.
enum class DbStorage { Null, Integer, Real, Text, Blob };

// A value of the current row as the store holds it: the whole number, the
// real or the bytes of a text (UTF-8) or blob, as its storage says. The
// bytes are valid until the next step.
struct DbValue
{
    DbStorage storage = DbStorage::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView bytes;
};

// A prepared statement. Parameters count from 1, columns from 0. Every error
// throws AppError with the store's message. The typed readers of a column
// convert as the store does (a real read as a whole number is cut off, a
// text read as a number is read as far as it is one); value() gives what
// the Qt driver gives.
class DbStatement
{
public:
    virtual ~DbStatement() = default;
    DbStatement(const DbStatement &) = delete;
    DbStatement &operator=(const DbStatement &) = delete;

    // Binds a value as the Qt driver binds it: NULL, whole number, real
    // number, or text (anything else as its text).
    virtual void bind(int parameter, const QVariant &value) = 0;
    virtual void bindNull(int parameter) = 0;
    virtual void bindInteger(int parameter, qint64 value) = 0;
    virtual void bindReal(int parameter, double value) = 0;
    // The text is copied.
    virtual void bindText(int parameter, QByteArrayView utf8) = 0;
    virtual void bindText(int parameter, QStringView text) = 0;

    // True for a row, false at the end, after which the statement can be
    // bound and run again.
    virtual bool step() = 0;
    // Runs a statement that gives no rows and makes it ready to run again.
    virtual void run() = 0;
    // Leaves the rows of a run unread; the bound values stay.
    virtual void reset() = 0;
    // How many rows the last run inserted, changed or deleted.
    virtual qint64 changes() const = 0;

    // The values of the current row.
    virtual int columnCount() const = 0;
    virtual DbStorage storage(int column) const = 0;
    bool isNull(int column) const { return storage(column) == DbStorage::Null; }
    virtual qint64 integer(int column) const = 0;
    virtual double real(int column) const = 0;
    // A text's UTF-8 bytes (a blob's bytes as they are), valid until the
    // next read of the column or the next step.
    virtual QByteArrayView utf8(int column) const = 0;
    // A blob's bytes (a text's UTF-8 bytes), valid as utf8().
    virtual QByteArrayView bytes(int column) const = 0;
    // A value as text, as the Qt driver gives a text; a null QString for NULL.
    virtual QString text(int column) const = 0;
    // The first `count` columns of the current row at once, for loops over
    // many rows: one call a row rather than one a value.
    virtual void readRow(DbValue *values, int count) const = 0;
    // The value as the program's Qt driver gives it: qint64, double,
    // QString for a text, QByteArray for a blob; NULL as a QVariant without
    // a type (the driver types it by the column's declaration).
    virtual QVariant value(int column) const = 0;

protected:
    DbStatement() = default;
};

// A stored date column of the current row ('YYYY-MM-DD' text, see
// Formats::storedDate); a text is read without a QVariant.
QDate storedDateOf(const DbStatement &statement, int column);

// Whether the program may change data through a connection: false once
// noteReadOnly named it (a server role with read rights only). What only
// keeps derived values current (the evaluation's active flags) is then
// computed without being written.
bool mayWriteThrough(const QSqlDatabase &db);
// Marks a connection as one that may only read, or (false) lifts the mark.
void noteReadOnly(const QSqlDatabase &db, bool readOnly);

// Begins a transaction of the connection unless one is open already; true
// when it began one (then the caller commits or rolls back). SQLite refuses a
// second BEGIN; a server only warns and goes on in the open transaction, so
// there the connection is asked first.
bool beginOwnTransaction(QSqlDatabase &db);

// The program's database behind one of its Qt SQL connections.
class DbConnection
{
public:
    // The store of an open connection; throws the not-open message when the
    // connection is closed or has no store the program knows.
    static std::unique_ptr<DbConnection> of(const QSqlDatabase &db);

    virtual ~DbConnection() = default;
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    virtual std::unique_ptr<DbStatement> prepare(const QString &sql) = 0;
    // The record number the connection's last insert gave.
    virtual qint64 lastInsertId() const = 0;
    // Whether a transaction is open on the connection.
    virtual bool inTransaction() const = 0;
    // A number that moves when another connection or program commits a
    // change (SQLite's data_version); -1 when it cannot be read.
    virtual qint64 dataVersion() = 0;

    // Begins a transaction; false when one is open already.
    virtual bool begin() = 0;
    // Throws when the commit fails; the transaction is rolled back then.
    virtual void commit() = 0;
    virtual void rollback() = 0;

protected:
    DbConnection() = default;
};

// A transaction of the connection, or the caller's when one is open: then
// the guard neither commits nor rolls back. Its own transaction is rolled
// back unless committed, however the block is left.
class DbTransaction
{
public:
    explicit DbTransaction(DbConnection &connection) : m_connection(connection), m_own(connection.begin()) { }
    ~DbTransaction()
    {
        if (m_own)
            m_connection.rollback();
    }
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

    // Whether the guard began the transaction (no caller's was open).
    bool own() const { return m_own; }
    // Commits its own transaction; inside the caller's it does nothing.
    void commit()
    {
        if (!m_own)
            return;
        m_own = false;
        m_connection.commit();
    }

private:
    DbConnection &m_connection;
    bool m_own;
};
