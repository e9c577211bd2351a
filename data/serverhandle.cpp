/*
 * Lets the program's statement interface, which otherwise follows SQLite's rules, run on a
 * PostgreSQL server through libpq. ServerConnection takes the raw connection from the Qt driver
 * and hands out ServerStatements, which rewrite '?' placeholders to $n and add RETURNING recid to
 * inserts into the six tables. Each statement executes lazily on its first step and reads values
 * the way SQLite would coerce them. Statements of one connection share a last-insert-id slot keyed
 * by the connection handle. The free functions read the server's change and restore counters, and
 * keep, per connection name, the restore count the tables were read after, so that a write after
 * another user's restore can be refused.
 */
#include "data/serverhandle.h"

#include "data/apperror.h"
#include "data/formats.h"
#include "data/sqlerror.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

namespace {

// The server's numbers of the types the program's columns and results have.
enum : Oid {
    // These must equal the built-in type numbers that PQftype reports for result columns; any type
    // not listed is read as text.
    boolType = 16,
    byteaType = 17,
    int8Type = 20,
    int2Type = 21,
    int4Type = 23,
    oidType = 26,
    float4Type = 700,
    float8Type = 701,
    numericType = 1700,
};

// The record number of each connection's last insert into a table of the
// program (a statement object lives shorter than the connection).
QHash<const pg_conn *, qint64> &lastInsertIds()
{
    // Keyed by the raw handle; this file only adds or overwrites entries here and never removes
    // any.
    static QHash<const pg_conn *, qint64> ids;
    return ids;
}

// The program's own tables: an INSERT into one gives back the record number
// it got, as SQLite's last insert id does.
bool insertsIntoOwnTable(const QString &sql)
{
    // Anchored at the start and bounded by \b, so "insert into Ukony (...)" matches but "INSERT
    // INTO UKONY_X" does not; it is matched against the text after placeholder rewriting.
    static const QRegularExpression insert(
        QStringLiteral("^\\s*INSERT\\s+INTO\\s+(ZARIZENI|UKONY|PROVED|PROVOZ|NAZVYUK|DOKLADY)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression returning(QStringLiteral("\\bRETURNING\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    // An insert that already has RETURNING is left alone, so the clause is never added twice.
    return insert.match(sql).hasMatch() && !returning.match(sql).hasMatch();
}

// bool maps to Integer, like SQLite's 0/1. numeric falls through to Text here and storage()
// decides, value by value, whether it is Integer or Real.
DbStorage storageOfType(Oid type)
{
    switch (type) {
    case boolType:
    case int2Type:
    case int4Type:
    case int8Type:
    case oidType:
        return DbStorage::Integer;
    case float4Type:
    case float8Type:
        return DbStorage::Real;
    case byteaType:
        return DbStorage::Blob;
    default:
        return DbStorage::Text;
    }
}

// A whole number read from the start of a text, as SQLite reads a text as
// a number ("12abc" is 12, "abc" is 0); a real is cut off.
qint64 leadingInteger(const char *text)
{
    // strtod serves only to see whether a number starts the text at all (it skips leading
    // whitespace); "abc" leaves end == text and gives 0.
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text)
        return 0;
    // Whole numbers beyond a double's precision are read exactly.
    if (!std::strpbrk(text, ".eE"))
        return std::strtoll(text, nullptr, 10);
    // The cast cuts toward zero: "3.9" gives 3 and "-2.7" gives -2.
    return qint64(value);
}

} // namespace

pg_conn *serverHandle(const QSqlDatabase &db)
{
    if (!db.isOpen() || !isServerConnection(db))
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    // The connection belongs to the driver; callers use it but this file never finishes it.
    return *static_cast<pg_conn *const *>(handle.data());
}

bool isServerConnection(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// Placeholders are numbered in order of appearance, and a '?' inside single or double quotes
// stays: "SELECT '?' FROM t WHERE a=? AND b=?" becomes "... a=$1 AND b=$2" with a count of 2. A
// doubled quote such as 'it''s' closes and reopens the quote, so it is still skipped.
QString serverSql(const QString &sql, int *parameterCount)
{
    QString out;
    out.reserve(sql.size() + 16);
    int count = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++count);
        } else {
            out += c;
        }
    }
    if (parameterCount)
        *parameterCount = count;
    return out;
}

