/*
 * Reaches the SQLite library beneath a Qt SQL connection. sqliteHandle takes the raw handle from
 * the driver. LockWait, failedOnLock and writeFailureOf use that handle to set the lock wait and
 * to classify the last error, and fall back to SQLite's message texts when there is no handle.
 * SqliteConnection puts the handle behind the program's DbConnection interface and makes
 * SqliteStatement objects that prepare, bind, step and read columns directly, while transactions
 * still go through QSqlDatabase. Failures become an AppError carrying databaseErrorText.
 */
#include "data/sqlitehandle.h"

#include "data/apperror.h"
#include "data/sqlerror.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <sqlite3.h>

#include <cerrno>

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    // A closed connection, or one without a driver, gives nullptr rather than a stale handle.
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Only the SQLite driver reports its handle with the type name "sqlite3*"; any other driver
    // yields nullptr here.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant stores the pointer itself, so its data is read as a pointer to a sqlite3 pointer
    // and dereferenced once.
    return *static_cast<sqlite3 *const *>(handle.constData());
}

LockWait::LockWait(const QSqlDatabase &db, int waitMs) : m_db(db), m_handle(sqliteHandle(db))
{
    // While the timeout is set, a statement that meets a lock retries for up to waitMs before
    // failing with SQLITE_BUSY; a value of zero or less turns the waiting off.
    if (m_handle)
        sqlite3_busy_timeout(m_handle, waitMs);
}

LockWait::~LockWait()
{
    // The usual wait is restored only when the connection still has the same handle. If it was
    // closed or reopened meanwhile, the stored pointer is not touched.
    if (m_handle && sqliteHandle(m_db) == m_handle)
        sqlite3_busy_timeout(m_handle, usualMs);
}

bool failedOnLock(const QSqlDatabase &db, const QString &message)
{
    if (sqlite3 *handle = sqliteHandle(db)) {
        // Masking to the primary code makes extended forms count too; SQLITE_BUSY_SNAPSHOT (517 =
        // 2·256 + 5) is treated as busy.
        const int code = sqlite3_errcode(handle) & 0xff;
        return code == SQLITE_BUSY || code == SQLITE_LOCKED;
    }
    // Without the connection, the texts SQLite gives these two errors.
    return message.contains(QLatin1String("database is locked"))
           || message.contains(QLatin1String("database table is locked"))
           || message.contains(QLatin1String("database schema is locked"));
}

WriteFailure writeFailureOf(const QSqlDatabase &db, const QString &message)
{
    if (sqlite3 *handle = sqliteHandle(db)) {
        switch (sqlite3_errcode(handle) & 0xff) {
        case SQLITE_FULL:
            return WriteFailure::DiskFull;
        case SQLITE_READONLY:
            return WriteFailure::ReadOnly;
        case SQLITE_IOERR: {
            // The system's number tells a file-size limit or quota from a
            // damaged medium.
            const int reason = sqlite3_system_errno(handle);
            // sqlite3_system_errno gives the OS error of the last failed system call. No space, a
            // file too large or a quota exceeded mean no room; anything else is treated as another
            // failure.
            return reason == ENOSPC || reason == EFBIG || reason == EDQUOT ? WriteFailure::DiskFull
                                                                           : WriteFailure::Other;
        }
        default:
            return WriteFailure::Other;
        }
    }
    // Without the connection, the texts SQLite gives these errors.
    if (message.contains(QLatin1String("database or disk is full")))
        return WriteFailure::DiskFull;
    // SQLite's write refusal reads "attempt to write a readonly database", which contains this
    // text.
    if (message.contains(QLatin1String("readonly database")))
        return WriteFailure::ReadOnly;
    return WriteFailure::Other;
}

SqliteConnection::SqliteConnection(const QSqlDatabase &db) : m_db(db), m_handle(sqliteHandle(db))
{
    // Because the constructor throws here, the other methods use m_handle without checking it.
    if (!m_handle)
        throwDatabaseNotOpen();
}

