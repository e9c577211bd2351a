// The table component: editing rows and posting them to the database.

#include "data/dbtable.h"
#include "data/dbtableprivate.h"
#include "data/serverhandle.h"

#include "data/apperror.h"
#include "data/database.h"
#include "data/formats.h"
#include "data/sqlerror.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

// ---------------------------------------------------------------- editing

void TTable::requireOpen() const
{
    if (!isOpen())
        throw AppError(QStringLiteral("%1: tabulka není otevřena").arg(m_tableName));
}

void TTable::requireBrowse() const
{
    requireOpen();
    if (m_state != State::Browse)
        throw AppError(QStringLiteral("%1: tabulka je v režimu úprav").arg(m_tableName));
}

// Starts an insert with one empty value per field and nothing marked as modified, so that post
// writes only the fields the caller sets and the schema supplies the rest; a storage row of -1
// ties the buffer to no row in memory.
void TTable::append()
{
    requireBrowse();
    m_buffer = Values(m_fields.size());
    m_modified = QVector<bool>(m_fields.size(), false);
    m_editStorageRow = -1;
    m_state = State::Insert;
    emit stateChanged();
}

// Fills the edit buffer from the current visible row. Data fields come from the columns and
// computed fields from the computed values, so a record over the buffer sees the whole row.
void TTable::edit()
{
    requireBrowse();
    // m_current is -1 when no row passes the filter, so there is nothing to copy.
    if (m_current < 0)
        throw AppError(QStringLiteral("%1: žádný záznam k úpravě").arg(m_tableName));
    m_editStorageRow = m_view[m_current];
    m_buffer = Values(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        m_buffer[i] = m_fields[i].isDataField() ? cellValue(m_editStorageRow, i) : computedValue(m_editStorageRow, i);
    m_modified = QVector<bool>(m_fields.size(), false);
    // The edit base is the snapshot that storedRowSinceEdit compares the database with. It is
    // taken before any setValue, so it holds what the user began from.
    m_editBase = m_buffer;
    m_state = State::Edit;
    emit stateChanged();
}

void TTable::setValue(const QString &fieldName, const QVariant &value)
{
    if (m_state != State::Insert && m_state != State::Edit)
        throw AppError(QStringLiteral("%1: tabulka není v režimu úprav").arg(m_tableName));
    const int index = fieldIndex(fieldName);
    if (index < 0 || m_fields[index].kind != TField::Kind::Data)
        throw AppError(QStringLiteral("%1: pole %2 nelze zapsat").arg(m_tableName, fieldName));
    // Passing the value through toStored and then fromStored gives it the same form as a value
    // read from the database, so the buffer and the edit base can be compared value by value.
    m_buffer[index] = fromStored(m_fields[index], toStored(m_fields[index], value));
    // A field is marked even when the new value equals the old one, and post writes every marked
    // column.
    m_modified[index] = true;
}

bool TTable::isModified(const QString &fieldName) const
{
    const int index = fieldIndex(fieldName);
    // Outside an insert or edit m_modified is empty, so the bounds check makes every field
    // unmodified.
    return index >= 0 && index < m_modified.size() && m_modified[index];
}

// Reads one row again (after a write) into memory; a row that is no longer
// in the database leaves memory too. Returns its row number, or -1; a row
// read is out of the sort order and the index by key until placeRow puts it
// back. `isNew` tells whether the row was not in memory before.
int TTable::rereadRow(qint64 recid, bool *isNew)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE RECID=?").arg(selectList(), m_tableName)))
        throw databaseError(q.lastError());
    q.addBindValue(recid);
    if (!q.exec())
        throw databaseError(q.lastError());
    int row = storageRowOfRecid(recid);
    if (isNew)
        *isNew = row < 0;
    if (!q.next()) {
        if (row >= 0)
            removeStorageRow(row);
        return -1;
    }
    if (row < 0) {
        row = insertStorageRow(recid);
    } else if (m_bucketsValid && m_keyField >= 0) {
        const auto bucket = m_buckets.find(keyOf(row, m_keyField));
        if (bucket != m_buckets.end()) {
            bucket->removeOne(row);
            if (bucket->isEmpty())
                m_buckets.erase(bucket);
        }
    }
    // The query's columns hold only the data fields, in field order, so the position advances only
    // on data fields.
    int column = 0;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (!m_fields[i].isDataField())
            continue;
        Cell cell;
        bool isNull = true;
        putStored(m_fields[i], cell, isNull, m_text, q.value(column++));
        m_columns[std::size_t(i)].set(std::size_t(row), cell, isNull);
    }
    // Cached computed values and look-up indexes built from the old cells would be stale, so they
    // are dropped.
    forgetComputed(row);
    m_lookupIndexes.clear();
    return row;
}

