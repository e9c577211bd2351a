#include "data/dbtable.h"

#include "data/apperror.h"
#include "data/sqlerror.h"
#include "data/formats.h"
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
#include <deque>
#include <utility>
#include <new>

// ---------------------------------------------------------------- writes of a connection

namespace {

// Committed writes that touched one table only, per connection, in the
// order they happened: a table loaded before them need not reload for
// writes to other tables. Cleared when the last table of the connection
// closes, because a new connection counts its changes from 0 again.
struct Journal
{
    struct Entry
    {
        qint64 before;
        qint64 after;
        QString table;
    };
    std::deque<Entry> entries;
    int openTables = 0;
};

constexpr std::size_t journalLimit = 256;

QHash<QString, Journal> &journals()
{
    static QHash<QString, Journal> all;
    return all;
}

// 'YYYY-MM-DD' (anything after it ignored) straight into a date; false for
// every other form, which then takes the general path.
bool parseStoredDate(const QString &text, QDate &date)
{
    if (text.size() < 10)
        return false;
    const QChar *c = text.constData();
    auto digit = [c](int i) { return c[i].unicode() >= '0' && c[i].unicode() <= '9'; };
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!digit(i))
            return false;
    if (c[4] != QLatin1Char('-') || c[7] != QLatin1Char('-'))
        return false;
    auto number = [c](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i)
            n = n * 10 + (c[i].unicode() - '0');
        return n;
    };
    date = QDate(number(0, 4), number(5, 2), number(8, 2));
    return date.isValid();
}

} // namespace

void TTable::noteWrite(const QSqlDatabase &db, const QString &tableName, qint64 before, qint64 after)
{
    if (after <= before)
        return;
    Journal &journal = journals()[db.connectionName()];
    journal.entries.push_back({before, after, tableName.toUpper()});
    if (journal.entries.size() > journalLimit)
        journal.entries.pop_front();
}

