// The backup of the database file, the check of a backup and the restore
// from one, with the scratch files beside the database that a restore uses.

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/dbfile.h"
#include "data/filecopy.h"
#include "data/modulequery.h"
#include "data/querycloser.h"
#include "data/schema.h"
#include "data/sqlerror.h"
#include "data/sqlitehandle.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using ModuleQuery::run;

QString Tdm::databaseInUseText(const QString &what)
{
    return QStringLiteral("Databázi právě používá jiný program. Ukončete ho a ") + what + QStringLiteral(" opakujte.");
}

namespace {

const QString backupFailed = QStringLiteral("Záloha se nezdařila!");
const QString restoreFailed = QStringLiteral("Obnova se nezdařila!");

// How long a backup or restore waits for another program to let go of the
// database, and how long the connection waits otherwise (the Qt driver's
// default).
constexpr int lockWaitMs = 2000;
constexpr int usualBusyMs = 5000;

AppError restoreError(const QString &detail = {})
{
    return AppError(detail.isEmpty() ? restoreFailed : restoreFailed + QStringLiteral("\r\n") + detail);
}

QString inUseText(const QString &what)
{
    return Tdm::databaseInUseText(what);
}

// Why the system refused SQLite's last read or write on the connection, in
// words for the user; empty when it was no refusal of the system.
QString systemWriteError(const QSqlDatabase &db)
{
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        return {};
    // SQLite keeps the system's error number of its last input or output
    // error only: other errors would show an earlier one.
    const int kind = sqlite3_errcode(handle) & 0xff;
    if (kind != SQLITE_IOERR && kind != SQLITE_FULL && kind != SQLITE_CANTOPEN)
        return {};
    const int code = sqlite3_system_errno(handle);
    switch (code) {
    case 0:
        return {};
    case ENOSPC:
        return QStringLiteral("Soubor zálohy nelze zapsat: na disku není místo.");
    case EDQUOT:
        return QStringLiteral("Soubor zálohy nelze zapsat: je překročena disková kvóta.");
    case EFBIG:
        return QStringLiteral("Soubor zálohy nelze zapsat: byl by větší, než systém dovoluje.");
    default:
        return QStringLiteral("Soubor zálohy nelze zapsat: ") + QString::fromLocal8Bit(std::strerror(code));
    }
}

AppError databaseInUse()
{
    return restoreError(inUseText(QStringLiteral("obnovu")));
}

// Another program's lock is waited for a while, not for ever: for the
// lifetime of the guard the connection waits lockWaitMs, then as usual.
class ShortWait
{
public:
    explicit ShortWait(const QSqlDatabase &db) : m_db(db), m_handle(sqliteHandle(db))
    {
        if (m_handle)
            sqlite3_busy_timeout(m_handle, lockWaitMs);
    }
    ~ShortWait()
    {
        if (m_handle && sqliteHandle(m_db) == m_handle)
            sqlite3_busy_timeout(m_handle, usualBusyMs);
    }
    ShortWait(const ShortWait &) = delete;
    ShortWait &operator=(const ShortWait &) = delete;

private:
    QSqlDatabase m_db;
    sqlite3 *m_handle;
};

// A file beside the database that is removed when the restore leaves,
// together with the journal or WAL files SQLite may have made for it.
class ScratchFile
{
public:
    explicit ScratchFile(QString path) : m_path(std::move(path)) { }
    ~ScratchFile()
    {
        if (m_path.isEmpty())
            return;
        QFile::remove(m_path);
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            QFile::remove(m_path + QLatin1String(suffix));
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    const QString &path() const { return m_path; }
    void release() { m_path.clear(); }

private:
    QString m_path;
};

// Scratch files that an interrupted restore left beside the database.
void removeLeftovers(const QString &database)
{
    const QFileInfo info(database);
    QDir folder(info.absolutePath());
    const QString base = QLatin1Char('.') + info.fileName() + QLatin1Char('.');
    const QStringList names =
        folder.entryList({base + QStringLiteral("restore-*"), base + QStringLiteral("previous-*")},
                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        folder.remove(name);
}

// A second name for the file (its bytes stay as they are), or else a copy.
bool keepBeside(const QString &file, const QString &other)
{
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()) == 0)
        return true;
#endif
    return QFile::copy(file, other);
}

bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    return first.exists() && second.exists() && first.canonicalFilePath() == second.canonicalFilePath();
}

