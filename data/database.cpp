/*
 * Holds the shared pieces of the database layer: the one not-open message, reading a stored date
 * column, choosing a server or SQLite connection object for a Qt connection, beginning a
 * transaction only when none is open, and a set of read-only connection names.
 */
#include "data/database.h"

#include "data/apperror.h"
#include "data/formats.h"
#include "data/serverhandle.h"
#include "data/sqlitehandle.h"

#include <QSet>

QString databaseNotOpenText()
{
    return QStringLiteral("Databáze není otevřena.");
}

void throwDatabaseNotOpen()
{
    throw AppError(databaseNotOpenText());
}

QDate storedDateOf(const DbStatement &statement, int column)
{
    // A text column is parsed straight from its UTF-8 bytes without a QVariant, and other storage
    // goes through value().
    if (statement.storage(column) == DbStorage::Text) {
        const QByteArrayView text = statement.utf8(column);
        return Formats::storedDate(text.data(), text.size());
    }
    return Formats::storedDate(statement.value(column));
}

std::unique_ptr<DbConnection> DbConnection::of(const QSqlDatabase &db)
{
    if (isServerConnection(db))
        return std::make_unique<ServerConnection>(db);
    return std::make_unique<SqliteConnection>(db);
}

bool beginOwnTransaction(QSqlDatabase &db)
{
    if (!isServerConnection(db))
        return db.transaction();
    return db.isOpen() && DbConnection::of(db)->begin();
}

namespace {

// The connections, by name, that may only read. The program's connections
// live in the main thread.
QSet<QString> &readOnlyConnections()
{
    static QSet<QString> names;
    return names;
}

} // namespace

bool mayWriteThrough(const QSqlDatabase &db)
{
    // The mark is kept by connection name, so it stays until noteReadOnly lifts it.
    return !readOnlyConnections().contains(db.connectionName());
}

void noteReadOnly(const QSqlDatabase &db, bool readOnly)
{
    if (readOnly)
        readOnlyConnections().insert(db.connectionName());
    else
        readOnlyConnections().remove(db.connectionName());
}