void runOnServer(pg_conn *connection, const QString &sql)
{
    // Only for text without parameters. On a null result PQresultStatus reports a fatal error and
    // the error message is empty, so the connection's message is thrown instead.
    PGresult *result = PQexec(connection, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    const QString message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw AppError(message.isEmpty() ? QString::fromUtf8(PQerrorMessage(connection)).trimmed() : message);
}

// ---------------------------------------------------------------- statement

ServerStatement::ServerStatement(pg_conn *connection, const QString &sql, qint64 *lastInsertId)
    : m_connection(connection), m_lastInsertId(lastInsertId)
{
    int count = 0;
    QString text = serverSql(sql, &count);
    if (insertsIntoOwnTable(text)) {
        // Trailing ';' and spaces are dropped so the clause lands inside the statement: "INSERT
        // INTO UKONY VALUES($1); " becomes "INSERT INTO UKONY VALUES($1) RETURNING recid".
        while (text.endsWith(QLatin1Char(';')) || text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        text += QStringLiteral(" RETURNING recid");
        m_returnsRecid = true;
    }
    m_sql = text.toUtf8();
    m_parameters.resize(std::size_t(count));
}

ServerStatement::~ServerStatement()
{
    clearResult();
}

// Numbers are 1-based, as in SQLite binding; binding a number above the placeholder count grows
// the list.
ServerStatement::Parameter &ServerStatement::parameter(int number)
{
    if (number < 1)
        throw AppError(QStringLiteral("column index out of range"));
    if (std::size_t(number) > m_parameters.size())
        m_parameters.resize(std::size_t(number));
    return m_parameters[std::size_t(number - 1)];
}

void ServerStatement::bind(int number, const QVariant &value)
{
    if (value.isNull() || !value.isValid()) {
        bindNull(number);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        // A bool goes as the text "1" or "0"; every parameter except bytes is sent in text format.
        bindInteger(number, value.toLongLong());
        break;
    case QMetaType::Double:
        bindReal(number, value.toDouble());
        break;
    case QMetaType::QDate:
        bindText(number, value.toDate().toString(Qt::ISODate));
        break;
    case QMetaType::QByteArray: {
        // Bytes go as they are; the server reads them as its column's type.
        Parameter &p = parameter(number);
        p.null = false;
        p.binary = true;
        p.data = value.toByteArray();
        break;
    }
    default:
        bindText(number, value.toString());
    }
}

void ServerStatement::bindNull(int number)
{
    Parameter &p = parameter(number);
    p.null = true;
    p.binary = false;
    p.data.clear();
}

void ServerStatement::bindInteger(int number, qint64 value)
{
    Parameter &p = parameter(number);
    p.null = false;
    p.binary = false;
    p.data = QByteArray::number(value);
}

void ServerStatement::bindReal(int number, double value)
{
    Parameter &p = parameter(number);
    p.null = false;
    p.binary = false;
    // 17 significant digits make the text read back as exactly the same double.
    p.data = QByteArray::number(value, 'g', 17);
}

void ServerStatement::bindText(int number, QByteArrayView utf8)
{
    Parameter &p = parameter(number);
    p.null = false;
    p.binary = false;
    p.data = utf8.toByteArray();
}

void ServerStatement::bindText(int number, QStringView text)
{
    bindText(number, QByteArrayView(text.toUtf8()));
}

void ServerStatement::clearResult()
{
    // Forgetting the cached blob column here means a later row never gets the bytes unescaped from
    // an earlier one.
    if (m_result)
        PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
    m_rows = 0;
    m_blobColumn = -1;
}

void ServerStatement::execute()
{
    clearResult();
    const int count = int(m_parameters.size());
    std::vector<const char *> values(std::size_t(count), nullptr);
    std::vector<int> lengths(std::size_t(count), 0);
    std::vector<int> formats(std::size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        const Parameter &p = m_parameters[std::size_t(i)];
        if (p.null)
            continue;
        // A text parameter needs its terminating zero; the QByteArray has one.
        values[std::size_t(i)] = p.data.constData();
        lengths[std::size_t(i)] = int(p.data.size());
        formats[std::size_t(i)] = p.binary ? 1 : 0;
    }
    // The last argument asks for every result column in text format, which is why the readers
    // parse strings and unescape bytea.
    m_result =
        PQexecParams(m_connection, m_sql.constData(), count, nullptr, values.data(), lengths.data(), formats.data(), 0);
    const ExecStatusType status = PQresultStatus(m_result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const QString message =
            QString::fromUtf8(m_result ? PQresultErrorMessage(m_result) : PQerrorMessage(m_connection)).trimmed();
        // The code lives in the result: read before the result is freed.
        const char *field = m_result ? PQresultErrorField(m_result, PG_DIAG_SQLSTATE) : nullptr;
        // Without a result there is no SQLSTATE, so "08000", the standard connection-exception
        // code, makes it read as a lost connection.
        const QString state = field ? QString::fromLatin1(field) : QStringLiteral("08000");
        clearResult();
        throw AppError(serverErrorText(state, message));
    }
    m_rows = PQntuples(m_result);
    const char *affected = PQcmdTuples(m_result);
    // PQcmdTuples gives an empty string for commands that report no row count, which counts as 0
    // changes.
    m_changes = affected && *affected ? std::strtoll(affected, nullptr, 10) : 0;
    const int columns = PQnfields(m_result);
    m_storage.assign(std::size_t(columns), DbStorage::Text);
    m_isBlob.assign(std::size_t(columns), false);
    for (int c = 0; c < columns; ++c) {
        m_storage[std::size_t(c)] = storageOfType(PQftype(m_result, c));
        m_isBlob[std::size_t(c)] = PQftype(m_result, c) == byteaType;
    }
    // For a multi-row insert, the record number of the last returned row is kept.
    if (m_returnsRecid && m_rows > 0 && m_lastInsertId)
        *m_lastInsertId = std::strtoll(PQgetvalue(m_result, m_rows - 1, 0), nullptr, 10);
}

// The first call executes with the current bindings. With 2 rows the calls return true, true and
// then false, and the result is freed, so a further step executes the statement again.
bool ServerStatement::step()
{
    if (!m_result)
        execute();
    m_blobColumn = -1;
    if (m_row + 1 < m_rows) {
        ++m_row;
        return true;
    }
    clearResult();
    return false;
}

void ServerStatement::run()
{
    execute();
    clearResult();
}

// Dropping the result makes the next step run the statement anew with whatever is bound then.
void ServerStatement::reset()
{
    clearResult();
}

qint64 ServerStatement::changes() const
{
    return m_changes;
}

int ServerStatement::columnCount() const
{
    return m_result ? PQnfields(m_result) : 0;
}

DbStorage ServerStatement::storage(int column) const
{
    if (!m_result || m_row < 0 || column < 0 || column >= int(m_storage.size()))
        return DbStorage::Null;
    if (PQgetisnull(m_result, m_row, column))
        return DbStorage::Null;
    const DbStorage kind = m_storage[std::size_t(column)];
    if (kind != DbStorage::Text || PQftype(m_result, column) != numericType)
        return kind;
    // A sum of whole numbers is a whole number, as in the file.
    return std::strpbrk(PQgetvalue(m_result, m_row, column), ".eEN") ? DbStorage::Real : DbStorage::Integer;
}

qint64 ServerStatement::integer(int column) const
{
    switch (storage(column)) {
    case DbStorage::Null:
        return 0;
    case DbStorage::Blob:
        return leadingInteger(blob(column).toByteArray().constData());
    default:
        if (PQftype(m_result, column) == boolType)
            return PQgetvalue(m_result, m_row, column)[0] == 't' ? 1 : 0;
        return leadingInteger(PQgetvalue(m_result, m_row, column));
    }
}

double ServerStatement::real(int column) const
{
    switch (storage(column)) {
    case DbStorage::Null:
        return 0;
    case DbStorage::Blob:
        return std::strtod(blob(column).toByteArray().constData(), nullptr);
    default:
        if (PQftype(m_result, column) == boolType)
            return PQgetvalue(m_result, m_row, column)[0] == 't' ? 1 : 0;
        return std::strtod(PQgetvalue(m_result, m_row, column), nullptr);
    }
}

// Only one unescaped column is kept. The returned view stays valid until a different blob column
// is unescaped or the next row is read and a blob is unescaped again.
QByteArrayView ServerStatement::blob(int column) const
{
    if (m_blobColumn != column) {
        size_t length = 0;
        unsigned char *bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char *>(PQgetvalue(m_result, m_row, column)), &length);
        m_blob = bytes ? QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(length)) : QByteArray();
        PQfreemem(bytes);
        m_blobColumn = column;
    }
    return QByteArrayView(m_blob);
}