// What keeps the file from being a complete database of the program, in
// words for the user; empty when nothing does. Looks at the file read-only:
// the names of its tables and views (exactly 12, NAZVYUK among them), all 21
// objects that the start-up check counts, each with the program's own
// statement and nothing besides them, the integrity of every page, the
// views, and the program's tables opened on it as at start-up.
QString problemsOf(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return QStringLiteral("Soubor neexistuje.");
    try {
        const DbFile::SideFileGuard sideFiles(path);
        Tdm checker;
        checker.dbPath = path;
        checker.db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        checker.connectDatabase();
        QSqlQuery &q = checker.q;
        QStringList names;
        {
            QueryCloser closer(q);
            run(q, QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','view') "
                                  "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
            while (q.next())
                names << q.value(0).toString();
            if (q.lastError().isValid())
                throw databaseError(q.lastError());
        }
        if (names.size() != 12 || !names.contains(QStringLiteral("NAZVYUK"), Qt::CaseInsensitive))
            return QStringLiteral("Soubor nemá tabulky a pohledy databáze programu.");
        const int objects = checker.countSchemaObjects();
        if (objects != Schema::objectCount)
            return QStringLiteral("V souboru je jen %1 z %2 objektů databáze.").arg(objects).arg(Schema::objectCount);
        // A trigger or view that does something else than the program's
        // would do it on every later write: only the program's own objects.
        const QStringList differing = Schema::differingObjects(q);
        if (!differing.isEmpty())
            return QStringLiteral("Tyto objekty databáze v souboru se liší od databáze programu: ")
                   + differing.join(QStringLiteral(", ")) + QLatin1Char('.');
        {
            QueryCloser closer(q);
            run(q, QStringLiteral("PRAGMA integrity_check"));
            const QString first = q.next() ? q.value(0).toString() : QString();
            if (first != QLatin1String("ok") || q.next() || q.lastError().isValid())
                return QStringLiteral("Soubor je poškozen: ") + first;
        }
        // Every view must compile against the tables it reads; only the
        // program's own names go into the statements.
        QSet<QString> views;
        {
            QueryCloser closer(q);
            run(q, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view'"));
            while (q.next())
                views.insert(q.value(0).toString().toUpper());
        }
        for (const QString &name : Schema::objectNames()) {
            if (!views.contains(name))
                continue;
            QueryCloser closer(q);
            run(q, QStringLiteral("SELECT * FROM ") + name + QStringLiteral(" WHERE 0"));
        }
        {
            QueryCloser closer(q);
            run(q, QStringLiteral("SELECT RECID, DOC FROM DOKLADY WHERE 0"));
        }
        checker.openTables();
        checker.tDoc->open();
        checker.DataModuleDestroy();
    } catch (const std::exception &e) {
        return errorMessage(e);
    }
    return {};
}

} // namespace

bool Tdm::backupTo(const QString &target)
{
    if (onServer())
        return backupOnServer(target);
    // A target that is a symbolic link stays one: the file it names is written.
    const QString resolved = FileCopy::resolvedPath(target);
    if (resolved.isEmpty() || QFileInfo(resolved).isDir() || sameFile(resolved, db.databaseName()))
        throw AppError(backupFailed);
    // SQLite writes the compacted copy from one read transaction, so it is
    // consistent whatever other connections do meanwhile, into a new file
    // beside the target; the target is replaced only by the complete file.
    // What a backup that was killed left beside the target goes first.
    const QString part = FileCopy::newTemporaryBeside(resolved, QStringLiteral("part"));
    if (part.isEmpty())
        throw AppError(backupFailed);
    {
        ScratchFile unfinished(part);
        const ShortWait wait(db);
        QueryCloser closer(q);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("VACUUM INTO ?")))
            throw databaseError(q.lastError());
        q.addBindValue(part);
        if (!q.exec()) {
            if (q.lastError().nativeErrorCode() == QString::number(SQLITE_BUSY))
                throw AppError(backupFailed + QStringLiteral("\r\n") + inUseText(QStringLiteral("zálohu")));
            // The system's reason, when the system refused to write the copy.
            if (const QString refused = systemWriteError(db); !refused.isEmpty())
                throw AppError(backupFailed + QStringLiteral("\r\n") + refused);
            throw databaseError(q.lastError());
        }
        unfinished.release();
    }
    if (!FileCopy::commitReplacing(part, resolved, db.databaseName()))
        throw AppError(backupFailed);
    return true;
}

bool Tdm::isValidBackup(const QString &path)
{
    return backupProblems(path).isEmpty();
}

QString Tdm::backupProblems(const QString &path)
{
    try {
        return problemsOf(path);
    } catch (const std::exception &e) {
        return errorMessage(e);
    } catch (...) {
        return QStringLiteral("Soubor nelze přečíst.");
    }
}

