// Backup and restore on a database server: the server's six tables copied
// row by row into a new database file of the file edition's form, and the
// rows of such a file put back on the server in one transaction.

#include "data/serverbackup.h"

#include "data/apperror.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/dbfile.h"
#include "data/filecopy.h"
#include "data/schema.h"
#include "data/sqlitehandle.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {

const QString backupFailed = QStringLiteral("Záloha se nezdařila!");
const QString restoreFailed = QStringLiteral("Obnova se nezdařila!");

// The program's tables, parents first.
const QStringList tableNames{QStringLiteral("ZARIZENI"), QStringLiteral("UKONY"),   QStringLiteral("PROVED"),
                             QStringLiteral("PROVOZ"),   QStringLiteral("NAZVYUK"), QStringLiteral("DOKLADY")};

// How long a backup or restore waits for another program to let go of the
// tables, as the file edition waits for another program's lock.
const QString lockWait = QStringLiteral("2s");

// Rows fetched from the server at a time, and rows put on it by one
// statement: small batches where a row may hold a document of many megabytes.
constexpr int rowsPerFetch = 500;
constexpr int rowsPerInsert = 200;

// The server's SQLSTATE of a lock that was not granted in time.
const QString lockNotAvailable = QStringLiteral("55P03");

// Thrown when another program held the tables longer than lockWait.
struct TablesInUse
{ };

QString withReason(const QString &failed, const QString &reason)
{
    return reason.isEmpty() ? failed : failed + QStringLiteral("\r\n") + reason;
}

void run(DbConnection &connection, const QString &sql)
{
    connection.prepare(sql)->run();
}

// Takes the lock on all six tables at once, waiting lockWait at most (set in
// the transaction before); throws TablesInUse when it was not granted.
void lockTables(const QSqlDatabase &server, const QString &mode)
{
    QSqlQuery query(server);
    if (query.exec(QStringLiteral("LOCK TABLE ") + tableNames.join(QStringLiteral(", ")) + QStringLiteral(" IN ") + mode
                   + QStringLiteral(" MODE")))
        return;
    if (query.lastError().nativeErrorCode() == lockNotAvailable)
        throw TablesInUse();
    throw AppError(query.lastError().databaseText().trimmed());
}

// Settings of the transaction that make the server give and take values as
// the file holds them: dates as YYYY-MM-DD and reals with every digit.
void useFileFormats(DbConnection &server)
{
    run(server, QStringLiteral("SET LOCAL datestyle = 'ISO, YMD'"));
    run(server, QStringLiteral("SET LOCAL extra_float_digits = 1"));
    run(server, QStringLiteral("SET LOCAL lock_timeout = '") + lockWait + QLatin1Char('\''));
}

// A database file on a connection of its own, closed and forgotten with the object.
class LocalFile
{
public:
    LocalFile(const QString &path, bool readOnly)
        : m_name(QStringLiteral("serverbackup-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        if (readOnly)
            m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!m_db.open())
            throw AppError(m_db.lastError().text());
    }
    ~LocalFile()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    LocalFile(const LocalFile &) = delete;
    LocalFile &operator=(const LocalFile &) = delete;

    const QSqlDatabase &db() const { return m_db; }
    sqlite3 *handle() const { return sqliteHandle(m_db); }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// A file that is removed when the object goes, unless released, together
// with the journal SQLite may have left beside it.
class ScratchFile
{
public:
    explicit ScratchFile(QString path) : m_path(std::move(path)) { }
    ~ScratchFile()
    {
        if (m_path.isEmpty())
            return;
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral("-journal"));
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    void release() { m_path.clear(); }

private:
    QString m_path;
};

// The columns of a table of the file, in their order.
QStringList columnsOf(sqlite3 *file, const QString &table)
{
    SqliteStatement info(file, QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"));
    info.bindText(1, table);
    QStringList columns;
    while (info.step())
        columns << info.text(0);
    if (columns.isEmpty())
        throw AppError(QStringLiteral("V souboru chybí tabulka ") + table + QLatin1Char('.'));
    return columns;
}

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// ---------------------------------------------------------------- backup

// Puts a value of the server's row into the file's statement as the file
// edition stores it: whole numbers, reals, texts (dates among them) and
// documents as bytes.
void bindForFile(const DbStatement &row, int column, SqliteStatement &insert, int parameter)
{
    switch (row.storage(column)) {
    case DbStorage::Null:
        insert.bindNull(parameter);
        break;
    case DbStorage::Integer:
        insert.bindInteger(parameter, row.integer(column));
        break;
    case DbStorage::Real:
        insert.bindReal(parameter, row.real(column));
        break;
    case DbStorage::Text:
        insert.bindText(parameter, row.utf8(column));
        break;
    case DbStorage::Blob: {
        // An empty document is empty, not NULL: SQLite wants a pointer.
        const QByteArrayView bytes = row.bytes(column);
        if (sqlite3_bind_blob64(insert.get(), parameter, bytes.data() ? bytes.data() : "", sqlite3_uint64(bytes.size()),
                                SQLITE_TRANSIENT)
            != SQLITE_OK)
            throw AppError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(insert.get()))));
        break;
    }
    }
}