qint64 TTable::totalChanges(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT total_changes()")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

qint64 TTable::dataVersion(const QSqlDatabase &db)
{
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

// ---------------------------------------------------------------- storage

TTable::TextBuffer &TTable::TextBuffer::operator=(TextBuffer &&other) noexcept
{
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

TTable::TextBuffer::~TextBuffer()
{
    std::free(m_data);
}

quint32 TTable::TextBuffer::append(const char *bytes, std::size_t count)
{
    if (m_size + count > std::numeric_limits<quint32>::max())
        throw AppError(QStringLiteral("Texty tabulky se nevejdou do paměti."));
    if (m_size + count > m_capacity) {
        const std::size_t capacity = std::max({m_size + count, m_capacity + m_capacity / 2, std::size_t(4096)});
        char *grown = static_cast<char *>(std::realloc(m_data, capacity));
        if (!grown)
            throw std::bad_alloc();
        m_data = grown;
        m_capacity = capacity;
    }
    const quint32 pos = quint32(m_size);
    if (count > 0)
        std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
    return pos;
}

void TTable::TextBuffer::shrink()
{
    if (m_size == 0) {
        clear();
        return;
    }
    if (m_capacity - m_size < 4096)
        return;
    if (char *fitted = static_cast<char *>(std::realloc(m_data, m_size))) {
        m_data = fitted;
        m_capacity = m_size;
    }
}

void TTable::TextBuffer::clear()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

void TTable::Column::reset(bool integerLike, std::size_t reserve)
{
    m_width = integerLike ? 1 : 8;
    m_size = 0;
    m_bytes.clear();
    m_cells.clear();
    m_nulls.clear();
    m_anyNull = false;
    if (m_width == 8)
        m_cells.reserve(reserve);
    else
        m_bytes.reserve(reserve);
}

int TTable::Column::widthOf(qint64 value)
{
    if (value >= std::numeric_limits<qint8>::min() && value <= std::numeric_limits<qint8>::max())
        return 1;
    if (value >= std::numeric_limits<qint16>::min() && value <= std::numeric_limits<qint16>::max())
        return 2;
    if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max())
        return 4;
    return 8;
}

// Makes the cells `width` bytes wide, keeping their values.
void TTable::Column::widen(int width)
{
    if (width == 8) {
        std::vector<Cell> cells;
        cells.reserve(std::max(m_bytes.capacity() / std::size_t(m_width), m_size + 1));
        for (std::size_t row = 0; row < m_size; ++row) {
            Cell c;
            c.i = integer(row);
            cells.push_back(c);
        }
        m_cells = std::move(cells);
        m_bytes = std::vector<quint8>();
        m_width = 8;
        return;
    }
    std::vector<quint8> bytes;
    bytes.reserve(std::max(m_bytes.capacity() / std::size_t(m_width), m_size + 1) * std::size_t(width));
    bytes.resize(m_size * std::size_t(width));
    std::swap(bytes, m_bytes);
    const int oldWidth = m_width;
    m_width = width;
    for (std::size_t row = 0; row < m_size; ++row) {
        qint64 value = 0;
        if (oldWidth == 1) {
            value = qint8(bytes[row]);
        } else {
            qint16 v;
            std::memcpy(&v, bytes.data() + row * 2, 2);
            value = v;
        }
        store(row, value);
    }
}

void TTable::Column::store(std::size_t row, qint64 value)
{
    switch (m_width) {
    case 1:
        m_bytes[row] = quint8(qint8(value));
        return;
    case 2: {
        const qint16 v = qint16(value);
        std::memcpy(m_bytes.data() + row * 2, &v, 2);
        return;
    }
    case 4: {
        const qint32 v = qint32(value);
        std::memcpy(m_bytes.data() + row * 4, &v, 4);
        return;
    }
    default:
        m_cells[row].i = value;
    }
}

void TTable::Column::set(std::size_t row, const Cell &cell, bool isNull)
{
    if (isNull && !m_anyNull) {
        m_nulls.assign(m_size, 0);
        m_anyNull = true;
    }
    if (m_anyNull)
        m_nulls[row] = isNull ? 1 : 0;
    if (m_width == 8) {
        m_cells[row] = cell;
        if (isNull)
            m_cells[row].i = 0;
        return;
    }
    const qint64 value = isNull ? 0 : cell.i;
    const int width = widthOf(value);
    if (width > m_width)
        widen(width);
    if (m_width == 8)
        m_cells[row].i = value;
    else
        store(row, value);
}

void TTable::Column::append(const Cell &cell, bool isNull)
{
    if (isNull && !m_anyNull) {
        m_nulls.reserve(m_width == 8 ? m_cells.capacity() : m_bytes.capacity() / std::size_t(m_width));
        m_nulls.assign(m_size, 0);
        m_anyNull = true;
    }
    if (m_anyNull)
        m_nulls.push_back(isNull ? 1 : 0);
    if (m_width == 8) {
        m_cells.push_back(cell);
        if (isNull)
            m_cells.back().i = 0;
        ++m_size;
        return;
    }
    const qint64 value = isNull ? 0 : cell.i;
    const int width = widthOf(value);
    if (width > m_width)
        widen(width);
    if (m_width == 8) {
        Cell c;
        c.i = value;
        m_cells.push_back(c);
    } else if (m_width == 1) {
        m_bytes.push_back(quint8(qint8(value)));
    } else {
        m_bytes.resize(m_bytes.size() + std::size_t(m_width));
        store(m_size, value);
    }
    ++m_size;
}

void TTable::Column::insertNull(std::size_t row)
{
    if (!m_anyNull) {
        m_nulls.assign(m_size, 0);
        m_anyNull = true;
    }
    m_nulls.insert(m_nulls.begin() + std::ptrdiff_t(row), quint8(1));
    if (m_width == 8)
        m_cells.insert(m_cells.begin() + std::ptrdiff_t(row), Cell{});
    else
        m_bytes.insert(m_bytes.begin() + std::ptrdiff_t(row * std::size_t(m_width)), std::size_t(m_width), quint8(0));
    ++m_size;
}

void TTable::Column::erase(std::size_t row)
{
    if (m_anyNull)
        m_nulls.erase(m_nulls.begin() + std::ptrdiff_t(row));
    if (m_width == 8) {
        m_cells.erase(m_cells.begin() + std::ptrdiff_t(row));
    } else {
        const auto first = m_bytes.begin() + std::ptrdiff_t(row * std::size_t(m_width));
        m_bytes.erase(first, first + m_width);
    }
    --m_size;
}

void TTable::Column::shrink()
{
    auto fit = [](auto &v) {
        if (v.capacity() > v.size() + v.size() / 8 + 16)
            v.shrink_to_fit();
    };
    fit(m_bytes);
    fit(m_cells);
    fit(m_nulls);
}

std::size_t TTable::Column::lowerBound(qint64 value) const
{
    std::size_t lo = 0;
    std::size_t hi = m_size;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (integer(mid) < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// ---------------------------------------------------------------- TRecord

QVariant TRecord::value(const QString &fieldName) const
{
    return value(m_table.fieldIndex(fieldName));
}

QVariant TRecord::value(int index) const
{
    if (index < 0 || index >= m_table.m_fields.size())
        return {};
    if (m_buffer)
        return m_buffer->value(index);
    if (m_table.m_fields[index].kind != TField::Kind::Data)
        return m_table.computedValue(m_row, index);
    return m_table.cellValue(m_row, index);
}

void TRecord::setValue(const QString &fieldName, const QVariant &value)
{
    const int index = m_table.fieldIndex(fieldName);
    if (index < 0)
        return;
    if (m_buffer) {
        if (index < m_buffer->size())
            (*m_buffer)[index] = value;
        return;
    }
    const int slot = m_table.m_computedSlot[std::size_t(index)];
    if (slot < 0)
        throw AppError(QStringLiteral("%1: pole %2 nelze zapsat").arg(m_table.tableName(), fieldName));
    m_table.computedSlots(m_row)[slot] = value;
}

// ---------------------------------------------------------------- TTable

TTable::TTable(QSqlDatabase db, QString tableName, QObject *parent)
    : QObject(parent), m_db(std::move(db)), m_tableName(std::move(tableName))
{
}

TTable::~TTable()
{
    if (isOpen()) {
        auto journal = journals().find(m_db.connectionName());
        if (journal != journals().end() && --journal->openTables <= 0)
            journals().erase(journal);
    }
}

void TTable::addField(const TField &field)
{
    m_fields << field;
    if (field.name.compare(QLatin1String("RECID"), Qt::CaseInsensitive) == 0 && field.isDataField())
        m_recidField = int(m_fields.size()) - 1;
}

TField &TTable::field(const QString &name)
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw AppError(QStringLiteral("%1: pole %2 nenalezeno").arg(m_tableName, name));
    return m_fields[index];
}

const TField &TTable::field(const QString &name) const
{
    return const_cast<TTable *>(this)->field(name);
}

int TTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name == name)
            return i;
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TTable::setSortKeys(const QList<SortKey> &keys)
{
    m_sortKeys = keys;
    if (isOpen()) {
        const qint64 current = m_current >= 0 ? recid() : 0;
        sortRows();
        applyFilter();
        notifyReset();
        const int row = viewRowOfRecid(current);
        setCurrent(row >= 0 ? row : (m_view.isEmpty() ? -1 : 0), false);
    }
}

void TTable::setFiltered(bool on)
{
    if (m_filtered == on)
        return;
    m_filtered = on;
    if (isOpen())
        refilter();
}

void TTable::setFilterKey(const QString &field, KeyRoutine key)
{
    const int index = fieldIndex(field);
    m_keyField = key && index >= 0 && m_fields[index].isDataField() ? index : -1;
    m_keyRoutine = m_keyField >= 0 ? std::move(key) : KeyRoutine();
    m_bucketsValid = false;
    m_buckets.clear();
    if (isOpen() && m_filtered && m_state == State::Browse)
        refilter();
}

// ---------------------------------------------------------------- stored values

namespace {
// An integer column's value, or NULL when no 64-bit integer holds it.
QVariant wholeOrNull(const QVariant &value)
{
    constexpr qint64 unreadable = std::numeric_limits<qint64>::min();
    const qint64 number = Formats::wholeNumber(value, unreadable);
    return number == unreadable ? QVariant() : QVariant(number);
}
} // namespace

QVariant TTable::fromStored(const TField &field, const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (field.type) {
    case TField::Type::Integer:
        return wholeOrNull(value);
    case TField::Type::Float:
        return value.toDouble();
    case TField::Type::Date: {
        const QDate date = Formats::storedDate(value);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case TField::Type::Boolean: {
        const QString text = value.toString().trimmed().toUpper();
        if (text == QLatin1String("Y") || text == QLatin1String("T") || text == QLatin1String("TRUE")
            || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("N") || text == QLatin1String("F") || text == QLatin1String("FALSE")
            || text == QLatin1String("0"))
            return false;
        return {};
    }
    case TField::Type::Blob:
        if (value.metaType().id() == QMetaType::QByteArray)
            return QString::fromUtf8(value.toByteArray());
        return value.toString();
    case TField::Type::String:
        return value.toString();
    }
    return value;
}

QVariant TTable::toStored(const TField &field, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (field.type) {
    case TField::Type::Integer:
        return wholeOrNull(value);
    case TField::Type::Float:
        return value.toDouble();
    case TField::Type::Date: {
        const QDate date = value.metaType().id() == QMetaType::QDate ? value.toDate()
                                                                      : Formats::storedDate(value);
        return date.isValid() ? QVariant(Formats::toStoredDate(date)) : QVariant();
    }
    case TField::Type::Boolean:
        return value.toBool() ? QStringLiteral("Y") : QStringLiteral("N");
    case TField::Type::Blob:
    case TField::Type::String:
        return value.toString();
    }
    return value;
}

// Puts a value as the database gives it (or as it was bound) into a cell:
// the same conversion as fromStored, in compact form.
void TTable::putStored(const TField &field, Cell &cell, bool &isNull, TextBuffer &text, const QVariant &stored)
{
    cell.i = 0;
    isNull = true;
    if (stored.isNull())
        return;
    auto putText = [&](const QString &s) {
        const QByteArray bytes = s.toUtf8();
        cell.s.len = quint32(bytes.size());
        cell.s.pos = text.append(bytes.constData(), std::size_t(bytes.size()));
        isNull = false;
    };
    switch (field.type) {
    case TField::Type::Integer: {
        // A value no 64-bit integer holds (1e20 written by another program,
        // a text) stays NULL rather than reaching an undefined conversion.
        constexpr qint64 unreadable = std::numeric_limits<qint64>::min();
        const qint64 number = Formats::wholeNumber(stored, unreadable);
        if (number != unreadable) {
            cell.i = number;
            isNull = false;
        }
        return;
    }
    case TField::Type::Float:
        cell.d = stored.toDouble();
        isNull = false;
        return;
    case TField::Type::Date: {
        QDate date;
        if (stored.metaType().id() != QMetaType::QString || !parseStoredDate(stored.toString(), date))
            date = Formats::storedDate(stored);
        if (date.isValid()) {
            cell.i = date.toJulianDay();
            isNull = false;
        }
        return;
    }
    case TField::Type::Boolean: {
        const QVariant flag = fromStored(field, stored);
        if (!flag.isNull()) {
            cell.i = flag.toBool() ? 1 : 0;
            isNull = false;
        }
        return;
    }
    case TField::Type::Blob:
        if (stored.metaType().id() == QMetaType::QByteArray)
            putText(QString::fromUtf8(stored.toByteArray()));
        else
            putText(stored.toString());
        return;
    case TField::Type::String:
        putText(stored.toString());
        return;
    }
}

QString TTable::textOf(const Cell &cell) const
{
    return QString::fromUtf8(m_text.data() + cell.s.pos, qsizetype(cell.s.len));
}

QVariant TTable::cellValue(int row, int index) const
{
    const Column &column = m_columns[std::size_t(index)];
    if (column.isNull(std::size_t(row)))
        return {};
    const Cell cell = column.cell(std::size_t(row));
    switch (m_fields[index].type) {
    case TField::Type::Integer:
        return cell.i;
    case TField::Type::Float:
        return cell.d;
    case TField::Type::Date:
        return QDate::fromJulianDay(cell.i);
    case TField::Type::Boolean:
        return cell.i != 0;
    case TField::Type::String:
    case TField::Type::Blob:
        if (cell.s.len == 0)
            return QString(QLatin1String(""));
        return textOf(cell);
    }
    return {};
}

void TTable::setCell(int row, int index, const QVariant &value)
{
    Cell cell;
    bool isNull = true;
    putStored(m_fields[index], cell, isNull, m_text, toStored(m_fields[index], value));
    m_columns[std::size_t(index)].set(std::size_t(row), cell, isNull);
}

qint64 TTable::keyOf(int row, int index) const
{
    const Column &column = m_columns[std::size_t(index)];
    return column.isNull(std::size_t(row)) ? 0 : column.integer(std::size_t(row));
}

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
    m_computedValues.clear();
    m_computedValues.shrink_to_fit();
    if (m_computedCount > 0)
        m_computedValues.resize(std::size_t(rows));
    m_computed.assign(std::size_t(rows), 0);
    m_lookupIndexes.clear();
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
    case 'Y': case 'y': case 'T': case 't': case '1':
        return 1;
    case 'N': case 'n': case 'F': case 'f': case '0':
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
        columns[std::size_t(i)].reset(type == TField::Type::Integer || type == TField::Type::Date
                                          || type == TField::Type::Boolean,
                                      expected);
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
                            cell.s.pos = text.append(reinterpret_cast<const char *>(bytes), std::size_t(size));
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
    return row < ids.size() && ids.integer(row) == recid ? int(row) : -1;
}

// A new row (all NULL) at its place in RECID order; returns its row number.
int TTable::insertStorageRow(qint64 recid)
{
    int row = m_rowCount;
    if (m_recidField >= 0)
        row = int(m_columns[std::size_t(m_recidField)].lowerBound(recid));
    for (int i = 0; i < m_fields.size(); ++i) {
        if (!m_fields[i].isDataField())
            continue;
        m_columns[std::size_t(i)].insertNull(std::size_t(row));
    }
    m_computed.insert(m_computed.begin() + row, char(0));
    if (m_computedCount > 0)
        m_computedValues.insert(m_computedValues.begin() + row, nullptr);
    ++m_rowCount;
    if (row < m_rowCount - 1) {
        for (QVector<int> *rows : {&m_sorted, &m_view})
            for (int &r : *rows)
                if (r >= row)
                    ++r;
        if (m_editStorageRow >= row)
            ++m_editStorageRow;
    }
    if (m_recidField >= 0)
        setCell(row, m_recidField, recid);
    m_bucketsValid = false;
    m_lookupIndexes.clear();
    return row;
}

void TTable::removeStorageRow(int row)
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (!m_fields[i].isDataField())
            continue;
        m_columns[std::size_t(i)].erase(std::size_t(row));
    }
    m_computed.erase(m_computed.begin() + row);
    if (m_computedCount > 0)
        m_computedValues.erase(m_computedValues.begin() + row);
    --m_rowCount;
    for (QVector<int> *rows : {&m_sorted, &m_view}) {
        rows->removeAll(row);
        for (int &r : *rows)
            if (r > row)
                --r;
    }
    if (m_editStorageRow == row)
        m_editStorageRow = -1;
    else if (m_editStorageRow > row)
        --m_editStorageRow;
    m_bucketsValid = false;
    m_lookupIndexes.clear();
}