QByteArrayView ServerStatement::utf8(int column) const
{
    switch (storage(column)) {
    case DbStorage::Null:
        return {};
    case DbStorage::Blob:
        return blob(column);
    default:
        // A view into libpq's result memory, valid until the result is cleared by the next step,
        // reset or execute.
        return QByteArrayView(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
    }
}

QByteArrayView ServerStatement::bytes(int column) const
{
    return utf8(column);
}

QString ServerStatement::text(int column) const
{
    if (storage(column) == DbStorage::Null)
        return {};
    const QByteArrayView bytes = utf8(column);
    return QString::fromUtf8(bytes.data(), bytes.size());
}

void ServerStatement::readRow(DbValue *values, int count) const
{
    for (int c = 0; c < count; ++c) {
        DbValue &value = values[c];
        value.storage = storage(c);
        value.integer = 0;
        value.real = 0;
        // Each value starts cleared, so a Null column leaves no number or bytes from an earlier
        // row.
        value.bytes = {};
        switch (value.storage) {
        case DbStorage::Integer:
            value.integer = integer(c);
            break;
        case DbStorage::Real:
            value.real = real(c);
            break;
        case DbStorage::Text:
            value.bytes = utf8(c);
            break;
        case DbStorage::Blob:
            // One blob is unescaped at a time; a row with two would lose the first.
            value.bytes = utf8(c);
            break;
        case DbStorage::Null:
            break;
        }
    }
}

QVariant ServerStatement::value(int column) const
{
    switch (storage(column)) {
    case DbStorage::Integer:
        return QVariant(integer(column));
    case DbStorage::Real:
        return QVariant(real(column));
    case DbStorage::Blob:
        return QVariant(blob(column).toByteArray());
    case DbStorage::Null:
        return {};
    default:
        return QVariant(text(column));
    }
}

// ---------------------------------------------------------------- connection

ServerConnection::ServerConnection(const QSqlDatabase &db) : m_db(db), m_handle(serverHandle(db))
{
    // The statement paths rely on a live handle: a closed connection or a non-PostgreSQL driver
    // fails here rather than later.
    if (!m_handle)
        throwDatabaseNotOpen();
}

std::unique_ptr<DbStatement> ServerConnection::prepare(const QString &sql)
{
    // operator[] creates the entry with 0, so lastInsertId() stays 0 until an insert into one of
    // the six tables returns its recid.
    return std::make_unique<ServerStatement>(m_handle, sql, &lastInsertIds()[m_handle]);
}

qint64 ServerConnection::lastInsertId() const
{
    return lastInsertIds().value(m_handle, 0);
}

bool ServerConnection::inTransaction() const
{
    // Everything other than idle counts as a transaction, including an active command, a failed
    // transaction and an unknown state on a broken connection.
    return PQtransactionStatus(m_handle) != PQTRANS_IDLE;
}

qint64 ServerConnection::dataVersion()
{
    return serverDataVersion(m_db);
}

bool ServerConnection::begin()
{
    // Only the call that actually sent BEGIN returns true; a nested begin leaves the open
    // transaction alone.
    if (inTransaction())
        return false;
    runOnServer(m_handle, QStringLiteral("BEGIN"));
    return true;
}

void ServerConnection::commit()
{
    // A transaction that failed on the server ends in a rollback: its
    // COMMIT answers ROLLBACK without an error.
    if (PQtransactionStatus(m_handle) == PQTRANS_INERROR) {
        runOnServer(m_handle, QStringLiteral("ROLLBACK"));
        throw AppError(QStringLiteral("current transaction is aborted"));
    }
    try {
        runOnServer(m_handle, QStringLiteral("COMMIT"));
    } catch (...) {
        // If COMMIT itself failed and the session is still in a transaction, it is rolled back so
        // the connection is usable again.
        if (inTransaction())
            rollback();
        throw;
    }
}

void ServerConnection::rollback()
{
    // Any error here is ignored and its result freed.
    if (inTransaction())
        PQclear(PQexec(m_handle, "ROLLBACK"));
}

namespace {

// Gives -1 when there is no handle, the query fails, or it returns no row or a NULL, and callers
// read a negative value as "unknown".
qint64 firstNumber(const QSqlDatabase &db, const QString &sql)
{
    pg_conn *handle = serverHandle(db);
    if (!handle)
        return -1;
    PGresult *result = PQexec(handle, sql.toUtf8().constData());
    qint64 value = -1;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0 && !PQgetisnull(result, 0, 0))
        value = std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10);
    PQclear(result);
    return value;
}

} // namespace