namespace {

// A transaction of our own when none is open; commits on request, rolls back
// when left by an error.
class OwnTransaction
{
public:
    // m_own is true only when this object began the transaction; inside a caller's transaction it
    // stays false, and commit and rollback are left to the caller.
    explicit OwnTransaction(QSqlDatabase db) : m_db(std::move(db)), m_own(beginOwnTransaction(m_db)) { }
    ~OwnTransaction()
    {
        // The flag is still set only when commit was never reached, as when an exception leaves
        // the scope.
        if (m_own)
            m_db.rollback();
    }
    OwnTransaction(const OwnTransaction &) = delete;
    OwnTransaction &operator=(const OwnTransaction &) = delete;
    // True when the writes were committed here (and not in a caller's transaction).
    bool commit()
    {
        if (!m_own)
            return false;
        // The flag is cleared before committing, so a failed commit, already rolled back below, is
        // not rolled back a second time by the destructor.
        m_own = false;
        if (!m_db.commit()) {
            const QString message = databaseErrorText(m_db.lastError());
            m_db.rollback();
            throw AppError(message);
        }
        return true;
    }

private:
    QSqlDatabase m_db;
    bool m_own;
};

} // namespace

// Checks required fields, writes the modified columns in one statement inside a transaction, and
// reports the change count. It then reads the row back and returns to Browse, puts the row in its
// place in the sort order and the filter, and goes back to it.
void TTable::post()
{
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    for (int i = 0; i < m_fields.size(); ++i) {
        const TField &f = m_fields[i];
        // In an edit every required field must have a value. In an insert only the fields set
        // must, since unset ones get the schema's defaults. RECID is skipped because the database
        // assigns it.
        if (f.required && f.isDataField() && i != m_recidField && m_buffer[i].isNull()
            && (m_state == State::Edit || m_modified[i]))
            throw AppError(QStringLiteral("Pole %1 musí mít hodnotu.").arg(f.caption()));
    }

    // Only the columns that were set: the others get the schema's defaults.
    QStringList columns;
    QVariantList values;
    for (int i = 0; i < m_fields.size(); ++i) {
        const TField &f = m_fields[i];
        if (f.isDataField() && m_modified[i] && i != m_recidField) {
            columns << f.name;
            values << toStored(f, m_buffer[i]);
        }
    }

    OwnTransaction transaction(m_db);
    // The change counter read before and after the write lets wroteOwnRows count these changes as
    // this table's own.
    const qint64 before = totalChanges();
    QSqlQuery q(m_db);
    qint64 id = 0;
    qint64 written = 0;
    if (m_state == State::Insert) {
        QString sql;
        if (columns.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_tableName);
        } else {
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i)
                marks << QStringLiteral("?");
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(m_tableName, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        }
        if (!q.prepare(sql))
            throw databaseError(q.lastError());
        for (const QVariant &v : std::as_const(values))
            q.addBindValue(v);
        if (!q.exec())
            throw databaseError(q.lastError());
        // A server connection asks serverInsertedRecid for the new row's RECID; otherwise the
        // driver's last insert id is used.
        id = isServerConnection(m_db) ? serverInsertedRecid(m_db, m_tableName) : q.lastInsertId().toLongLong();
        written = 1;
    } else {
        id = m_buffer.value(m_recidField).toLongLong();
        // An edit with no modified column runs no statement and leaves written at 0, but the row
        // is still read again and shown.
        if (!columns.isEmpty()) {
            QStringList sets;
            for (const QString &c : std::as_const(columns))
                sets << c + QStringLiteral("=?");
            if (!q.prepare(
                    QStringLiteral("UPDATE %1 SET %2 WHERE RECID=?").arg(m_tableName, sets.join(QLatin1Char(',')))))
                throw databaseError(q.lastError());
            for (const QVariant &v : std::as_const(values))
                q.addBindValue(v);
            q.addBindValue(id);
            if (!q.exec())
                throw databaseError(q.lastError());
            // This is 0 when the row was deleted meanwhile; rereadRow then removes it from memory.
            written = q.numRowsAffected();
        }
    }
    q.finish();
    // This check runs after the write and before the commit, so if it throws, the own transaction
    // rolls back.
    refuseWriteAfterRestore(m_db);
    const bool committed = transaction.commit();
    m_lastPostedRecid = id;
    wroteOwnRows(before, totalChanges(), written, committed);

    bool isNew = false;
    // Reading the row back brings in defaults and values set by triggers. It returns -1 when the
    // row no longer exists.
    const int row = rereadRow(id, &isNew);
    // The state goes back to Browse before filtering and locating, so value() reads rows rather
    // than the cleared buffer.
    m_state = State::Browse;
    m_buffer.clear();
    m_modified.clear();
    m_editBase.clear();
    m_editStorageRow = -1;
    if (row >= 0)
        placeRow(row, isNew);
    applyFilter();
    notifyReset();
    emit stateChanged();
    keepCurrent(id);
    if (afterPost)
        afterPost(*this);
    emit dataWritten();
}