std::unique_ptr<DbStatement> SqliteConnection::prepare(const QString &sql)
{
    // Each statement keeps the raw handle, not the QSqlDatabase, and binds and steps on it
    // directly.
    return std::make_unique<SqliteStatement>(m_handle, sql);
}

qint64 SqliteConnection::dataVersion()
{
    SqliteStatement query(m_handle, QStringLiteral("PRAGMA data_version"));
    return query.step() ? query.integer(0) : -1;
}

qint64 SqliteConnection::lastInsertId() const
{
    // The rowid belongs to the handle, so it also reflects inserts made through Qt on the same
    // connection.
    return sqlite3_last_insert_rowid(m_handle);
}

bool SqliteConnection::inTransaction() const
{
    // SQLite turns autocommit off inside any open transaction, whether Qt or raw SQL began it.
    return !sqlite3_get_autocommit(m_handle);
}

bool SqliteConnection::begin()
{
    return m_db.transaction();
}

void SqliteConnection::commit()
{
    // The message is read before the rollback, which could replace lastError. The rollback then
    // leaves no transaction open before the exception is thrown.
    if (!m_db.commit()) {
        const QString message = m_db.lastError().text();
        m_db.rollback();
        throw AppError(message);
    }
}

void SqliteConnection::rollback()
{
    m_db.rollback();
}

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql) : m_db(db)
{
    if (!db)
        throwDatabaseNotOpen();
    // The byte length is passed explicitly. Passing nullptr as the tail means only the first
    // statement in the text is compiled.
    const QByteArray text = sql.toUtf8();
    // If preparation fails, fail() throws out of the constructor, so the destructor does not run
    // for this object.
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
        fail();
}

SqliteStatement::~SqliteStatement()
{
    // sqlite3_finalize accepts a null statement and does nothing.
    sqlite3_finalize(m_stmt);
}

bool SqliteStatement::step()
{
    // Returns true for each row. After the last row it resets the statement and returns false.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        // The message is taken before the reset. The reset lets the statement be bound and run
        // again after the failure.
        const QString message = databaseErrorText(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_reset(m_stmt);
        throw AppError(message);
    }
    // Ready to be bound and run again.
    sqlite3_reset(m_stmt);
    return false;
}