qint64 serverOwnChanges(const QSqlDatabase &db)
{
    return firstNumber(db, QStringLiteral("SELECT torvelka_own_changes()"));
}

qint64 serverDataVersion(const QSqlDatabase &db)
{
    // The counter's last value minus what torvelka_own_changes() gives for this session, so this
    // session's own writes do not look like writes of others.
    return firstNumber(db, QStringLiteral("SELECT last_value - torvelka_own_changes() FROM torvelka_changes"));
}

namespace {

// The restore count each connection's tables were read after, by connection name.
QHash<QString, qint64> &acceptedRestores()
{
    static QHash<QString, qint64> counts;
    return counts;
}

} // namespace

qint64 serverRestoreCount(const QSqlDatabase &db)
{
    // A counter never moved has no value yet: no restore so far.
    return firstNumber(db, QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE 0 END "
                                          "FROM torvelka_restores"));
}

void acceptServerRestores(const QSqlDatabase &db)
{
    if (!isServerConnection(db))
        return;
    // Stored under the connection name, so a connection with another name has its own entry.
    acceptedRestores().insert(db.connectionName(), serverRestoreCount(db));
}

bool serverRestoredSince(const QSqlDatabase &db)
{
    const qint64 accepted = acceptedRestores().value(db.connectionName(), -1);
    // Without a counter (the role may not read it) nothing is compared, and
    // no statement that could fail runs inside the caller's transaction.
    if (accepted < 0)
        return false;
    // A count that cannot be read now (the connection broke) is no restore:
    // the write fails on its own.
    const qint64 now = serverRestoreCount(db);
    // With an accepted count of 3, a current count of 4 is a restore, while a current count of -1
    // is not.
    return now >= 0 && now != accepted;
}

void refuseWriteAfterRestore(const QSqlDatabase &db)
{
    if (isServerConnection(db) && serverRestoredSince(db))
        throw WriteRefused(QStringLiteral("Změnu nelze uložit: databázi mezitím obnovil ze zálohy jiný uživatel. "
                                          "Nic nebylo zapsáno.\r\nZavřete okno úprav bez uložení; program pak "
                                          "načte obnovená data."));
}

qint64 serverInsertedRecid(const QSqlDatabase &db, const QString &table)
{
    // "UKONY" reads ukony_recid_seq. currval is per session and fails when this session has drawn
    // no value from the sequence, which gives -1.
    return firstNumber(db, QStringLiteral("SELECT currval('%1_recid_seq')").arg(table.toLower()));
}

QString fileOrder(const QSqlDatabase &db, const QString &column)
{
    // "C" collation orders by bytes, and NULLS FIRST puts nulls first in ascending order as SQLite
    // does: "nazev" becomes nazev COLLATE "C" NULLS FIRST.
    return isServerConnection(db) ? column + QStringLiteral(" COLLATE \"C\" NULLS FIRST") : column;
}