// Copies every row of one table from the server into the file, a batch of
// rows at a time through a cursor of the snapshot.
void copyTableToFile(DbConnection &server, sqlite3 *file, const QString &table)
{
    const QStringList columns = columnsOf(file, table);
    const QString list = columns.join(QStringLiteral(", "));
    SqliteStatement insert(file, QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + list
                                     + QStringLiteral(") VALUES ") + placeholders(int(columns.size())));
    run(server, QStringLiteral("DECLARE torvelka_backup NO SCROLL CURSOR FOR SELECT ") + list + QStringLiteral(" FROM ")
                    + table + QStringLiteral(" ORDER BY recid"));
    const int batch = table == QLatin1String("DOKLADY") ? 1 : rowsPerFetch;
    const std::unique_ptr<DbStatement> fetch =
        server.prepare(QStringLiteral("FETCH FORWARD %1 FROM torvelka_backup").arg(batch));
    int fetched = batch;
    while (fetched == batch) {
        fetched = 0;
        while (fetch->step()) {
            ++fetched;
            for (int c = 0; c < columns.size(); ++c)
                bindForFile(*fetch, c, insert, c + 1);
            insert.run();
        }
    }
    run(server, QStringLiteral("CLOSE torvelka_backup"));
}

// The file's triggers, each with the statement that made it.
QList<QPair<QString, QString>> triggersOf(sqlite3 *file)
{
    SqliteStatement query(file, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger'"));
    QList<QPair<QString, QString>> triggers;
    while (query.step())
        triggers.append({query.text(0), query.text(1)});
    return triggers;
}

void runInFile(sqlite3 *file, const QString &sql)
{
    SqliteStatement(file, sql).run();
}

// Writes the new database file `path` (made and empty): the program's schema,
// then the rows of all six tables read in one snapshot of the server, so
// that the file is consistent whatever others write meanwhile. The rows go
// in as they are: the triggers (a new device's order and work) stand aside
// meanwhile and come back with their own statements.
void writeFile(const QSqlDatabase &server, const QString &path)
{
    LocalFile file(path, false);
    Schema::create(file.db());
    const std::unique_ptr<DbConnection> source = DbConnection::of(server);
    DbTransaction snapshot(*source);
    run(*source, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    useFileFormats(*source);
    // The locks go first: the snapshot is taken by the first read, so
    // nothing that empties a table can come between them.
    lockTables(server, QStringLiteral("ACCESS SHARE"));
    const std::unique_ptr<DbConnection> target = DbConnection::of(file.db());
    DbTransaction writing(*target);
    const QList<QPair<QString, QString>> triggers = triggersOf(file.handle());
    for (const auto &trigger : triggers)
        runInFile(file.handle(), QStringLiteral("DROP TRIGGER ") + trigger.first);
    for (const QString &table : tableNames)
        copyTableToFile(*source, file.handle(), table);
    for (const auto &trigger : triggers)
        runInFile(file.handle(), trigger.second);
    writing.commit();
    snapshot.commit();
}

// ---------------------------------------------------------------- restore

// A value of the file's row, kept until its batch goes to the server.
struct Cell
{
    DbStorage storage = DbStorage::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes;
};

Cell cellOf(const DbStatement &row, int column)
{
    Cell cell;
    cell.storage = row.storage(column);
    switch (cell.storage) {
    case DbStorage::Integer:
        cell.integer = row.integer(column);
        break;
    case DbStorage::Real:
        cell.real = row.real(column);
        break;
    case DbStorage::Text:
    case DbStorage::Blob:
        cell.bytes = row.bytes(column).toByteArray();
        break;
    case DbStorage::Null:
        break;
    }
    return cell;
}

// A value for the server: a document column takes the bytes as they are
// (a note kept as a blob, a document kept as text); any other column reads
// text as its type reads it, so that a value it cannot hold is refused.
void bindForServer(const Cell &cell, bool documentColumn, DbStatement &insert, int parameter)
{
    switch (cell.storage) {
    case DbStorage::Null:
        insert.bindNull(parameter);
        break;
    case DbStorage::Integer:
        insert.bindInteger(parameter, cell.integer);
        break;
    case DbStorage::Real:
        insert.bindReal(parameter, cell.real);
        break;
    case DbStorage::Text:
    case DbStorage::Blob:
        if (documentColumn)
            insert.bind(parameter, QVariant(cell.bytes));
        else
            insert.bindText(parameter, QByteArrayView(cell.bytes));
        break;
    }
}

// The columns of the server's tables that hold bytes (bytea), as "TABLE.COLUMN".
QSet<QString> byteColumns(DbConnection &server)
{
    const std::unique_ptr<DbStatement> query = server.prepare(
        QStringLiteral("SELECT upper(table_name) || '.' || upper(column_name) FROM information_schema.columns "
                       "WHERE table_schema = current_schema() AND data_type = 'bytea'"));
    QSet<QString> columns;
    while (query->step())
        columns.insert(query->text(0));
    return columns;
}

// Puts every row of one table of the file on the server, several rows to a
// statement; a table of documents one row at a time.
void copyTableToServer(sqlite3 *file, DbConnection &server, const QString &table, const QSet<QString> &bytes)
{
    const QStringList columns = columnsOf(file, table);
    const int width = int(columns.size());
    std::vector<bool> isDocument;
    for (const QString &column : columns)
        isDocument.push_back(bytes.contains(table + QLatin1Char('.') + column.toUpper()));
    const int batch = std::find(isDocument.cbegin(), isDocument.cend(), true) != isDocument.cend() ? 1 : rowsPerInsert;
    const QString head = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (")
                         + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES ");
    auto statementFor = [&](int rows) {
        QStringList tuples;
        for (int r = 0; r < rows; ++r)
            tuples << placeholders(width);
        return server.prepare(head + tuples.join(QStringLiteral(", ")));
    };
    std::unique_ptr<DbStatement> full;
    std::vector<Cell> cells;
    cells.reserve(std::size_t(batch * width));
    auto send = [&] {
        const int rows = int(cells.size()) / width;
        if (rows == 0)
            return;
        std::unique_ptr<DbStatement> rest;
        if (rows == batch && !full)
            full = statementFor(batch);
        DbStatement &insert = rows == batch ? *full : *(rest = statementFor(rows));
        for (int i = 0; i < int(cells.size()); ++i)
            bindForServer(cells[std::size_t(i)], isDocument[std::size_t(i % width)], insert, i + 1);
        insert.run();
        cells.clear();
    };
    SqliteStatement rows(file, QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                                   + table + QStringLiteral(" ORDER BY RECID"));
    while (rows.step()) {
        for (int c = 0; c < width; ++c)
            cells.push_back(cellOf(rows, c));
        if (int(cells.size()) == batch * width)
            send();
    }
    send();
}

// Last in the restore's transaction, with every table still locked: the
// restore counter moves on, so that a save another workstation began on the
// old data is refused (it waits for the locks, then finds the counter moved),
// and the others are told to read everything again once this commits. A
// database without the counter (made before it, by a role that could not add
// it) only tells.
void tellOthersOfRestore(DbConnection &server)
{
    run(server, QStringLiteral("SELECT CASE WHEN has_sequence_privilege(to_regclass('torvelka_restores'), 'UPDATE') "
                               "THEN nextval(to_regclass('torvelka_restores')) END"));
    run(server, QStringLiteral("SELECT pg_notify('torvelka', 'restore ' || pg_backend_pid())"));
}

// Replaces the server's rows with those of the checked file in one
// transaction. The triggers that add to a new device stand aside (the rows
// come as they were), and each table's numbering goes on after its highest
// RECID. TRUNCATE ... RESTART IDENTITY makes the numbering part of the
// transaction too: a rollback leaves the numbers where they were.
void putOnServer(const QSqlDatabase &server, const QString &path)
{
    LocalFile file(path, true);
    const std::unique_ptr<DbConnection> target = DbConnection::of(server);
    DbTransaction restoring(*target);
    run(*target, QStringLiteral("SET LOCAL torvelka.restoring = 'on'"));
    useFileFormats(*target);
    lockTables(server, QStringLiteral("ACCESS EXCLUSIVE"));
    run(*target,
        QStringLiteral("TRUNCATE ") + tableNames.join(QStringLiteral(", ")) + QStringLiteral(" RESTART IDENTITY"));
    const QSet<QString> bytes = byteColumns(*target);
    for (const QString &table : tableNames)
        copyTableToServer(file.handle(), *target, table, bytes);
    for (const QString &table : tableNames) {
        const QString sequence = table.toLower() + QStringLiteral("_recid_seq");
        run(*target, QStringLiteral("SELECT setval('%1', COALESCE(MAX(recid), 1), MAX(recid) IS NOT NULL) FROM %2")
                         .arg(sequence, table));
    }
    tellOthersOfRestore(*target);
    restoring.commit();
}

} // namespace

void ServerBackup::backupTo(const QSqlDatabase &server, const QString &target, const BackupCheck &problemsOf)
{
    // A target that is a symbolic link stays one: the file it names is written.
    const QString resolved = FileCopy::resolvedPath(target);
    if (resolved.isEmpty() || QFileInfo(resolved).isDir())
        throw AppError(backupFailed);
    // The file is written beside the target and replaces it only when
    // complete; what a backup that was killed left there goes first.
    const QString part = FileCopy::newTemporaryBeside(resolved, QStringLiteral("part"));
    if (part.isEmpty())
        throw AppError(backupFailed);
    ScratchFile unfinished(part);
    try {
        writeFile(server, part);
    } catch (const TablesInUse &) {
        throw AppError(withReason(backupFailed, Tdm::databaseInUseText(QStringLiteral("zálohu"))));
    } catch (const std::exception &e) {
        throw AppError(withReason(backupFailed, errorMessage(e)));
    }
    if (const QString problems = problemsOf(part); !problems.isEmpty())
        throw AppError(withReason(backupFailed, problems));
    unfinished.release();
    if (!FileCopy::commitReplacing(part, resolved, QString()))
        throw AppError(backupFailed);
}

void ServerBackup::restoreFrom(const QSqlDatabase &server, const QString &source, const BackupCheck &problemsOf)
{
    // The chosen file is copied by SQLite into a private folder and checked
    // there, so that what is checked is exactly what is put in.
    const QTemporaryDir folder;
    QString reason;
    const QString incoming = folder.filePath(QStringLiteral("restore.db3"));
    if (!folder.isValid() || DbFile::copyFile(source, incoming, &reason) != DbFile::Outcome::Done)
        throw AppError(restoreFailed);
    if (const QString problems = problemsOf(incoming); !problems.isEmpty())
        throw AppError(withReason(restoreFailed, QStringLiteral("Záloha neprošla kontrolou: ") + problems));
    try {
        putOnServer(server, incoming);
    } catch (const TablesInUse &) {
        throw AppError(withReason(restoreFailed, Tdm::databaseInUseText(QStringLiteral("obnovu"))));
    } catch (const std::exception &e) {
        throw AppError(withReason(restoreFailed, errorMessage(e)));
    }
}

bool Tdm::backupOnServer(const QString &target)
{
    ServerBackup::backupTo(db, target, [this](const QString &path) { return backupProblems(path); });
    return true;
}

bool Tdm::restoreOnServer(const QString &source)
{
    if (!isConnected())
        throw AppError(withReason(restoreFailed, databaseNotOpenText()));
    ServerBackup::restoreFrom(db, source, [this](const QString &path) { return backupProblems(path); });
    // The server has the new data now; the tables read them afresh (and
    // take the restore counter as it stands now).
    dbBeforeDisconnect();
    openTables();
    return isConnected();
}