// ---------------------------------------------------------------- sort and filter

int TTable::compareRows(int a, int b) const
{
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
    for (int k = 0; k < m_sortIndexes.size(); ++k) {
        const int c = compareCells(m_sortIndexes[k]);
        if (c != 0)
            return m_sortDesc[k] ? -c : c;
    }
    if (m_recidField >= 0) {
        const int c = compareCells(m_recidField);
        if (c != 0)
            return c;
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

void TTable::sortRows()
{
    m_sortIndexes.clear();
    m_sortDesc.clear();
    for (const SortKey &key : m_sortKeys) {
        const int index = fieldIndex(key.field);
        if (index >= 0 && m_fields[index].isDataField()) {
            m_sortIndexes << index;
            m_sortDesc << key.descending;
        }
    }
    m_sorted.resize(m_rowCount);
    if (!sortByNumber()) {
        for (int i = 0; i < m_rowCount; ++i)
            m_sorted[i] = i;
        std::sort(m_sorted.begin(), m_sorted.end(), [this](int a, int b) { return compareRows(a, b) < 0; });
    }
    m_bucketsValid = false;
}

// The usual order, by one whole-number column (a date, say), then by RECID
// either way, sorted on pairs of 32-bit numbers instead of comparing rows:
// the same order as compareRows gives, since rows are kept in RECID order.
// False (nothing done) for any other order.
bool TTable::sortByNumber()
{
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
    constexpr qint32 nullKey = std::numeric_limits<qint32>::min(); // NULL sorts first
    for (int row = 0; row < m_rowCount; ++row) {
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
        return rowsDescending ? a.row > b.row : a.row < b.row;
    });
    for (int i = 0; i < m_rowCount; ++i)
        m_sorted[i] = entries[std::size_t(i)].row;
    return true;
}

// Puts one row (new, or with changed values) at its place in the sort order.
void TTable::placeRow(int row)
{
    m_sorted.removeOne(row);
    const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), row,
                                     [this](int a, int b) { return compareRows(a, b) < 0; });
    m_sorted.insert(at, row);
    m_bucketsValid = false;
}