void SqliteStatement::bind(int parameter, const QVariant &value)
{
    int rc = SQLITE_OK;
    // Both a null and an invalid QVariant bind SQL NULL.
    if (value.isNull() || !value.isValid()) {
        rc = sqlite3_bind_null(m_stmt, parameter);
    } else {
        // Integer-like types, bool included (as 1 or 0), bind as 64-bit integers and Double binds
        // as a real. Every other type binds its toString() text, so a QDate goes in as its ISO
        // text.
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_stmt, parameter, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(m_stmt, parameter, value.toDouble());
            break;
        default: {
            const QString text = value.toString();
            // SQLite takes the length in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite
            // copy the text, because `text` dies at the end of this block.
            rc = sqlite3_bind_text16(m_stmt, parameter, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        fail();
}

void SqliteStatement::bindNull(int parameter)
{
    if (sqlite3_bind_null(m_stmt, parameter) != SQLITE_OK)
        fail();
}

void SqliteStatement::bindInteger(int parameter, qint64 value)
{
    if (sqlite3_bind_int64(m_stmt, parameter, value) != SQLITE_OK)
        fail();
}

void SqliteStatement::bindReal(int parameter, double value)
{
    if (sqlite3_bind_double(m_stmt, parameter, value) != SQLITE_OK)
        fail();
}

void SqliteStatement::bindText(int parameter, QStringView text)
{
    static const char16_t empty = 0;
    // A null view has no pointer, and a null pointer would bind NULL. Pointing at a zero character
    // instead binds empty text.
    const void *chars = text.utf16() ? static_cast<const void *>(text.utf16()) : &empty;
    if (sqlite3_bind_text16(m_stmt, parameter, chars, int(text.size() * 2), SQLITE_TRANSIENT) != SQLITE_OK)
        fail();
}

void SqliteStatement::bindText(int parameter, QByteArrayView utf8)
{
    // An empty view may have no bytes at all; the text is empty, not NULL.
    if (sqlite3_bind_text(m_stmt, parameter, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        fail();
}

void SqliteStatement::run()
{
    // A returned row counts as success, but only the first step runs before the reset, so any
    // later rows are not produced.
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        const QString message = databaseErrorText(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_reset(m_stmt);
        throw AppError(message);
    }
    sqlite3_reset(m_stmt);
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
}

qint64 SqliteStatement::changes() const
{
    // sqlite3_changes64 counts the rows changed by the connection's most recent INSERT, UPDATE or
    // DELETE, whichever statement ran it.
    return sqlite3_changes64(m_db);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

DbStorage SqliteStatement::storage(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return DbStorage::Integer;
    case SQLITE_FLOAT:
        return DbStorage::Real;
    case SQLITE_TEXT:
        return DbStorage::Text;
    case SQLITE_BLOB:
        return DbStorage::Blob;
    default:
        return DbStorage::Null;
    }
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QByteArrayView SqliteStatement::utf8(int column) const
{
    // The pointer belongs to SQLite and stays valid only until the next step, reset or conversion
    // of this column. The views returned here and by bytes() share that limit.
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // The byte count is read after the text pointer, as SQLite requires; a NULL value gives an
    // empty view.
    return QByteArrayView(text, text ? sqlite3_column_bytes(m_stmt, column) : 0);
}

QByteArrayView SqliteStatement::bytes(int column) const
{
    const char *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    // A zero-length blob comes back as a null pointer, which also gives an empty view.
    return QByteArrayView(data, data ? sqlite3_column_bytes(m_stmt, column) : 0);
}

QString SqliteStatement::text(int column) const
{
    const void *chars = sqlite3_column_text16(m_stmt, column);
    if (!chars)
        return {};
    // The byte count halved gives UTF-16 units; for example, 10 bytes make 5 characters.
    return QString(static_cast<const QChar *>(chars), sqlite3_column_bytes16(m_stmt, column) / 2);
}

void SqliteStatement::readRow(DbValue *values, int count) const
{
    // `values` must hold `count` entries and `count` should not exceed columnCount(). Text and
    // blob entries are views into SQLite's memory with the same lifetime as utf8().
    for (int column = 0; column < count; ++column) {
        DbValue &value = values[column];
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER:
            value.storage = DbStorage::Integer;
            value.integer = sqlite3_column_int64(m_stmt, column);
            break;
        case SQLITE_FLOAT:
            value.storage = DbStorage::Real;
            value.real = sqlite3_column_double(m_stmt, column);
            break;
        case SQLITE_TEXT:
            value.storage = DbStorage::Text;
            value.bytes = utf8(column);
            break;
        case SQLITE_BLOB:
            value.storage = DbStorage::Blob;
            value.bytes = bytes(column);
            break;
        default:
            value.storage = DbStorage::Null;
            break;
        }
    }
}

// The one conversion of a stored value into a QVariant, the Qt SQLite
// driver's own: its texts come through SQLite's UTF-16 (which reads bytes
// that are no UTF-8 its own way), a blob stays bytes, and a real with a
// whole value stays a real.
QVariant SqliteStatement::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_BLOB: {
        const char *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(m_stmt, column)));
    }
    case SQLITE_NULL:
        return {};
    default:
        // SQLITE_TEXT falls to this branch and is read as UTF-16 by text().
        return QVariant(text(column));
    }
}

void SqliteStatement::fail() const
{
    // Reads the connection's last error code, which sentenceFor masks to its primary code.
    throw AppError(databaseErrorText(sqlite3_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db))));
}
