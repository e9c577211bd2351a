/*
 * Keeps table columns compactly in memory. TextBuffer holds text bytes in one growable malloc
 * block and hands out 32-bit offsets into it; RepeatedTexts writes short texts into such a buffer
 * once and returns the earlier offset when the same bytes come again. Column keeps integer-like
 * cells in 1, 2 or 4 bytes each, widening every cell when a larger value arrives, and other cells
 * as 8-byte Cells; its null flags exist only after the first null. After a load, shrink trims
 * spare room, and shareTexts can turn a column of text references into small numbers into a table
 * of its distinct texts.
 */
#include "data/rowstorage.h"

#include "data/apperror.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace RowStorage {

TextBuffer &TextBuffer::operator=(TextBuffer &&other) noexcept
{
    // Without the check a self-move would free the block and then keep the freed pointer.
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

TextBuffer::~TextBuffer()
{
    std::free(m_data);
}

quint32 TextBuffer::append(const char *bytes, std::size_t count)
{
    // Positions are returned as quint32, so the buffer may never pass that range; the check comes
    // before any growth, leaving the buffer as it was.
    if (m_size + count > std::numeric_limits<quint32>::max())
        throw AppError(QStringLiteral("Texty tabulky se nevejdou do paměti."));
    if (m_size + count > m_capacity) {
        // Grows to the larger of what is needed, one and a half times the old room, or 4096 bytes:
        // with room 10000, size 9990 and 20 bytes to add, the new room is max(10010, 15000, 4096)
        // = 15000.
        const std::size_t capacity = std::max({m_size + count, m_capacity + m_capacity / 2, std::size_t(4096)});
        // realloc of a null block allocates anew; when it fails the old block stays valid, so the
        // throw loses no text.
        char *grown = static_cast<char *>(std::realloc(m_data, capacity));
        if (!grown)
            throw std::bad_alloc();
        m_data = grown;
        m_capacity = capacity;
    }
    const quint32 pos = quint32(m_size);
    // A zero-length append copies nothing and returns the current size as its position.
    if (count > 0)
        std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
    return pos;
}

void TextBuffer::shrink()
{
    if (m_size == 0) {
        clear();
        return;
    }
    // Room for the texts of the next records stays, so that the first
    // record saved after a load does not move the whole buffer.
    constexpr std::size_t headroom = 16384;
    const std::size_t fitted = m_size + headroom;
    // A block with at least 4096 and at most 32768 spare bytes is kept; for 100000 bytes used,
    // room of 110000 stays, while room of 200000 is cut to 116384. A failed realloc keeps the old
    // block.
    if (m_capacity >= m_size + headroom / 4 && m_capacity <= fitted + headroom)
        return;
    if (char *shrunk = static_cast<char *>(std::realloc(m_data, fitted))) {
        m_data = shrunk;
        m_capacity = fitted;
    }
}

void TextBuffer::clear()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

void Column::reset(bool integerLike, std::size_t reserve)
{
    // Integer-like columns start at one byte a cell and widen as needed; other columns keep whole
    // Cells from the start.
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

int Column::widthOf(qint64 value)
{
    // Smallest signed width holding the value: 100 gives 1, -129 gives 2, 40000 gives 4.
    if (value >= std::numeric_limits<qint8>::min() && value <= std::numeric_limits<qint8>::max())
        return 1;
    if (value >= std::numeric_limits<qint16>::min() && value <= std::numeric_limits<qint16>::max())
        return 2;
    if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max())
        return 4;
    return 8;
}

// Makes the cells `width` bytes wide, keeping their values.
void Column::widen(int width)
{
    // Values are read with integer(row) while m_width still names the old width, so each keeps its
    // value in the Cell.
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
    // A narrow column only widens to 2 or 4 from width 1 or 2 (width 4 can only go to 8), so the
    // old bytes swapped into `bytes` are read as qint8 or qint16 below.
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

void Column::store(std::size_t row, qint64 value)
{
    switch (m_width) {
    case 1:
        // The caller has widened the column to fit the value, so these casts never cut it short.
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

Cell Column::sharedIndex(const Cell &cell, bool isNull)
{
    Cell index;
    index.i = 0;
    // In a shared-text column the stored cell is a number into m_texts, with 0 for null or empty
    // text; a text set after sharing is appended as a new entry without looking for an equal one.
    if (!isNull && cell.s.len > 0) {
        // A text written after the load gets a place of its own.
        index.i = qint64(m_texts.size());
        m_texts.push_back(cell);
    }
    return index;
}

void Column::set(std::size_t row, const Cell &given, bool isNull)
{
    const Cell cell = m_sharedTexts ? sharedIndex(given, isNull) : given;
    // Null flags are made on the first null, as zeros for every row already there.
    if (isNull && !m_anyNull) {
        m_nulls.assign(m_size, 0);
        m_anyNull = true;
    }
    if (m_anyNull)
        m_nulls[row] = isNull ? 1 : 0;
    if (m_width == 8) {
        m_cells[row] = cell;
        // A null cell holds 0, so an integer read of it gives 0.
        if (isNull)
            m_cells[row].i = 0;
        return;
    }
    const qint64 value = isNull ? 0 : cell.i;
    const int width = widthOf(value);
    if (width > m_width)
        widen(width);
    // widen may have moved the column to 8-byte Cells, so the width is checked again.
    if (m_width == 8)
        m_cells[row].i = value;
    else
        store(row, value);
}

void Column::append(const Cell &given, bool isNull)
{
    const Cell cell = m_sharedTexts ? sharedIndex(given, isNull) : given;
    if (isNull && !m_anyNull) {
        // The flags get the cells' room, so that later appends do not reallocate them separately.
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
        // The row's bytes are added first and then written at index m_size, the new row, before
        // the count grows.
        m_bytes.resize(m_bytes.size() + std::size_t(m_width));
        store(m_size, value);
    }
    ++m_size;
}

void Column::insertZero(std::size_t row)
{
    if (m_anyNull)
        m_nulls.insert(m_nulls.begin() + std::ptrdiff_t(row), quint8(0));
    if (m_width == 8)
        m_cells.insert(m_cells.begin() + std::ptrdiff_t(row), Cell{});
    else
        m_bytes.insert(m_bytes.begin() + std::ptrdiff_t(row * std::size_t(m_width)), std::size_t(m_width), quint8(0));
    ++m_size;
}

void Column::erase(std::size_t row)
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
void Column::shrink()
{
    auto fit = [](auto &v) {
        using Vector = std::remove_reference_t<decltype(v)>;
        if (v.empty()) {
            v.shrink_to_fit();
            return;
        }
        // Keeps capacity between size + 16 and about size + size/8 + 16; for 1600 cells room is
        // 1716, so capacity 1800 stays and 3200 is rebuilt to 1716.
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

void Column::shareTexts()
{
    // Only 8-byte text columns with rows and not yet shared are converted.
    if (m_sharedTexts || m_width != 8 || m_size == 0)
        return;
    // The places of the distinct texts, counted only as far as sharing can
    // still pay (and the count's own memory stays small).
    const std::size_t mostDistinct = std::min<std::size_t>(m_size / 4, 65536);
    std::unordered_map<quint64, quint32> numberOf;
    // A text is known by its position and length in the buffer, so two copies of the same bytes at
    // different positions count as distinct.
    auto key = [](const Cell &c) { return (quint64(c.s.pos) << 32) | c.s.len; };
    for (std::size_t row = 0; row < m_size; ++row) {
        const Cell &c = m_cells[row];
        if (isNull(row) || c.s.len == 0)
            continue;
        // Numbers start at 1 because 0 marks null or empty; counting stops and the column stays as
        // it is once more than a quarter of the rows (at most 65536) are distinct.
        if (numberOf.emplace(key(c), quint32(numberOf.size() + 1)).second && numberOf.size() > mostDistinct)
            return;
    }
    const int width = widthOf(qint64(numberOf.size()));
    // Sharing is done only when the narrow numbers plus the table of distinct texts take under
    // three quarters of the memory the Cells take now.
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
        // m_width and m_bytes were already switched, so store writes each number at the new width.
        store(row, number);
    }
    m_cells = std::vector<Cell>();
    m_texts = std::move(texts);
    m_sharedTexts = true;
}

std::size_t Column::lowerBound(qint64 value) const
{
    std::size_t lo = 0;
    std::size_t hi = m_size;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        // Binary search that holds only for a column in ascending order; it returns the first row
        // not below the value, or m_size when there is none.
        if (integer(mid) < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

quint32 RepeatedTexts::append(const char *bytes, std::size_t count)
{
    // Empty texts and texts longer than longestShared go in unshared.
    if (count == 0 || count > longestShared)
        return m_text.append(bytes, count);
    const std::size_t hash = std::hash<std::string_view>{}(std::string_view(bytes, count));
    const auto found = m_positions.find(hash);
    if (found != m_positions.end()) {
        const auto &[pos, length] = found->second;
        // Equal hashes are checked byte by byte; a different text with the same hash is appended
        // and the first text keeps the hash's entry.
        if (length == count && std::memcmp(m_text.data() + pos, bytes, count) == 0)
            return pos;
        return m_text.append(bytes, count); // another text of the same hash
    }
    const quint32 pos = m_text.append(bytes, count);
    // Once mostShared texts are remembered, new texts are still stored but no longer looked up for
    // repeats.
    if (m_positions.size() < mostShared)
        m_positions.emplace(hash, std::pair<quint32, std::size_t>(pos, count));
    return pos;
}

} // namespace RowStorage
