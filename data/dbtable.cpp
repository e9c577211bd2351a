// The table component: its fields, the values of its rows as stored and as
// shown, and the records the filter and the calculated fields see.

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
#include <utility>

using TablePrivate::journals;

// ---------------------------------------------------------------- TRecord

QVariant TRecord::value(const QString &fieldName) const
{
    return value(m_table.fieldIndex(fieldName));
}

// With an edit buffer the record reads the values being edited. Otherwise a computed field goes
// through computedValue, which may run the look-ups and calcFields, and a data field comes from
// the stored cells of the record's storage row. An unknown index or name gives an invalid value.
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
    // A buffer record accepts any field; an index past the buffer's end is ignored silently.
    if (m_buffer) {
        if (index < m_buffer->size())
            (*m_buffer)[index] = value;
        return;
    }
    // On a stored row only fields with a computed slot can be written, which is how calcFields
    // fills in calculated fields during computeRow. Writing a data field this way throws.
    const int slot = m_table.m_computedSlot[std::size_t(index)];
    if (slot < 0)
        throw AppError(QStringLiteral("%1: pole %2 nelze zapsat").arg(m_table.tableName(), fieldName));
    m_table.computedSlots(m_row)[slot] = value;
}

// ---------------------------------------------------------------- TTable

TTable::TTable(QSqlDatabase db, QString tableName, QObject *parent)
    : QObject(parent), m_db(std::move(db)), m_tableName(std::move(tableName))
{ }

TTable::~TTable()
{
    // Journals are shared by connection name and count the open tables; the last table to go
    // removes the entry.
    if (isOpen()) {
        auto journal = journals().find(m_db.connectionName());
        if (journal != journals().end() && --journal->openTables <= 0)
            journals().erase(journal);
    }
}

void TTable::addField(const TField &field)
{
    m_fields << field;
    // The RECID data field, matched without regard to case, lets lookupValue find a row by record
    // id instead of building an index. A later RECID field replaces an earlier one.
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
    // Throws, as the non-const overload does, for an unknown name.
    return const_cast<TTable *>(this)->field(name);
}

int TTable::fieldIndex(const QString &name) const
{
    // An exact match is searched for first. So with fields Name and NAME, the name NAME finds the
    // second field, although the first also matches without case.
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
        // After resorting and filtering, the current record is found again by its recid. When it
        // is gone, the first row becomes current, or no row in an empty view.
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
    // Setting the same state again does not refilter.
    if (m_filtered == on)
        return;
    m_filtered = on;
    if (isOpen())
        refilter();
}

void TTable::setFilterKey(const QString &field, KeyRoutine key)
{
    const int index = fieldIndex(field);
    // A key routine is kept only for an existing data field; otherwise the field and the routine
    // are both cleared. The buckets are dropped in every case, and the view is refiltered at once
    // only while browsing with the filter on.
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
    // The smallest 64-bit value marks an unreadable number, so a stored value equal to it also
    // reads as NULL.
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
        // Booleans are read after trimming and without regard to case: Y, T, TRUE and 1 are true,
        // and N, F, FALSE and 0 are false. Any other text, such as YES, gives NULL.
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
        // Blob bytes are read as UTF-8 text.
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
        // A date may come as a QDate or in any form storedDate reads; an invalid date is stored as
        // NULL.
        const QDate date = value.metaType().id() == QMetaType::QDate ? value.toDate() : Formats::storedDate(value);
        return date.isValid() ? QVariant(Formats::toStoredDate(date)) : QVariant();
    }
    case TField::Type::Boolean:
        // Any non-null value becomes Y or N, so a boolean is stored as NULL only when the value
        // itself is null.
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
    // The cell starts cleared and NULL, so each conversion that fails leaves a NULL cell with no
    // further work.
    cell.i = 0;
    isNull = true;
    if (stored.isNull())
        return;
    auto putText = [&](const QString &s) {
        // Text goes into the table's shared text buffer; the cell keeps only its position and byte
        // length there.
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
        const QDate date = Formats::storedDate(stored);
        if (date.isValid()) {
            // Dates are kept as Julian day numbers, which cellValue turns back into a QDate.
            cell.i = date.toJulianDay();
            isNull = false;
        }
        return;
    }
    case TField::Type::Boolean: {
        // Booleans reuse fromStored for the same spellings and are kept as 1 or 0.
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
        // A zero-length text is returned as an empty but non-null string, so it stays distinct
        // from a NULL cell.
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
    // An edited value takes the same path as a value read from the database, toStored and then
    // putStored, so the cell holds what a reload would give.
    putStored(m_fields[index], cell, isNull, m_text, toStored(m_fields[index], value));
    m_columns[std::size_t(index)].set(std::size_t(row), cell, isNull);
}

