#include "data/sqlitehandle.h"

#include "data/apperror.h"
#include "data/sqlerror.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cerrno>

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

LockWait::LockWait(const QSqlDatabase &db, int waitMs) : m_db(db), m_handle(sqliteHandle(db))
{
    if (m_handle)
        sqlite3_busy_timeout(m_handle, waitMs);
}

LockWait::~LockWait()
{
    if (m_handle && sqliteHandle(m_db) == m_handle)
        sqlite3_busy_timeout(m_handle, usualMs);
}

bool failedOnLock(const QSqlDatabase &db, const QString &message)
{
    if (sqlite3 *handle = sqliteHandle(db)) {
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
    if (message.contains(QLatin1String("readonly database")))
        return WriteFailure::ReadOnly;
    return WriteFailure::Other;
}

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql) : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
        fail();
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail();
    return false;
}

void SqliteStatement::bind(int column, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (value.isNull() || !value.isValid()) {
        rc = sqlite3_bind_null(m_stmt, column);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_stmt, column, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(m_stmt, column, value.toDouble());
            break;
        default: {
            const QString text = value.toString();
            rc = sqlite3_bind_text16(m_stmt, column, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        fail();
}

void SqliteStatement::run()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        const QString message = databaseErrorText(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_reset(m_stmt);
        throw AppError(message);
    }
    sqlite3_reset(m_stmt);
}

void SqliteStatement::fail() const
{
    throw AppError(databaseErrorText(sqlite3_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db))));
}