bool Tdm::restoreFrom(const QString &source)
{
    if (onServer())
        return restoreOnServer(source);
    if (dbPath.isEmpty())
        throw restoreError();
    // Connected but without tables (the start could not read the database)
    // counts as not connected: a failed restore leaves the connection closed.
    const bool wasConnected = isConnected() && tZarizeni->isOpen();
    const QString database = FileCopy::resolvedPath(dbPath);
    if (database.isEmpty())
        throw restoreError();
    removeRestoreLeftovers();

    // The chosen file is copied by SQLite beside the database and checked
    // there, so what is checked is exactly what is put in.
    ScratchFile incoming(FileCopy::temporaryNameBeside(database, QStringLiteral("restore")));
    QString reason;
    if (DbFile::copyFile(source, incoming.path(), &reason) != DbFile::Outcome::Done)
        throw restoreError();
    DbFile::reachStep("copied");
    const QString problems = problemsOf(incoming.path());
    if (!problems.isEmpty())
        throw restoreError(QStringLiteral("Záloha neprošla kontrolou: ") + problems);
    DbFile::reachStep("checked");

    // The copy goes into the open connection; the tables keep their rows in
    // memory until it is done, so a refused restore leaves everything as it was.
    q.finish();
    if (!wasConnected) {
        if (isConnected())
            disconnectDatabase();
        try {
            connectDatabase();
        } catch (const std::exception &e) {
            throw restoreError(errorMessage(e));
        }
    }
    auto giveUp = [this, wasConnected](const AppError &error) {
        if (!wasConnected && isConnected())
            disconnectDatabase();
        return error;
    };
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        throw giveUp(restoreError());
    const ShortWait wait(db);

    // The current data are kept beside until the program runs on the new.
    ScratchFile previous(FileCopy::temporaryNameBeside(database, QStringLiteral("previous")));
    switch (DbFile::copyInto(handle, previous.path(), &reason)) {
    case DbFile::Outcome::Done:
        break;
    case DbFile::Outcome::Busy:
        throw giveUp(databaseInUse());
    case DbFile::Outcome::NotADatabase:
        // SQLite cannot read the current file at all: it is replaced as a file.
        return replaceDamagedDatabase(database, incoming.path(), wasConnected);
    case DbFile::Outcome::Failed:
        throw giveUp(restoreError(reason));
    }
    DbFile::reachStep("kept");

    // One write transaction of SQLite's, under its locks and with its
    // journal: all of the new data, or (also after a crash) the old.
    switch (DbFile::copyFileInto(incoming.path(), handle, &reason)) {
    case DbFile::Outcome::Done:
        break;
    case DbFile::Outcome::Busy:
        throw giveUp(databaseInUse());
    case DbFile::Outcome::NotADatabase:
    case DbFile::Outcome::Failed:
        throw giveUp(restoreError(reason));
    }
    DbFile::reachStep("installed");

    try {
        // A fresh connection: nothing of the old data stays in any cache.
        disconnectDatabase();
        connectDatabase();
        if (countSchemaObjects() != Schema::objectCount)
            throw AppError(QStringLiteral("Obnovená databáze nemá všechny objekty."));
        openTables();
    } catch (const std::exception &e) {
        const AppError error = restoreError(errorMessage(e));
        // The old data go back in the same way.
        if (isConnected())
            disconnectDatabase();
        try {
            connectDatabase();
            if (sqlite3 *again = sqliteHandle(db))
                DbFile::copyFileInto(previous.path(), again, nullptr);
        } catch (const std::exception &) { }
        reconnectAsBefore(wasConnected);
        throw error;
    }
    DbFile::reachStep("reopened");
    return isConnected();
}

void Tdm::removeRestoreLeftovers()
{
    const QString database = FileCopy::resolvedPath(dbPath);
    if (!dbPath.isEmpty() && !database.isEmpty())
        removeLeftovers(database);
}

void Tdm::reconnectAsBefore(bool wasConnected)
{
    if (isConnected())
        disconnectDatabase();
    if (!wasConnected)
        return;
    try {
        connectDatabase();
        openTables();
    } catch (const std::exception &) {
        // The restore's own failure is the one to report.
        if (isConnected())
            disconnectDatabase();
    }
}

bool Tdm::replaceDamagedDatabase(const QString &database, const QString &incoming, bool wasConnected)
{
    if (isConnected())
        disconnectDatabase();
    auto giveUp = [this, wasConnected](const AppError &error) {
        reconnectAsBefore(wasConnected);
        return error;
    };
    for (const char *suffix : {"-journal", "-wal"}) {
        if (QFileInfo(database + QLatin1String(suffix)).size() > 0)
            throw giveUp(databaseInUse());
    }
    const QString previous = FileCopy::temporaryNameBeside(database, QStringLiteral("previous"));
    if (QFileInfo::exists(database) && !keepBeside(database, previous))
        throw giveUp(restoreError());
    DbFile::reachStep("kept");
    QString reason;
    if (!FileCopy::commitReplacing(incoming, database, previous, &reason)) {
        QFile::remove(previous);
        throw giveUp(restoreError(reason));
    }
    DbFile::reachStep("installed");
    try {
        connectDatabase();
        if (countSchemaObjects() != Schema::objectCount)
            throw AppError(QStringLiteral("Obnovená databáze nemá všechny objekty."));
        openTables();
    } catch (const std::exception &e) {
        if (isConnected())
            disconnectDatabase();
        if (QFileInfo::exists(previous))
            std::rename(QFile::encodeName(previous).constData(), QFile::encodeName(database).constData());
        throw giveUp(restoreError(errorMessage(e)));
    }
    QFile::remove(previous);
    DbFile::reachStep("reopened");
    return isConnected();
}
