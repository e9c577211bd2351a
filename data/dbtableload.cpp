// The table component: its rows kept column by column, and loaded from the
// database without a QVariant per value.

#include "data/dbtable.h"
#include "data/dbtableprivate.h"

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
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

using TablePrivate::journals;

// ---------------------------------------------------------------- loading

QString TTable::selectList() const
{
    QStringList columns;
    for (const TField &f : m_fields)
        if (f.isDataField())
            columns << f.name;
    return columns.join(QLatin1Char(','));
}

void TTable::load()
{
    const qint64 now = totalChanges();
    const qint64 version = dataVersion(m_db);
    {
        // A connection opened anew counts from 0 again.
        auto journal = journals().find(m_db.connectionName());
        if (journal != journals().end() && !journal->entries.empty() && journal->entries.back().after > now)
            journal->entries.clear();
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selectList(), m_tableName);
    if (m_recidField >= 0)
        sql += QStringLiteral(" ORDER BY ") + m_fields[m_recidField].name;

    std::vector<Column> columns(std::size_t(m_fields.size()));
    TextBuffer text;
    int rows = 0;
    loadRows(sql, columns, text, rows);
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].type == TField::Type::String || m_fields[i].type == TField::Type::Blob)
            columns[std::size_t(i)].shareTexts();
    for (Column &column : columns)
        column.shrink();
    text.shrink();

    m_columns = std::move(columns);
    m_text = std::move(text);
    m_rowCount = rows;
    m_computedSlot.assign(std::size_t(m_fields.size()), -1);
    m_computedCount = 0;
    for (int i = 0; i < m_fields.size(); ++i)
        if (!m_fields[i].isDataField())
            m_computedSlot[std::size_t(i)] = m_computedCount++;
    m_computedRows.clear();
    m_lookupIndexes.clear();
    m_deleted.clear();
    m_buckets.clear();
    m_bucketsValid = false;
    m_loadedChanges = now;
    m_loadedVersion = version;
    ++m_loadCount;
}

namespace {

// A stored 'YYYY-MM-DD' (anything after it ignored) as a Julian day; false
// for every other form, which then takes the general path.
bool storedDateDay(QByteArrayView utf8, qint64 &day)
{
    const QDate date = Formats::plainStoredDate(utf8);
    if (!date.isValid())
        return false;
    day = date.toJulianDay();
    return true;
}

// A stored text that is a valid flag in one letter; -1 for anything else.
int storedFlag(QByteArrayView text)
{
    if (text.size() != 1)
        return -1;
    switch (text[0]) {
    case 'Y':
    case 'y':
    case 'T':
    case 't':
    case '1':
        return 1;
    case 'N':
    case 'n':
    case 'F':
    case 'f':
    case '0':
        return 0;
    default:
        return -1;
    }
}

// Well-formed UTF-8 without NUL characters: such bytes are what the
// driver's text would give back as UTF-8, so they are kept as they are.
bool isPlainUtf8(const unsigned char *c, int size)
{
    int i = 0;
    while (i < size) {
        const unsigned char b = c[i];
        if (b >= 0x01 && b < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0; // no overlong forms
            else if (b == 0xED)
                high = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            return false; // NUL, a continuation byte, an overlong or unused lead byte
        }
        if (i + length > size || c[i + 1] < low || c[i + 1] > high)
            return false;
        for (int k = 2; k < length; ++k)
            if (c[i + k] < 0x80 || c[i + k] > 0xBF)
                return false;
        i += length;
    }
    return true;
}

} // namespace

// Reads the rows into the columns without a QVariant per value: values of
// the expected storage class take a direct path, any other value the
// driver's conversion.
void TTable::loadRows(const QString &sql, std::vector<Column> &columns, TextBuffer &text, int &rows)
{
    QVector<int> dataFields;
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].isDataField())
            dataFields << i;
    const std::size_t expected = expectedRows();
    for (const int i : dataFields) {
        const TField::Type type = m_fields[i].type;
        columns[std::size_t(i)].reset(
            type == TField::Type::Integer || type == TField::Type::Date || type == TField::Type::Boolean, expected);
    }
    rows = 0;

    const std::unique_ptr<DbConnection> connection = DbConnection::of(m_db);
    const std::unique_ptr<DbStatement> statement = connection->prepare(sql);
    DbStatement &st = *statement;
    RepeatedTexts texts(text);
    // The row's values are read in one call: a large table has millions of them.
    std::vector<DbValue> values(std::size_t(dataFields.size()));
    while (st.step()) {
        st.readRow(values.data(), int(values.size()));
        for (int c = 0; c < dataFields.size(); ++c) {
            const int i = dataFields[c];
            const TField &field = m_fields[i];
            const DbValue &stored = values[std::size_t(c)];
            Cell cell;
            cell.i = 0;
            bool isNull = false;
            bool direct = true;
            const DbStorage storage = stored.storage;
            if (storage == DbStorage::Null) {
                isNull = true;
            } else {
                switch (field.type) {
                case TField::Type::Integer:
                    direct = storage == DbStorage::Integer;
                    if (direct)
                        cell.i = stored.integer;
                    break;
                case TField::Type::Float:
                    direct = storage == DbStorage::Integer || storage == DbStorage::Real;
                    if (direct)
                        cell.d = storage == DbStorage::Integer ? double(stored.integer) : stored.real;
                    break;
                case TField::Type::Date:
                    direct = storage == DbStorage::Text && storedDateDay(stored.bytes, cell.i);
                    break;
                case TField::Type::Boolean: {
                    const int flag = storage == DbStorage::Text ? storedFlag(stored.bytes) : -1;
                    direct = flag >= 0;
                    cell.i = flag;
                    break;
                }
                case TField::Type::String:
                case TField::Type::Blob: {
                    direct = storage == DbStorage::Text;
                    if (direct) {
                        const QByteArrayView bytes = stored.bytes;
                        direct = isPlainUtf8(reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
                        if (direct) {
                            cell.s.len = quint32(bytes.size());
                            cell.s.pos = texts.append(bytes.data(), std::size_t(bytes.size()));
                        }
                    }
                    break;
                }
                }
            }
            if (!direct)
                putStored(field, cell, isNull, text, st.value(c));
            columns[std::size_t(i)].append(cell, isNull);
        }
        ++rows;
    }
}