// Drops the buffer without writing anything; notifyCurrent makes the views show the current row's
// values again.
void TTable::cancel()
{
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    m_state = State::Browse;
    m_buffer.clear();
    m_modified.clear();
    m_editBase.clear();
    m_editStorageRow = -1;
    emit stateChanged();
    notifyCurrent();
}

void TTable::deleteRecord()
{
    requireBrowse();
    if (m_current < 0)
        return;
    const int storageRow = m_view[m_current];
    // The RECID is taken while the row is still current, before the delete runs.
    const qint64 id = recid();
    OwnTransaction transaction(m_db);
    const qint64 before = totalChanges();
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE RECID=?").arg(m_tableName)))
        throw databaseError(q.lastError());
    q.addBindValue(id);
    if (!q.exec())
        throw databaseError(q.lastError());
    const qint64 deleted = q.numRowsAffected();
    q.finish();
    refuseWriteAfterRestore(m_db);
    const bool committed = transaction.commit();
    wroteOwnRows(before, totalChanges(), deleted, committed);

    // Memory drops the row even when the statement deleted nothing, because a row already gone
    // from the database must not stay visible.
    removeStorageRow(storageRow);
    // The current position stays at the same view index, which now holds the following row, or
    // moves to the new last row. For example, deleting row 3 (0-based) of 4 leaves 3 rows, and
    // qMin(3, 2) gives 2. An empty view gives -1 and sets eof.
    const int row = qMin(m_current, int(m_view.size()) - 1);
    notifyReset();
    m_current = row;
    m_eof = row < 0;
    notifyCurrent();
    if (afterDelete)
        afterDelete(*this);
    // The current row changed, so a scroll is reported as well as the delete.
    if (afterScroll)
        afterScroll(*this);
    emit dataWritten();
}

