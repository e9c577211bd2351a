#include "data/dbfile.h"

#include "data/apperror.h"
#include "data/sqlitehandle.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace DbFile {

namespace {

// Pages copied per step of a copy; between steps the write transaction on
// the target stays open, so the copy is still one transaction.
constexpr int pagesPerStep = 256;

StepHook &stepHook()
{
    static StepHook hook;
    return hook;
}

// A handle of our own, closed when it goes.
class OwnHandle
{
public:
    OwnHandle(const QString &path, int flags)
    {
        m_rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle, flags, nullptr);
    }
    ~OwnHandle() { sqlite3_close_v2(m_handle); }
    OwnHandle(const OwnHandle &) = delete;
    OwnHandle &operator=(const OwnHandle &) = delete;
    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3 *get() const { return m_handle; }
    QString error() const
    {
        return m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : QString::fromUtf8(sqlite3_errstr(m_rc));
    }

private:
    sqlite3 *m_handle = nullptr;
    int m_rc = SQLITE_ERROR;
};

Outcome outcomeOf(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_DONE:
    case SQLITE_OK:
        return Outcome::Done;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Outcome::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return Outcome::NotADatabase;
    default:
        return Outcome::Failed;
    }
}

// The first column of the first row of a statement, as text; empty when it fails.
QByteArray firstValue(sqlite3 *db, const char *sql)
{
    try {
        SqliteStatement statement(db, QString::fromUtf8(sql));
        if (statement.step())
            return statement.utf8(0).toByteArray().toLower();
    } catch (const AppError &) {
        // No value then: the caller tells what it means.
    }
    return {};
}

QByteArray journalMode(sqlite3 *db)
{
    return firstValue(db, "PRAGMA main.journal_mode");
}

bool setJournalMode(sqlite3 *db, const QByteArray &mode)
{
    return firstValue(db, QByteArray("PRAGMA main.journal_mode = " + mode).constData()) == mode;
}

} // namespace

SideFileGuard::SideFileGuard(const QString &path)
    : m_wal(path + QStringLiteral("-wal")), m_shm(path + QStringLiteral("-shm")), m_hadWal(QFile::exists(m_wal)),
      m_hadShm(QFile::exists(m_shm))
{ }

SideFileGuard::~SideFileGuard()
{
    // A -wal file with content holds another connection's commits.
    if (m_hadWal || QFileInfo(m_wal).size() > 0)
        return;
    QFile::remove(m_wal);
    if (!m_hadShm)
        QFile::remove(m_shm);
}

Outcome copy(sqlite3 *from, sqlite3 *to, QString *reason)
{
    // The target keeps its journal mode. The mode is part of the copied
    // pages: a copy from a file in WAL mode would otherwise leave the target
    // in WAL mode; and SQLite copies pages of another size into a database
    // in WAL mode only after it has left that mode.
    const QByteArray mode = journalMode(to);
    if (mode == "wal" && firstValue(from, "PRAGMA main.page_size") != firstValue(to, "PRAGMA main.page_size")
        && !setJournalMode(to, "delete")) {
        if (reason)
            *reason = QString::fromUtf8(sqlite3_errmsg(to));
        return Outcome::Busy;
    }
    const Outcome outcome = copyPages(from, to, reason);
    if (!mode.isEmpty()) {
        // Reading the schema makes the connection take the copied header.
        firstValue(to, "SELECT count(*) FROM sqlite_master");
        if (journalMode(to) != mode)
            setJournalMode(to, mode);
    }
    return outcome;
}

Outcome copyPages(sqlite3 *from, sqlite3 *to, QString *reason)
{
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        if (reason)
            *reason = QString::fromUtf8(sqlite3_errmsg(to));
        return outcomeOf(sqlite3_errcode(to));
    }
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_backup_step(backup, pagesPerStep);
        if (rc != SQLITE_OK)
            break;
        reachStep("copying");
    }
    // Finishing an unfinished copy rolls the target back to what it was.
    const int finished = sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE && finished != SQLITE_OK)
        rc = finished;
    if (rc == SQLITE_DONE)
        return Outcome::Done;
    if (reason)
        *reason = QString::fromUtf8(sqlite3_errstr(rc));
    return outcomeOf(rc);
}

Outcome copyFile(const QString &source, const QString &target, QString *reason)
{
    const SideFileGuard visit(source);
    const OwnHandle from(source, SQLITE_OPEN_READONLY);
    if (!from.ok()) {
        if (reason)
            *reason = from.error();
        return Outcome::Failed;
    }
    return copyInto(from.get(), target, reason);
}

Outcome copyFileInto(const QString &source, sqlite3 *to, QString *reason)
{
    const SideFileGuard visit(source);
    const OwnHandle from(source, SQLITE_OPEN_READONLY);
    if (!from.ok()) {
        if (reason)
            *reason = from.error();
        return Outcome::Failed;
    }
    return copy(from.get(), to, reason);
}

Outcome copyInto(sqlite3 *from, const QString &target, QString *reason)
{
    const OwnHandle to(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!to.ok()) {
        if (reason)
            *reason = to.error();
        return Outcome::Failed;
    }
    return copy(from, to.get(), reason);
}

void setStepHook(StepHook hook)
{
    stepHook() = std::move(hook);
}

void reachStep(const char *step)
{
    if (stepHook())
        stepHook()(step);
}

} // namespace DbFile
