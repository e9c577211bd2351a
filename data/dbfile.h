#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

struct sqlite3;

// Whole-database copies done by SQLite itself (its online backup API), so
// that they take SQLite's locks and journal like any other write: a copy into
// a database either happens completely or not at all, and never under
// another connection's transaction.
namespace DbFile {

// How a copy ended.
enum class Outcome {
    Done,
    Busy, // the target is locked by another connection or process
    NotADatabase, // the target file is not a readable database (damaged header)
    Failed, // any other error; see the reason
};

// Copies the whole database `from` into the database `to` (both open SQLite
// handles), replacing all of its content in one write transaction. Waits for
// locks as long as the handles' busy timeouts say. The target keeps its
// journal mode (WAL or not), whatever the source's.
Outcome copy(sqlite3 *from, sqlite3 *to, QString *reason);
// The same without looking after the journal mode.
Outcome copyPages(sqlite3 *from, sqlite3 *to, QString *reason);

// Copies the database file `source` (opened read-only) into the database
// file `target`, which is created when missing.
Outcome copyFile(const QString &source, const QString &target, QString *reason);

// Copies the database file `source` into the database open on `to`.
Outcome copyFileInto(const QString &source, sqlite3 *to, QString *reason);

// Copies the database open on `from` into the file `target` (created when missing).
Outcome copyInto(sqlite3 *from, const QString &target, QString *reason);

// While it lives, a database file may be opened read-only: the -wal and -shm
// files that SQLite makes beside a file in WAL mode then and cannot remove
// are removed when it goes (those that were there before stay).
class SideFileGuard
{
public:
    explicit SideFileGuard(const QString &path);
    ~SideFileGuard();
    SideFileGuard(const SideFileGuard &) = delete;
    SideFileGuard &operator=(const SideFileGuard &) = delete;

private:
    QString m_wal, m_shm;
    bool m_hadWal, m_hadShm;
};

// Named points of the whole-file operations ("copied", "checked", ...). A
// test may install a routine that is called at each of them (to stop the
// process there, for instance); without one they cost nothing.
using StepHook = std::function<void(const char *step)>;
void setStepHook(StepHook hook);
void reachStep(const char *step);

} // namespace DbFile
