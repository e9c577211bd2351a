#pragma once

// The compact row storage of the table component: its rows kept column by
// column, numbers in cells as wide as their values need and texts in one
// buffer of UTF-8 bytes.

#include <QtGlobal>

#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace RowStorage {

// One stored value: an integer (also dates as Julian days and booleans),
// a real number, or a piece of the text buffer (UTF-8).
union Cell
{
    qint64 i;
    double d;
    struct
    {
        quint32 pos;
        quint32 len;
    } s;
};

// A growing byte buffer; growing it in place (realloc) spares the
// copies, and the memory peak, of a vector that doubles.
class TextBuffer
{
public:
    TextBuffer() = default;
    TextBuffer(TextBuffer &&other) noexcept { *this = std::move(other); }
    TextBuffer &operator=(TextBuffer &&other) noexcept;
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    ~TextBuffer();
    const char *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // Appends the bytes; returns where they start.
    quint32 append(const char *bytes, std::size_t count);
    void shrink();
    void clear();

private:
    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// The cells of one column. Integer-like columns keep cells of 1, 2 or 4
// bytes, as wide as their values need; the null flags exist only once a
// cell is null.
class Column
{
public:
    void reset(bool integerLike, std::size_t reserve);
    std::size_t size() const { return m_size; }
    bool isNull(std::size_t row) const { return m_anyNull && m_nulls[row]; }
    qint64 integer(std::size_t row) const
    {
        switch (m_width) {
        case 1:
            return qint8(m_bytes[row]);
        case 2: {
            qint16 v;
            std::memcpy(&v, m_bytes.data() + row * 2, 2);
            return v;
        }
        case 4: {
            qint32 v;
            std::memcpy(&v, m_bytes.data() + row * 4, 4);
            return v;
        }
        default:
            return m_cells[row].i;
        }
    }
    Cell cell(std::size_t row) const
    {
        if (m_sharedTexts)
            return m_texts[std::size_t(integer(row))];
        if (m_width == 8)
            return m_cells[row];
        Cell c;
        c.i = integer(row);
        return c;
    }
    void set(std::size_t row, const Cell &cell, bool isNull);
    void append(const Cell &cell, bool isNull);
    void insertZero(std::size_t row);
    void erase(std::size_t row);
    void shrink();
    // A text column whose rows repeat a few texts keeps each text's
    // place once and, per row, a number of 1, 2 or 4 bytes for it,
    // instead of 8 bytes a row; done only when it takes less memory.
    void shareTexts();
    // Finds a row by an integer value in a column sorted by it.
    std::size_t lowerBound(qint64 value) const;

private:
    static int widthOf(qint64 value);
    void widen(int width);
    void store(std::size_t row, qint64 value);
    int m_width = 8; // bytes per cell; 8: m_cells
    std::size_t m_size = 0;
    std::vector<quint8> m_bytes;
    std::vector<Cell> m_cells;
    std::vector<quint8> m_nulls; // only once a cell was null
    bool m_anyNull = false;
    // Shared texts: the cells hold numbers into m_texts; 0 is the
    // empty text.
    Cell sharedIndex(const Cell &cell, bool isNull);
    bool m_sharedTexts = false;
    std::vector<Cell> m_texts;
};

// Keeps texts that repeat once in a table's text buffer: descriptions such as
// "Tankování" or "Jízdy 08/2015" recur on thousands of records, and each
// copy cost its bytes again. Short texts only, and a bounded number of them,
// so that a table of unique texts pays little for the look-up.
class RepeatedTexts
{
public:
    explicit RepeatedTexts(TextBuffer &text) : m_text(text) { }

    quint32 append(const char *bytes, std::size_t count);

private:
    static constexpr std::size_t longestShared = 256;
    static constexpr std::size_t mostShared = 65536;
    TextBuffer &m_text;
    std::unordered_map<std::size_t, std::pair<quint32, std::size_t>> m_positions;
};

} // namespace RowStorage