void TTable::ensureBuckets() const
{
    if (m_bucketsValid)
        return;
    m_buckets.clear();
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
    if (!m_filtered || !m_filterRoutine) {
        m_view = m_sorted;
        return;
    }
    const QVector<int> *candidates = &m_sorted;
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
    for (int row : *candidates)
        if (acceptRow(row))
            view << row;
    m_view = std::move(view);
}

void TTable::forEachRow(const QString &fieldName, qint64 key, const std::function<void(const TRecord &)> &visit) const
{
    const int index = fieldIndex(fieldName);
    if (!isOpen() || index < 0 || !m_fields[index].isDataField())
        return;
    if (index == m_keyField) {
        ensureBuckets();
        const auto bucket = m_buckets.constFind(key);
        if (bucket == m_buckets.cend())
            return;
        const QVector<int> rows = bucket.value(); // the visitor may not change the table, but stay safe
        for (int row : rows)
            visit(TRecord(*this, row));
        return;
    }
    for (int row : m_sorted)
        if (keyOf(row, index) == key)
            visit(TRecord(*this, row));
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
    m_computed.clear();
    m_computedValues.clear();
    m_computedValues.shrink_to_fit();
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
    if (!isUpToDate(now)) {
        load();
        sortRows();
    } else {
        // The rows are current; derived values may come from other tables
        // that were reloaded meanwhile, so they are computed afresh.
        m_loadedChanges = now;
        std::fill(m_computed.begin(), m_computed.end(), 0);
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
        const int row = rereadRow(id);
        if (row >= 0)
            placeRow(row);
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

// ---------------------------------------------------------------- navigation

void TTable::setCurrent(int viewRow, bool reportScroll)
{
    m_current = viewRow;
    m_eof = viewRow < 0;
    notifyCurrent();
    if (reportScroll && afterScroll)
        afterScroll(*this);
}

void TTable::keepCurrent(qint64 recid)
{
    const int row = viewRowOfRecid(recid);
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
    setCurrent(int(m_view.size()) - 1, true);
}

void TTable::next()
{
    requireBrowse();
    if (m_current + 1 < m_view.size())
        setCurrent(m_current + 1, true);
    else
        m_eof = true;
}

void TTable::prior()
{
    requireBrowse();
    if (m_current > 0)
        setCurrent(m_current - 1, true);
}

void TTable::moveTo(int viewRow)
{
    requireBrowse();
    if (viewRow < 0 || viewRow >= m_view.size() || viewRow == m_current)
        return;
    setCurrent(viewRow, true);
}

int TTable::viewRowOfRecid(qint64 recid) const
{
    if (m_recidField < 0 || m_columns.empty())
        return -1;
    const Column &ids = m_columns[std::size_t(m_recidField)];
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
    if (row < 0)
        return false;
    setCurrent(row, true);
    return true;
}

// ---------------------------------------------------------------- values

void TTable::computeRow(int storageRow) const
{
    if (m_computed[std::size_t(storageRow)])
        return;
    m_computed[std::size_t(storageRow)] = 1;
    QVariant *values = computedSlots(storageRow);
    for (int i = 0; i < m_fields.size(); ++i) {
        const TField &f = m_fields[i];
        if (f.kind == TField::Kind::Lookup && f.lookupTable) {
            const int keyIndex = fieldIndex(f.keyField);
            values[m_computedSlot[std::size_t(i)]] =
                keyIndex < 0 || !m_fields[keyIndex].isDataField()
                    ? QVariant()
                    : f.lookupTable->lookupValue(f.lookupKey, cellValue(storageRow, keyIndex), f.lookupResult);
        }
    }
    if (calcFields) {
        TRecord record(*this, storageRow);
        calcFields(const_cast<TTable &>(*this), record);
    }
}

QVariant *TTable::computedSlots(int storageRow) const
{
    std::unique_ptr<QVariant[]> &values = m_computedValues[std::size_t(storageRow)];
    if (!values)
        values.reset(new QVariant[std::size_t(m_computedCount)]);
    return values.get();
}

QVariant TTable::computedValue(int storageRow, int index) const
{
    computeRow(storageRow);
    return computedSlots(storageRow)[m_computedSlot[std::size_t(index)]];
}

// The edit buffer with its look-up and calculated fields worked out from
// the values being edited.
TTable::Values TTable::computedBuffer() const
{
    Values values = m_buffer;
    for (int i = 0; i < m_fields.size(); ++i) {
        const TField &f = m_fields[i];
        if (f.kind == TField::Kind::Lookup && f.lookupTable) {
            const int keyIndex = fieldIndex(f.keyField);
            values[i] = keyIndex < 0 ? QVariant()
                                     : f.lookupTable->lookupValue(f.lookupKey, values.value(keyIndex), f.lookupResult);
        }
    }
    if (calcFields) {
        TRecord record(*this, values);
        calcFields(const_cast<TTable &>(*this), record);
    }
    return values;
}

QVariant TTable::value(int index) const
{
    if (index < 0 || index >= m_fields.size())
        return {};
    if (m_state == State::Insert || m_state == State::Edit) {
        if (!m_fields[index].isDataField())
            return computedBuffer().value(index);
        return m_buffer.value(index);
    }
    if (m_current < 0 || m_current >= m_view.size())
        return {};
    return valueAt(m_current, index);
}

QVariant TTable::value(const QString &fieldName) const
{
    return value(fieldIndex(fieldName));
}

QVariant TTable::valueAt(int viewRow, int index) const
{
    if (viewRow < 0 || viewRow >= m_view.size() || index < 0 || index >= m_fields.size())
        return {};
    const int row = m_view[viewRow];
    if (!m_fields[index].isDataField())
        return computedValue(row, index);
    return cellValue(row, index);
}

QString TTable::valueText(const TField &field, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (field.type) {
    case TField::Type::Date:
        return Formats::shortDate(value.toDate());
    case TField::Type::Boolean: {
        const QStringList names = field.displayValues.split(QLatin1Char(';'));
        if (names.size() == 2)
            return value.toBool() ? names[0] : names[1];
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    case TField::Type::Float:
        return Formats::plainNumber(value.toDouble());
    default:
        return value.toString();
    }
}

QString TTable::formattedText(const TField &field, const QVariant &value)
{
    if (field.getText)
        return field.getText(value);
    if (value.isNull() || !value.isValid())
        return {};
    if (!field.displayFormat.isEmpty()) {
        if (field.type == TField::Type::Date)
            return Formats::dottedDate(value.toDate());
        if (field.type == TField::Type::Float || field.type == TField::Type::Integer)
            return Formats::maskedNumber(value.toDouble(), field.displayFormat);
    }
    return valueText(field, value);
}

QString TTable::displayText(int viewRow, int index) const
{
    if (index < 0 || index >= m_fields.size())
        return {};
    return formattedText(m_fields[index], valueAt(viewRow, index));
}

QString TTable::displayText(const QString &fieldName) const
{
    const int index = fieldIndex(fieldName);
    if (index < 0)
        return {};
    return formattedText(m_fields[index], value(index));
}

QString TTable::asString(int viewRow, int index) const
{
    if (index < 0 || index >= m_fields.size())
        return {};
    return valueText(m_fields[index], valueAt(viewRow, index));
}

QString TTable::asString(const QString &fieldName) const
{
    const int index = fieldIndex(fieldName);
    if (index < 0)
        return {};
    return valueText(m_fields[index], value(index));
}

QVariant TTable::lookupValue(const QString &keyField, const QVariant &key, const QString &resultField)
{
    if (!isOpen() || key.isNull() || !key.isValid())
        return {};
    const int keyIndex = fieldIndex(keyField);
    const int resultIndex = fieldIndex(resultField);
    if (keyIndex < 0 || resultIndex < 0 || !m_fields[keyIndex].isDataField())
        return {};
    auto valueOf = [&](int row) {
        return m_fields[resultIndex].isDataField() ? cellValue(row, resultIndex) : computedValue(row, resultIndex);
    };
    if (keyIndex == m_recidField) {
        bool ok = false;
        const qint64 id = key.toLongLong(&ok);
        const int row = ok ? storageRowOfRecid(id) : -1;
        return row < 0 ? QVariant() : valueOf(row);
    }
    auto it = m_lookupIndexes.find(keyField);
    if (it == m_lookupIndexes.end()) {
        QHash<QString, int> index;
        for (int i = 0; i < m_rowCount; ++i)
            index.insert(cellValue(i, keyIndex).toString(), i);
        it = m_lookupIndexes.insert(keyField, index);
    }
    const int row = it->value(key.toString(), -1);
    return row < 0 ? QVariant() : valueOf(row);
}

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

void TTable::append()
{
    requireBrowse();
    m_buffer = Values(m_fields.size());
    m_modified = QVector<bool>(m_fields.size(), false);
    m_editStorageRow = -1;
    m_state = State::Insert;
    emit stateChanged();
}

void TTable::edit()
{
    requireBrowse();
    if (m_current < 0)
        throw AppError(QStringLiteral("%1: žádný záznam k úpravě").arg(m_tableName));
    m_editStorageRow = m_view[m_current];
    m_buffer = Values(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        m_buffer[i] = m_fields[i].isDataField() ? cellValue(m_editStorageRow, i) : computedValue(m_editStorageRow, i);
    m_modified = QVector<bool>(m_fields.size(), false);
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
    m_buffer[index] = fromStored(m_fields[index], toStored(m_fields[index], value));
    m_modified[index] = true;
}

bool TTable::isModified(const QString &fieldName) const
{
    const int index = fieldIndex(fieldName);
    return index >= 0 && index < m_modified.size() && m_modified[index];
}

// Reads one row again (after a write) into memory; a row that is no longer
// in the database leaves memory too. Returns its row number, or -1.
int TTable::rereadRow(qint64 recid)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE RECID=?").arg(selectList(), m_tableName)))
        throw databaseError(q.lastError());
    q.addBindValue(recid);
    if (!q.exec())
        throw databaseError(q.lastError());
    int row = storageRowOfRecid(recid);
    if (!q.next()) {
        if (row >= 0)
            removeStorageRow(row);
        return -1;
    }
    if (row < 0)
        row = insertStorageRow(recid);
    int column = 0;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (!m_fields[i].isDataField())
            continue;
        Cell cell;
        bool isNull = true;
        putStored(m_fields[i], cell, isNull, m_text, q.value(column++));
        m_columns[std::size_t(i)].set(std::size_t(row), cell, isNull);
    }
    m_computed[std::size_t(row)] = 0;
    m_lookupIndexes.clear();
    m_bucketsValid = false;
    return row;
}

namespace {

// A transaction of our own when none is open; commits on request, rolls back
// when left by an error.
class OwnTransaction
{
public:
    explicit OwnTransaction(QSqlDatabase db) : m_db(std::move(db)), m_own(m_db.transaction()) {}
    ~OwnTransaction()
    {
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

void TTable::post()
{
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    for (int i = 0; i < m_fields.size(); ++i) {
        const TField &f = m_fields[i];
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
        id = q.lastInsertId().toLongLong();
        written = 1;
    } else {
        id = m_buffer.value(m_recidField).toLongLong();
        if (!columns.isEmpty()) {
            QStringList sets;
            for (const QString &c : std::as_const(columns))
                sets << c + QStringLiteral("=?");
            if (!q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE RECID=?").arg(m_tableName, sets.join(QLatin1Char(',')))))
                throw databaseError(q.lastError());
            for (const QVariant &v : std::as_const(values))
                q.addBindValue(v);
            q.addBindValue(id);
            if (!q.exec())
                throw databaseError(q.lastError());
            written = q.numRowsAffected();
        }
    }
    q.finish();
    const bool committed = transaction.commit();
    m_lastPostedRecid = id;
    wroteOwnRows(before, totalChanges(), written, committed);

    const int row = rereadRow(id);
    m_state = State::Browse;
    m_buffer.clear();
    m_modified.clear();
    m_editStorageRow = -1;
    if (row >= 0)
        placeRow(row);
    applyFilter();
    notifyReset();
    emit stateChanged();
    keepCurrent(id);
    if (afterPost)
        afterPost(*this);
    emit dataWritten();
}

void TTable::cancel()
{
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    m_state = State::Browse;
    m_buffer.clear();
    m_modified.clear();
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
    const bool committed = transaction.commit();
    wroteOwnRows(before, totalChanges(), deleted, committed);

    removeStorageRow(storageRow);
    const int row = qMin(m_current, int(m_view.size()) - 1);
    notifyReset();
    m_current = row;
    m_eof = row < 0;
    notifyCurrent();
    if (afterDelete)
        afterDelete(*this);
    if (afterScroll)
        afterScroll(*this);
    emit dataWritten();
}

void TTable::writeColumn(const QString &fieldName, const QList<QPair<qint64, QVariant>> &values)
{
    requireBrowse();
    const int index = fieldIndex(fieldName);
    if (index < 0 || !m_fields[index].isDataField() || index == m_recidField)
        throw AppError(QStringLiteral("%1: pole %2 nelze zapsat").arg(m_tableName, fieldName));
    if (values.isEmpty())
        return;
    const TField &field = m_fields[index];

    OwnTransaction transaction(m_db);
    const qint64 before = totalChanges();
    qint64 written = 0;
    {
        QSqlQuery q(m_db);
        if (!q.prepare(QStringLiteral("UPDATE %1 SET %2=? WHERE RECID=?").arg(m_tableName, field.name)))
            throw databaseError(q.lastError());
        for (const auto &[id, value] : values) {
            q.bindValue(0, toStored(field, value));
            q.bindValue(1, id);
            if (!q.exec())
                throw databaseError(q.lastError());
            written += q.numRowsAffected();
        }
    }
    const bool committed = transaction.commit();
    wroteOwnRows(before, totalChanges(), written, committed);

    const qint64 current = m_current >= 0 ? recid() : 0;
    for (const auto &[id, value] : values) {
        const int row = storageRowOfRecid(id);
        if (row < 0)
            continue;
        setCell(row, index, value);
        m_computed[std::size_t(row)] = 0;
    }
    m_lookupIndexes.clear();
    if (m_sortIndexes.contains(index))
        sortRows();
    if (index == m_keyField)
        m_bucketsValid = false;
    applyFilter();
    notifyReset();
    keepCurrent(current);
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
