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
    // Room for the texts of the next records stays, so that the first
    // record saved after a load does not move the whole buffer.
    constexpr std::size_t headroom = 16384;
    const std::size_t fitted = m_size + headroom;
    if (m_capacity >= m_size + headroom / 4 && m_capacity <= fitted + headroom)
        return;
    if (char *shrunk = static_cast<char *>(std::realloc(m_data, fitted))) {
        m_data = shrunk;
        m_capacity = fitted;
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
    m_sharedTexts = false;
    m_texts.clear();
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

TTable::Cell TTable::Column::sharedIndex(const Cell &cell, bool isNull)
{
    Cell index;
    index.i = 0;
    if (!isNull && cell.s.len > 0) {
        // A text written after the load gets a place of its own.
        index.i = qint64(m_texts.size());
        m_texts.push_back(cell);
    }
    return index;
}

void TTable::Column::set(std::size_t row, const Cell &given, bool isNull)
{
    const Cell cell = m_sharedTexts ? sharedIndex(given, isNull) : given;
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

void TTable::Column::append(const Cell &given, bool isNull)
{
    const Cell cell = m_sharedTexts ? sharedIndex(given, isNull) : given;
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

void TTable::Column::insertZero(std::size_t row)
{
    if (m_anyNull)
        m_nulls.insert(m_nulls.begin() + std::ptrdiff_t(row), quint8(0));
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

// Fits the cells to the rows loaded, but leaves room for a sixteenth more:
// a column filled exactly to its capacity would be copied whole, every cell
// of a large table, by the first row added after the load.
void TTable::Column::shrink()
{
    auto fit = [](auto &v) {
        using Vector = std::remove_reference_t<decltype(v)>;
        if (v.empty()) {
            v.shrink_to_fit();
            return;
        }
        const std::size_t room = v.size() + v.size() / 16 + 16;
        if (v.capacity() >= v.size() + 16 && v.capacity() <= room + v.size() / 16)
            return;
        Vector fitted;
        fitted.reserve(room);
        fitted.assign(v.begin(), v.end());
        v.swap(fitted);
    };
    fit(m_bytes);
    fit(m_cells);
    fit(m_nulls);
    fit(m_texts);
}

void TTable::Column::shareTexts()
{
    if (m_sharedTexts || m_width != 8 || m_size == 0)
        return;
    // The places of the distinct texts, counted only as far as sharing can
    // still pay (and the count's own memory stays small).
    const std::size_t mostDistinct = std::min<std::size_t>(m_size / 4, 65536);
    std::unordered_map<quint64, quint32> numberOf;
    auto key = [](const Cell &c) { return (quint64(c.s.pos) << 32) | c.s.len; };
    for (std::size_t row = 0; row < m_size; ++row) {
        const Cell &c = m_cells[row];
        if (isNull(row) || c.s.len == 0)
            continue;
        if (numberOf.emplace(key(c), quint32(numberOf.size() + 1)).second && numberOf.size() > mostDistinct)
            return;
    }
    const int width = widthOf(qint64(numberOf.size()));
    if (m_size * std::size_t(width) + (numberOf.size() + 1) * sizeof(Cell) >= m_size * sizeof(Cell) * 3 / 4)
        return;
    std::vector<Cell> texts(numberOf.size() + 1);
    texts[0].i = 0;
    std::vector<quint8> bytes(m_size * std::size_t(width));
    m_bytes.swap(bytes);
    m_width = width;
    for (std::size_t row = 0; row < m_size; ++row) {
        const Cell &c = m_cells[row];
        quint32 number = 0;
        if (!isNull(row) && c.s.len > 0) {
            number = numberOf.at(key(c));
            texts[number] = c;
        }
        store(row, number);
    }
    m_cells = std::vector<Cell>();
    m_texts = std::move(texts);
    m_sharedTexts = true;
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

// Keeps texts that repeat once in a table's text buffer: descriptions such as
// "Tankování" or "Jízdy 08/2015" recur on thousands of records, and each
// copy cost its bytes again. Short texts only, and a bounded number of them,
// so that a table of unique texts pays little for the look-up.
template <typename Buffer>
class RepeatedTexts
{
public:
    explicit RepeatedTexts(Buffer &text) : m_text(text) { }

    quint32 append(const char *bytes, std::size_t count)
    {
        if (count == 0 || count > longestShared)
            return m_text.append(bytes, count);
        const std::size_t hash = std::hash<std::string_view>{}(std::string_view(bytes, count));
        const auto found = m_positions.find(hash);
        if (found != m_positions.end()) {
            const auto &[pos, length] = found->second;
            if (length == count && std::memcmp(m_text.data() + pos, bytes, count) == 0)
                return pos;
            return m_text.append(bytes, count); // another text of the same hash
        }
        const quint32 pos = m_text.append(bytes, count);
        if (m_positions.size() < mostShared)
            m_positions.emplace(hash, std::pair<quint32, std::size_t>(pos, count));
        return pos;
    }

private:
    static constexpr std::size_t longestShared = 256;
    static constexpr std::size_t mostShared = 65536;
    Buffer &m_text;
    std::unordered_map<std::size_t, std::pair<quint32, std::size_t>> m_positions;
};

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