void TTable::writeColumn(const QString &fieldName, const QList<QPair<qint64, QVariant>> &values)
{
    requireBrowse();
    const int index = fieldIndex(fieldName);
    // RECID and computed fields cannot be written this way.
    if (index < 0 || !m_fields[index].isDataField() || index == m_recidField)
        throw AppError(QStringLiteral("%1: pole %2 nelze zapsat").arg(m_tableName, fieldName));
    // An empty list returns before any transaction is begun.
    if (values.isEmpty())
        return;
    const TField &field = m_fields[index];

    OwnTransaction transaction(m_db);
    const qint64 before = totalChanges();
    qint64 written = 0;
    const std::unique_ptr<DbConnection> connection = DbConnection::of(m_db);
    if (field.type == TField::Type::Integer && isServerConnection(m_db)) {
        // On a server a statement per row is a round trip per row: the
        // numbers go in one statement as two arrays.
        QByteArray ids = "{";
        QByteArray numbers = "{";
        for (const auto &[id, value] : values) {
            const QVariant stored = toStored(field, value);
            ids += QByteArray::number(id) + ',';
            numbers += (stored.isNull() ? QByteArray("NULL") : QByteArray::number(stored.toLongLong())) + ',';
        }
        // The list is non-empty, so the last trailing comma becomes the closing brace. For
        // example, RECIDs 7 and 9 with values 3 and NULL give "{7,9}" and "{3,NULL}".
        ids.back() = '}';
        numbers.back() = '}';
        const std::unique_ptr<DbStatement> q = connection->prepare(
            QStringLiteral("UPDATE %1 SET %2=v.value FROM unnest(?::bigint[], ?::bigint[]) AS v(recid, value) "
                           "WHERE %1.RECID=v.recid")
                .arg(m_tableName, field.name));
        q->bindText(1, QByteArrayView(ids));
        q->bindText(2, QByteArrayView(numbers));
        q->run();
        // Only the rows actually updated are counted; a RECID with no row adds nothing.
        written = q->changes();
    } else {
        // One statement for all rows: a device's running states may be
        // thousands of rows.
        const std::unique_ptr<DbStatement> q =
            connection->prepare(QStringLiteral("UPDATE %1 SET %2=? WHERE RECID=?").arg(m_tableName, field.name));
        // One prepared statement is bound again and run for each row.
        for (const auto &[id, value] : values) {
            q->bind(1, toStored(field, value));
            q->bindInteger(2, id);
            q->run();
            written += q->changes();
        }
    }
    const bool committed = transaction.commit();
    wroteOwnRows(before, totalChanges(), written, committed);

    // The current RECID is remembered before cells change, since sorting or filtering may move the
    // row; it is 0 when there is no current row.
    const qint64 current = m_current >= 0 ? recid() : 0;
    for (const auto &[id, value] : values) {
        const int row = storageRowOfRecid(id);
        // RECIDs with no row in memory were still written in the database; only the memory update
        // is skipped.
        if (row < 0)
            continue;
        // Unlike post, memory takes the given values directly and does not read the rows back.
        setCell(row, index, value);
        forgetComputed(row);
    }
    m_lookupIndexes.clear();
    // The rows are sorted again only when the column is a sort key, and the index by key is
    // rebuilt only when the column is the filter key.
    if (m_sortIndexes.contains(index))
        sortRows();
    if (index == m_keyField)
        m_bucketsValid = false;
    applyFilter();
    notifyReset();
    keepCurrent(current);
}

// ---------------------------------------------------------------- two people, one row

namespace {

// Two values of a column as the table holds them (fromStored's forms): a
// NULL equals only a NULL.
bool sameStoredValue(const QVariant &a, const QVariant &b)
{
    // NULL and 0, or NULL and an empty text, count as different values.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

} // namespace

// Reads the row by the RECID in the edit base, not the current row, so the result does not depend
// on navigation since edit().
bool TTable::readStoredEditRow(Values &values)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // On a server the row is locked until the save's transaction ends, so
    // that nobody writes it between this look and the save. The file is
    // written by one connection at a time anyway.
    const QString lock = isServerConnection(m_db) ? QStringLiteral(" FOR UPDATE") : QString();
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE RECID=?").arg(selectList(), m_tableName) + lock))
        throw databaseError(q.lastError());
    q.addBindValue(m_editBase.value(m_recidField));
    if (!q.exec())
        throw databaseError(q.lastError());
    if (!q.next())
        return false;
    values = Values(m_fields.size());
    int column = 0;
    // Computed fields stay invalid; the comparisons that use these values skip them.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].isDataField())
            values[i] = fromStored(m_fields[i], q.value(column++));
    return true;
}

TTable::StoredRow TTable::storedRowSinceEdit(const QStringList &alsoWritten)
{
    if (m_state != State::Edit)
        return StoredRow::Unchanged;
    Values stored;
    if (!readStoredEditRow(stored))
        return StoredRow::Gone;
    // Only what this save would write over counts: a column it leaves alone
    // keeps the other's value anyway.
    for (int i = 0; i < m_fields.size(); ++i) {
        // Columns that this save leaves alone are skipped.
        if (!m_fields[i].isDataField() || !(m_modified[i] || alsoWritten.contains(m_fields[i].name)))
            continue;
        // The stored value is compared with the edit base, not the typed value. For example, if
        // the user typed 12 over 10 and someone else stored 11, then 11 differs from 10 and the
        // row is reported as Changed. It would still be Changed if the other person had also
        // stored 12.
        if (!sameStoredValue(stored[i], m_editBase[i]))
            return StoredRow::Changed;
    }
    return StoredRow::Unchanged;
}

void TTable::takeStoredRowAsEditBase()
{
    if (m_state != State::Edit)
        return;
    Values stored;
    // When the row is gone the edit base is left unchanged.
    if (readStoredEditRow(stored))
        m_editBase = stored;
}