// How many rows a load is likely to read, to size the columns once: the span
// of the record numbers, which SQLite finds at both ends of the table.
std::size_t TTable::expectedRows() const
{
    if (m_recidField < 0)
        return 0;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT MAX(%1)-MIN(%1)+1 FROM %2").arg(m_fields[m_recidField].name, m_tableName))
        || !q.next())
        return 0;
    const qint64 span = q.value(0).toLongLong();
    return std::size_t(std::clamp<qint64>(span, 0, qint64(1) << 24));
}

int TTable::storageRowOfRecid(qint64 recid) const
{
    if (m_recidField < 0 || m_columns.empty())
        return -1;
    const Column &ids = m_columns[std::size_t(m_recidField)];
    const std::size_t row = ids.lowerBound(recid);
    return row < ids.size() && ids.integer(row) == recid && !isDeleted(int(row)) ? int(row) : -1;
}

// A new row at its place in RECID order, its cells 0 until the caller sets
// them; returns its row number. A row after all others (a new record) moves
// no other row, so the index of the rows by key stays.
int TTable::insertStorageRow(qint64 recid)
{
    int row = m_rowCount;
    if (m_recidField >= 0) {
        const Column &ids = m_columns[std::size_t(m_recidField)];
        row = int(ids.lowerBound(recid));
        // The number of a row deleted since the load, given again (SQLite
        // gives the last number again once that row is gone): the deleted
        // row's place is taken, its cells set by the caller.
        if (row < m_rowCount && isDeleted(row) && ids.integer(std::size_t(row)) == recid) {
            m_deleted[std::size_t(row)] = false;
            forgetComputed(row);
            m_lookupIndexes.clear();
            return row;
        }
    }
    if (!m_deleted.empty())
        m_deleted.insert(m_deleted.begin() + row, false);
    for (int i = 0; i < m_fields.size(); ++i) {
        if (!m_fields[i].isDataField())
            continue;
        m_columns[std::size_t(i)].insertZero(std::size_t(row));
    }
    ++m_rowCount;
    if (row < m_rowCount - 1) {
        shiftComputedRows(row, 1);
        for (QVector<int> *rows : {&m_sorted, &m_view})
            for (int &r : *rows)
                if (r >= row)
                    ++r;
        if (m_editStorageRow >= row)
            ++m_editStorageRow;
        m_bucketsValid = false;
    }
    if (m_recidField >= 0)
        setCell(row, m_recidField, recid);
    m_lookupIndexes.clear();
    return row;
}

// Takes a row out of memory: it leaves the sort order, the view and its
// device's rows, and is marked deleted in the columns until the next load.
// No other row moves, so a delete costs no pass over all rows.
void TTable::removeStorageRow(int row)
{
    if (m_bucketsValid && m_keyField >= 0) {
        const auto bucket = m_buckets.find(keyOf(row, m_keyField));
        if (bucket != m_buckets.end()) {
            bucket->removeOne(row);
            if (bucket->isEmpty())
                m_buckets.erase(bucket);
        }
    }
    // The row's values are unchanged, so the sort order finds it.
    auto place =
        std::lower_bound(m_sorted.begin(), m_sorted.end(), row, [this](int a, int b) { return compareRows(a, b) < 0; });
    if (place == m_sorted.end() || *place != row)
        place = std::find(m_sorted.begin(), m_sorted.end(), row);
    if (place != m_sorted.end())
        m_sorted.erase(place);
    m_view.removeOne(row);
    m_computedRows.erase(row);
    if (m_deleted.empty())
        m_deleted.assign(std::size_t(m_rowCount), false);
    m_deleted[std::size_t(row)] = true;
    if (m_editStorageRow == row)
        m_editStorageRow = -1;
    m_lookupIndexes.clear();
}
