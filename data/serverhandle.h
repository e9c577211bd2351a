#pragma once

// The PostgreSQL client library under the program's Qt SQL connection to a
// database server: the server edition's side of data/database.h.

#include "data/database.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <vector>

struct pg_conn;
struct pg_result;

// The connection's libpq handle; nullptr when it is closed or not on a server.
pg_conn *serverHandle(const QSqlDatabase &db);

// Whether the connection is one to a database server.
bool isServerConnection(const QSqlDatabase &db);

// The program's SQL as the server reads it: `?` parameters (outside quotes)
// numbered $1, $2, ...; everything else as it stands.
QString serverSql(const QString &sql, int *parameterCount = nullptr);

// A statement run on the server with its parameters, its whole result
// kept on the client and stepped through row by row. Values come back as
// the file edition gives them: numbers as numbers, dates as 'YYYY-MM-DD'
// text, documents as bytes.
class ServerStatement final : public DbStatement
{
public:
    ServerStatement(pg_conn *connection, const QString &sql, qint64 *lastInsertId);
    ~ServerStatement() override;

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

private:
    struct Parameter
    {
        bool null = true;
        bool binary = false;
        QByteArray data;
    };
    Parameter &parameter(int number);
    void execute();
    void clearResult();
    // The bytes of a bytea value, unescaped once per row and column.
    QByteArrayView blob(int column) const;

    pg_conn *m_connection;
    QByteArray m_sql;
    qint64 *m_lastInsertId;
    bool m_returnsRecid = false;
    std::vector<Parameter> m_parameters;
    pg_result *m_result = nullptr;
    std::vector<DbStorage> m_storage;
    std::vector<bool> m_isBlob;
    int m_row = -1;
    int m_rows = 0;
    qint64 m_changes = 0;
    mutable QByteArray m_blob;
    mutable int m_blobColumn = -1;
};

// The program's database on a server, on the libpq handle of its Qt SQL
// connection. Transactions go through the connection, as the rest of the
// program's.
class ServerConnection final : public DbConnection
{
public:
    // Throws the not-open message when the connection has no handle.
    explicit ServerConnection(const QSqlDatabase &db);

    pg_conn *handle() const { return m_handle; }

    std::unique_ptr<DbStatement> prepare(const QString &sql) override;
    qint64 lastInsertId() const override;
    bool inTransaction() const override;
    qint64 dataVersion() override;
    bool begin() override;
    void commit() override;
    void rollback() override;

private:
    QSqlDatabase m_db;
    pg_conn *m_handle;
};

// Runs one statement without parameters on the server (throws AppError
// with the server's message).
void runOnServer(pg_conn *connection, const QString &sql);

// A server connection's own writes so far: the statements of its that
// changed data (what SQLite's total_changes() is to the file); -1 when
// they cannot be read.
qint64 serverOwnChanges(const QSqlDatabase &db);
// A number that moves when other connections change data (what SQLite's
// data_version is to the file); -1 when it cannot be read.
qint64 serverDataVersion(const QSqlDatabase &db);
// How many times the server's data were restored (the restore counter of
// resources/servisy-server-live.sql); -1 when the database has no counter
// or the role may not read it.
qint64 serverRestoreCount(const QSqlDatabase &db);
// The connection's tables were read after the restores counted now: a later
// restore makes refuseWriteAfterRestore refuse.
void acceptServerRestores(const QSqlDatabase &db);
// Whether the server's data were restored since the connection's tables
// were read (false where restores are not counted).
bool serverRestoredSince(const QSqlDatabase &db);
// In a write's transaction, after its first statement (whose locks keep a
// restore out until the commit): throws WriteRefused when the data were
// restored since the connection's tables were read, so that the write,
// rolled back, never goes into the new data.
void refuseWriteAfterRestore(const QSqlDatabase &db);

// The record number the connection's last INSERT into `table` gave when it
// left RECID out (the table's counter as this connection last moved it).
qint64 serverInsertedRecid(const QSqlDatabase &db, const QString &table);

// An ascending ORDER BY term that sorts as the file does: texts by their
// bytes and NULL first. On SQLite the column as it stands; a server sorts
// by its collation and puts NULL last unless told.
QString fileOrder(const QSqlDatabase &db, const QString &column);
