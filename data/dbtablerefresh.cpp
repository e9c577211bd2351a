// The table component: what a connection wrote, opening and closing,
// refreshes after writes, and telling bound views.

#include "data/dbtable.h"
#include "data/dbtableprivate.h"
#include "data/serverhandle.h"

#include "data/apperror.h"
#include "data/formats.h"
#include "data/sqlerror.h"
#include "data/sqlitehandle.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace TablePrivate {

QHash<QString, Journal> &journals()
{
    static QHash<QString, Journal> all;
    return all;
}

} // namespace TablePrivate

using TablePrivate::Journal;
using TablePrivate::journalLimit;
using TablePrivate::journals;

// ---------------------------------------------------------------- writes of a connection

void TTable::noteWrite(const QSqlDatabase &db, const QString &tableName, qint64 before, qint64 after)
{
    if (after <= before)
        return;
    Journal &journal = journals()[db.connectionName()];
    journal.entries.push_back({before, after, tableName.toUpper()});
    if (journal.entries.size() > journalLimit)
        journal.entries.pop_front();
}

void TTable::forgetWrites(const QSqlDatabase &db)
{
    const auto journal = journals().find(db.connectionName());
    if (journal != journals().end())
        journal->entries.clear();
}

qint64 TTable::totalChanges(const QSqlDatabase &db)
{
    if (isServerConnection(db))
        return serverOwnChanges(db);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT total_changes()")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

qint64 TTable::dataVersion(const QSqlDatabase &db)
{
    if (isServerConnection(db))
        return serverDataVersion(db);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// True when the rows in memory are what the database holds at `now`:
// nothing was written since the load, or only other tables were.
bool TTable::isUpToDate(qint64 now) const
{
    if (m_loadedChanges < 0 || now < m_loadedChanges)
        return false;
    // total_changes() counts this connection's writes only; what other
    // connections and programs committed shows in the data version.
    if (m_loadedVersion < 0 || dataVersion(m_db) != m_loadedVersion)
        return false;
    qint64 at = m_loadedChanges;
    if (at == now)
        return true;
    const auto journal = journals().constFind(m_db.connectionName());
    if (journal == journals().cend())
        return false;
    for (const Journal::Entry &entry : journal->entries) {
        if (entry.after <= at)
            continue;
        if (entry.before != at || entry.table.compare(m_tableName, Qt::CaseInsensitive) == 0)
            return false;
        at = entry.after;
        if (at == now)
            return true;
    }
    return false;
}

// After our own write of `ownChanges` rows, committed by us: when nothing else
// changed, the other tables are told, and the rows in memory (which the
// caller updates) stay current.
void TTable::wroteOwnRows(qint64 before, qint64 after, qint64 ownChanges, bool committedHere)
{
    if (!committedHere || after - before != ownChanges || ownChanges <= 0)
        return;
    const bool current = isUpToDate(before);
    noteWrite(m_db, m_tableName, before, after);
    if (current)
        m_loadedChanges = after;
}

// ---------------------------------------------------------------- open, close, refresh

void TTable::open()
{
    if (isOpen())
        return;
    load();
    m_state = State::Browse;
    ++journals()[m_db.connectionName()].openTables;
    sortRows();
    applyFilter();
    m_current = m_view.isEmpty() ? -1 : 0;
    m_eof = m_view.isEmpty();
    notifyReset();
    notifyCurrent();
    if (afterOpen)
        afterOpen(*this);
    if (afterScroll)
        afterScroll(*this);
}

void TTable::close()
{
    if (!isOpen())
        return;
    m_state = State::Inactive;
    {
        auto journal = journals().find(m_db.connectionName());
        if (journal != journals().end() && --journal->openTables <= 0)
            journals().erase(journal);
    }
    m_columns.clear();
    m_text.clear();
    m_rowCount = 0;
    m_deleted.clear();
    m_computedRows.clear();
    m_sorted.clear();
    m_sorted.squeeze();
    m_view.clear();
    m_view.squeeze();
    m_buckets.clear();
    m_bucketsValid = false;
    m_buffer.clear();
    m_modified.clear();
    m_editStorageRow = -1;
    m_lookupIndexes.clear();
    m_loadedChanges = -1;
    m_loadedVersion = -1;
    m_current = -1;
    m_eof = true;
    notifyReset();
    emit stateChanged();
}

void TTable::refresh()
{
    requireBrowse();
    const qint64 current = m_current >= 0 ? recid() : 0;
    const qint64 now = totalChanges();
    if (!m_db.isOpen()) {
        // The connection to a server broke under the open table: it shows
        // the rows it has until the connection is back.
    } else if (!isUpToDate(now)) {
        load();
        sortRows();
    } else {
        // The rows are current; derived values may come from other tables
        // that were reloaded meanwhile, so they are computed afresh.
        m_loadedChanges = now;
        for (auto &[row, computed] : m_computedRows)
            computed.current = false;
    }
    applyFilter();
    notifyReset();
    const int row = viewRowOfRecid(current);
    setCurrent(row >= 0 ? row : (m_view.isEmpty() ? -1 : 0), true);
}

void TTable::noteOwnWrite(qint64 before, qint64 after)
{
    requireOpen();
    const bool current = isUpToDate(before);
    noteWrite(m_db, m_tableName, before, after);
    if (current)
        m_loadedChanges = after;
}

void TTable::rereadRecords(const QList<qint64> &recids)
{
    requireBrowse();
    if (recids.isEmpty())
        return;
    const qint64 current = m_current >= 0 ? recid() : 0;
    for (const qint64 id : recids) {
        bool isNew = false;
        const int row = rereadRow(id, &isNew);
        if (row >= 0)
            placeRow(row, isNew);
    }
    applyFilter();
    notifyReset();
    keepCurrent(current);
}

void TTable::refilter()
{
    requireOpen();
    const qint64 current = m_current >= 0 && m_state == State::Browse ? recid() : 0;
    applyFilter();
    notifyReset();
    const int row = viewRowOfRecid(current);
    setCurrent(row >= 0 ? row : (m_view.isEmpty() ? -1 : 0), false);
}

// ---------------------------------------------------------------- views

void TTable::disableControls()
{
    ++m_disableCount;
}

void TTable::enableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_pendingReset) {
        m_pendingReset = false;
        emit modelReset();
        emit currentChanged(m_current);
    }
}

void TTable::notifyReset()
{
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    emit modelReset();
}

void TTable::notifyCurrent()
{
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    emit currentChanged(m_current);
}
