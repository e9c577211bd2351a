// The table component: its rows kept column by column, and loaded straight
// through SQLite.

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

using Statement = SqliteStatement;

// The value of a column as the Qt SQLite driver gives it.
QVariant driverValue(sqlite3_stmt *st, int column)
{
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(st, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, column));
    case SQLITE_BLOB: {
        const char *bytes = static_cast<const char *>(sqlite3_column_blob(st, column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(st, column)));
    }
    case SQLITE_NULL:
        return {};
    default: {
        const char16_t *chars = static_cast<const char16_t *>(sqlite3_column_text16(st, column));
        return QVariant(QString(reinterpret_cast<const QChar *>(chars), sqlite3_column_bytes16(st, column) / 2));
    }
    }
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// 'YYYY-MM-DD' (anything after it ignored) as a Julian day; false for every
// other form.
bool storedDateDay(const unsigned char *c, int size, qint64 &day)
{
    if (size < 10)
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(c[i]))
            return false;
    if (c[4] != '-' || c[7] != '-')
        return false;
    auto number = [c](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i)
            n = n * 10 + (c[i] - '0');
        return n;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    if (!date.isValid())
        return false;
    day = date.toJulianDay();
    return true;
}

// A stored text that is a valid flag in one letter; -1 for anything else.
int storedFlag(const unsigned char *c, int size)
{
    if (size != 1)
        return -1;
    switch (c[0]) {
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

// Reads the rows straight from SQLite into the columns, without a QVariant
// per value; values of the expected storage class take a direct path, any
// other value the driver's conversion. Another driver is read through Qt.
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

    sqlite3 *handle = sqliteHandle(m_db);
    if (!handle) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(sql))
            throw databaseError(q.lastError());
        while (q.next()) {
            for (int c = 0; c < dataFields.size(); ++c) {
                const int i = dataFields[c];
                Cell cell;
                bool isNull = true;
                putStored(m_fields[i], cell, isNull, text, q.value(c));
                columns[std::size_t(i)].append(cell, isNull);
            }
            ++rows;
        }
        if (q.lastError().isValid())
            throw databaseError(q.lastError());
        return;
    }

    Statement statement(handle, sql);
    sqlite3_stmt *st = statement.get();
    RepeatedTexts texts(text);
    while (statement.step()) {
        for (int c = 0; c < dataFields.size(); ++c) {
            const int i = dataFields[c];
            const TField &field = m_fields[i];
            Cell cell;
            cell.i = 0;
            bool isNull = false;
            bool direct = true;
            const int storage = sqlite3_column_type(st, c);
            if (storage == SQLITE_NULL) {
                isNull = true;
            } else {
                switch (field.type) {
                case TField::Type::Integer:
                    direct = storage == SQLITE_INTEGER;
                    if (direct)
                        cell.i = sqlite3_column_int64(st, c);
                    break;
                case TField::Type::Float:
                    direct = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT;
                    if (direct)
                        cell.d = storage == SQLITE_INTEGER ? double(sqlite3_column_int64(st, c))
                                                           : sqlite3_column_double(st, c);
                    break;
                case TField::Type::Date:
                    direct = storage == SQLITE_TEXT
                             && storedDateDay(sqlite3_column_text(st, c), sqlite3_column_bytes(st, c), cell.i);
                    break;
                case TField::Type::Boolean: {
                    const int flag = storage == SQLITE_TEXT
                                         ? storedFlag(sqlite3_column_text(st, c), sqlite3_column_bytes(st, c))
                                         : -1;
                    direct = flag >= 0;
                    cell.i = flag;
                    break;
                }
                case TField::Type::String:
                case TField::Type::Blob: {
                    direct = storage == SQLITE_TEXT;
                    if (direct) {
                        const unsigned char *bytes = sqlite3_column_text(st, c);
                        const int size = sqlite3_column_bytes(st, c);
                        direct = isPlainUtf8(bytes, size);
                        if (direct) {
                            cell.s.len = quint32(size);
                            cell.s.pos = texts.append(reinterpret_cast<const char *>(bytes), std::size_t(size));
                        }
                    }
                    break;
                }
                }
            }
            if (!direct)
                putStored(field, cell, isNull, text, driverValue(st, c));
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