qint64 TTable::keyOf(int row, int index) const
{
    const Column &column = m_columns[std::size_t(index)];
    // A NULL key reads as 0.
    return column.isNull(std::size_t(row)) ? 0 : column.integer(std::size_t(row));
}

// ---------------------------------------------------------------- values

void TTable::computeRow(int storageRow) const
{
    Computed &computed = m_computedRows[storageRow];
    // The flag is set before the work is done. So a calcFields routine that reads the row's
    // computed fields through its record finds them current and does not start computeRow again.
    if (computed.current)
        return;
    computed.current = true;
    QVariant *values = computedSlots(storageRow);
    for (int i = 0; i < m_fields.size(); ++i) {
        const TField &f = m_fields[i];
        if (f.kind == TField::Kind::Lookup && f.lookupTable) {
            const int keyIndex = fieldIndex(f.keyField);
            // A look-up whose key field is missing, or is not a data field, gives NULL.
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
    std::unique_ptr<QVariant[]> &values = m_computedRows[storageRow].values;
    // Slots are made on first use, one per computed field, and stay with the storage row when the
    // row is marked stale.
    if (!values)
        values.reset(new QVariant[std::size_t(m_computedCount)]);
    return values.get();
}

void TTable::forgetComputed(int storageRow)
{
    const auto it = m_computedRows.find(storageRow);
    // Only the flag is cleared; the old values stay until the next read works them out again.
    if (it != m_computedRows.end())
        it->second.current = false;
}

// The rows from `from` on moved by `by` places.
void TTable::shiftComputedRows(int from, int by)
{
    if (m_computedRows.empty())
        return;
    // The map is keyed by storage row, so it is rebuilt with new keys. Example: from 5 by 1 keeps
    // row 4 and moves rows 5 and 7 to 6 and 8.
    std::unordered_map<int, Computed> shifted;
    shifted.reserve(m_computedRows.size());
    for (auto &[row, computed] : m_computedRows)
        shifted.emplace(row >= from ? row + by : row, std::move(computed));
    m_computedRows = std::move(shifted);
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
    // Worked out afresh on each call from a copy of the buffer. Nothing is cached, and calcFields
    // writes only into the copy.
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
    // While inserting or editing, the buffer supplies the values, and computed fields are
    // recomputed from it on every read.
    if (m_state == State::Insert || m_state == State::Edit) {
        if (!m_fields[index].isDataField())
            return computedBuffer().value(index);
        return m_buffer.value(index);
    }
    // Without a current row the value is invalid.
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
    // The view row is mapped to its storage row, which is the key for both the cells and the
    // computed values.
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
        // A displayValues text such as Ano;Ne names the true and false texts; any other number of
        // parts falls back to True and False.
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
    // A getText routine takes over every value, NULL ones included.
    if (field.getText)
        return field.getText(value);
    if (value.isNull() || !value.isValid())
        return {};
    // With any display format, dates are shown dotted whatever the format says, and integers and
    // floats are masked as doubles.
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
    // displayText applies getText and the display format; asString below gives the plain
    // valueText.
    return formattedText(m_fields[index], valueAt(viewRow, index));
}

QString TTable::displayText(const QString &fieldName) const
{
    const int index = fieldIndex(fieldName);
    if (index < 0)
        return {};
    // By name, the value comes from the current record or, while editing, from the buffer.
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
    // A RECID key is found directly by record id; a key that is not an integer finds nothing.
    if (keyIndex == m_recidField) {
        bool ok = false;
        const qint64 id = key.toLongLong(&ok);
        const int row = ok ? storageRowOfRecid(id) : -1;
        return row < 0 ? QVariant() : valueOf(row);
    }
    // Other keys use an index that is built once per key field and kept in m_lookupIndexes, keyed
    // by the value's text, so 5 finds a stored 5 or '5'. Deleted rows are left out, and among rows
    // with the same key the last one wins.
    auto it = m_lookupIndexes.find(keyField);
    if (it == m_lookupIndexes.end()) {
        QHash<QString, int> index;
        for (int i = 0; i < m_rowCount; ++i)
            if (!isDeleted(i))
                index.insert(cellValue(i, keyIndex).toString(), i);
        it = m_lookupIndexes.insert(keyField, index);
    }
    const int row = it->value(key.toString(), -1);
    return row < 0 ? QVariant() : valueOf(row);
}
