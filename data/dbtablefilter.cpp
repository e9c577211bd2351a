// The table component: sorting, filtering, and finding and moving to rows.

#include "data/dbtable.h"
#include "data/dbtableprivate.h"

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

// ---------------------------------------------------------------- sort and filter

int TTable::compareRows(int a, int b) const
{
    // Orders two storage rows by one field: a NULL sorts before any value and two NULLs are equal;
    // Integer, Date and Boolean cells compare as whole numbers, Float cells as doubles, and String
    // and Blob cells as text through compareCzech.
    auto compareCells = [this, a, b](int index) {
        const Column &column = m_columns[std::size_t(index)];
        const bool nullA = column.isNull(std::size_t(a)), nullB = column.isNull(std::size_t(b));
        if (nullA || nullB)
            return nullA == nullB ? 0 : (nullA ? -1 : 1);
        const Cell x = column.cell(std::size_t(a)), y = column.cell(std::size_t(b));
        switch (m_fields[index].type) {
        case TField::Type::Integer:
        case TField::Type::Date:
        case TField::Type::Boolean:
            return x.i < y.i ? -1 : (x.i > y.i ? 1 : 0);
        case TField::Type::Float:
            return x.d < y.d ? -1 : (x.d > y.d ? 1 : 0);
        case TField::Type::String:
        case TField::Type::Blob:
            return Formats::compareCzech(textOf(x), textOf(y));
        }
        return 0;
    };
    // Sort keys are tried in order and the first unequal one decides; a descending key flips its
    // sign.
    for (int k = 0; k < m_sortIndexes.size(); ++k) {
        const int c = compareCells(m_sortIndexes[k]);
        if (c != 0)
            return m_sortDesc[k] ? -c : c;
    }
    // Ties fall back to RECID ascending, then to storage row number, so no two distinct rows
    // compare equal. The lower_bound calls in placeRow and removeStorageRow rely on this strict,
    // total order.
    if (m_recidField >= 0) {
        const int c = compareCells(m_recidField);
        if (c != 0)
            return c;
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

void TTable::sortRows()
{
    // Keys naming an unknown field or a computed field are dropped, so an order made only of such
    // keys leaves rows in storage order.
    m_sortIndexes.clear();
    m_sortDesc.clear();
    for (const SortKey &key : m_sortKeys) {
        const int index = fieldIndex(key.field);
        if (index >= 0 && m_fields[index].isDataField()) {
            m_sortIndexes << index;
            m_sortDesc << key.descending;
        }
    }
    // Room for rows added later, as the columns have.
    m_sorted.reserve(m_rowCount + m_rowCount / 16 + 16);
    // sortByNumber writes into the resized list. When it declines, the list is rebuilt from the
    // rows that are not deleted and sorted by compareRows.
    m_sorted.resize(m_rowCount);
    if (!sortByNumber()) {
        m_sorted.clear();
        for (int i = 0; i < m_rowCount; ++i)
            if (!isDeleted(i))
                m_sorted.append(i);
        std::sort(m_sorted.begin(), m_sorted.end(), [this](int a, int b) { return compareRows(a, b) < 0; });
    }
    // The per-key buckets copy the old order, so they are rebuilt on next use.
    m_bucketsValid = false;
}

// The usual order, by one whole-number column (a date, say), then by RECID
// either way, sorted on pairs of 32-bit numbers instead of comparing rows:
// the same order as compareRows gives, since rows are kept in RECID order.
// False (nothing done) for any other order.
bool TTable::sortByNumber()
{
    // Only one whole-number key, optionally followed by RECID as the second key, qualifies; any
    // other combination takes the general sort.
    if (m_sortIndexes.isEmpty() || m_sortIndexes.size() > 2)
        return false;
    const int keyIndex = m_sortIndexes[0];
    const TField::Type type = m_fields[keyIndex].type;
    if (type != TField::Type::Integer && type != TField::Type::Date && type != TField::Type::Boolean)
        return false;
    bool rowsDescending = false; // ties: RECID ascending unless it is the second key, descending
    if (m_sortIndexes.size() == 2) {
        if (m_sortIndexes[1] != m_recidField || m_recidField < 0)
            return false;
        rowsDescending = m_sortDesc[1];
    }
    const Column &column = m_columns[std::size_t(keyIndex)];
    struct Entry
    {
        qint32 key;
        qint32 row;
    };
    std::vector<Entry> entries;
    entries.reserve(std::size_t(m_rowCount));
    // The lowest qint32 marks NULL, so a stored value equal to it would sort as NULL. That value,
    // and anything outside 32 bits (for example 3000000000), makes this return false and the
    // general sort runs instead.
    constexpr qint32 nullKey = std::numeric_limits<qint32>::min(); // NULL sorts first
    for (int row = 0; row < m_rowCount; ++row) {
        if (isDeleted(row))
            continue;
        qint32 key = nullKey;
        if (!column.isNull(std::size_t(row))) {
            const qint64 value = column.integer(std::size_t(row));
            if (value <= nullKey || value > std::numeric_limits<qint32>::max())
                return false;
            key = qint32(value);
        }
        entries.push_back({key, row});
    }
    const bool keyDescending = m_sortDesc[0];
    std::sort(entries.begin(), entries.end(), [keyDescending, rowsDescending](const Entry &a, const Entry &b) {
        if (a.key != b.key)
            return keyDescending ? a.key > b.key : a.key < b.key;
        // Comparing row numbers gives RECID order here because rows are stored in RECID order.
        return rowsDescending ? a.row > b.row : a.row < b.row;
    });
    // Deleted rows were skipped, so the list shrinks to the entries actually sorted.
    m_sorted.resize(qsizetype(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
        m_sorted[qsizetype(i)] = entries[i].row;
    return true;
}

// Puts one row (new, or with changed values) at its place in the sort order,
// and in the index of the rows by key (which rereadRow took it out of).
void TTable::placeRow(int row, bool isNew)
{
    auto before = [this](int a, int b) { return compareRows(a, b) < 0; };
    // The row's values may have changed, so its old place can't be found by comparison; removeOne
    // searches linearly.
    if (!isNew)
        m_sorted.removeOne(row);
    // lower_bound needs m_sorted to already be in compareRows order.
    m_sorted.insert(std::lower_bound(m_sorted.begin(), m_sorted.end(), row, before), row);
    // While the buckets are invalid, nothing is done here; ensureBuckets rebuilds them from
    // m_sorted when needed.
    if (m_bucketsValid && m_keyField >= 0) {
        // operator[] creates the bucket when this key is new.
        QVector<int> &bucket = m_buckets[keyOf(row, m_keyField)];
        bucket.insert(std::lower_bound(bucket.begin(), bucket.end(), row, before), row);
    }
}

void TTable::ensureBuckets() const
{
    if (m_bucketsValid)
        return;
    // Rows are appended in m_sorted order, so each bucket is itself sorted. placeRow's lower_bound
    // on a bucket depends on this.
    m_buckets.clear();
    // Each device's list is sized by a count first: grown row by row, the
    // lists of a large table held up to twice their rows.
    QHash<qint64, int> counts;
    for (int row : m_sorted)
        ++counts[keyOf(row, m_keyField)];
    m_buckets.reserve(counts.size());
    for (auto count = counts.cbegin(); count != counts.cend(); ++count)
        m_buckets[count.key()].reserve(count.value());
    for (int row : m_sorted)
        m_buckets[keyOf(row, m_keyField)].append(row);
    m_bucketsValid = true;
}

bool TTable::acceptRow(int storageRow)
{
    return m_filterRoutine(*this, TRecord(*this, storageRow));
}

void TTable::applyFilter()
{
    // Without an active filter, the view is the whole sorted list.
    if (!m_filtered || !m_filterRoutine) {
        m_view = m_sorted;
        return;
    }
    const QVector<int> *candidates = &m_sorted;
    // A key routine narrows the candidates to one bucket. No key, or a key with no rows, gives an
    // empty view without calling the filter.
    if (m_keyRoutine) {
        const std::optional<qint64> key = m_keyRoutine();
        if (!key) {
            m_view.clear();
            return;
        }
        ensureBuckets();
        const auto bucket = m_buckets.constFind(*key);
        if (bucket == m_buckets.cend()) {
            m_view.clear();
            return;
        }
        candidates = &bucket.value();
    }
    QVector<int> view;
    view.reserve(candidates->size());
    // Candidates are visited in sorted order, so the view stays sorted.
    for (int row : *candidates)
        if (acceptRow(row))
            view << row;
    m_view = std::move(view);
}

// ---------------------------------------------------------------- navigation

void TTable::setCurrent(int viewRow, bool reportScroll)
{
    m_current = viewRow;
    // A view row of -1 means no current row and sets end-of-data.
    m_eof = viewRow < 0;
    notifyCurrent();
    // The afterScroll hook runs only when reportScroll is true.
    if (reportScroll && afterScroll)
        afterScroll(*this);
}

void TTable::keepCurrent(qint64 recid)
{
    const int row = viewRowOfRecid(recid);
    // If the record is no longer shown, the old index is clamped into the view: with 5 rows and a
    // current of 7, the current becomes 4. An empty view gives -1.
    setCurrent(row >= 0 ? row : (m_view.isEmpty() ? -1 : qBound(0, m_current, int(m_view.size()) - 1)), false);
}

void TTable::first()
{
    requireBrowse();
    setCurrent(m_view.isEmpty() ? -1 : 0, true);
}

void TTable::last()
{
    requireBrowse();
    // On an empty view this passes -1.
    setCurrent(int(m_view.size()) - 1, true);
}

void TTable::next()
{
    requireBrowse();
    // At the last row, next only sets end-of-data; no notification is sent.
    if (m_current + 1 < m_view.size())
        setCurrent(m_current + 1, true);
    else
        m_eof = true;
}

void TTable::prior()
{
    requireBrowse();
    // At the first row, prior does nothing.
    if (m_current > 0)
        setCurrent(m_current - 1, true);
}

void TTable::moveTo(int viewRow)
{
    requireBrowse();
    // An out-of-range index or the current row itself is ignored, so no hooks fire.
    if (viewRow < 0 || viewRow >= m_view.size() || viewRow == m_current)
        return;
    setCurrent(viewRow, true);
}

int TTable::viewRowOfRecid(qint64 recid) const
{
    if (m_recidField < 0 || m_columns.empty())
        return -1;
    const Column &ids = m_columns[std::size_t(m_recidField)];
    // A linear scan of the view; rows whose RECID is NULL never match.
    for (int i = 0; i < m_view.size(); ++i) {
        const int row = m_view[i];
        if (!ids.isNull(std::size_t(row)) && ids.integer(std::size_t(row)) == recid)
            return i;
    }
    return -1;
}

bool TTable::locate(qint64 recid)
{
    requireBrowse();
    const int row = viewRowOfRecid(recid);
    // When the record is not shown, the current row is left unchanged.
    if (row < 0)
        return false;
    setCurrent(row, true);
    return true;
}
