#include "data/dbtable.h"

#include "data/apperror.h"
#include "data/formats.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

// ---------------------------------------------------------------- TRecord

QVariant TRecord::value(const QString &fieldName) const
{
    const int index = m_table.fieldIndex(fieldName);
    return index < 0 ? QVariant() : m_values.value(index);
}

void TRecord::setValue(const QString &fieldName, const QVariant &value)
{
    const int index = m_table.fieldIndex(fieldName);
    if (index >= 0 && index < m_values.size())
        m_values[index] = value;
}

// ---------------------------------------------------------------- TTable

TTable::TTable(QSqlDatabase db, QString tableName, QObject *parent)
    : QObject(parent), m_db(std::move(db)), m_tableName(std::move(tableName))
{
}

TTable::~TTable() = default;

void TTable::addField(const TField &field)
{
    m_fields << field;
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

// ---------------------------------------------------------------- loading

QString TTable::selectList() const
{
    QStringList columns;
    for (const TField &f : m_fields)
        if (f.isDataField())
            columns << f.name;
    return columns.join(QLatin1Char(','));
}

QVariant TTable::fromStored(const TField &field, const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (field.type) {
    case TField::Type::Integer:
        return value.toLongLong();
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
        return value.toLongLong();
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

TTable::Values TTable::readRow(const QSqlQuery &query) const
{
    Values values(m_fields.size());
    int column = 0;
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].isDataField())
            values[i] = fromStored(m_fields[i], query.value(column++));
    return values;
}

qint64 TTable::totalChanges() const
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT total_changes()")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

void TTable::load()
{
    m_loadedChanges = totalChanges();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2").arg(selectList(), m_tableName)))
        throw AppError(q.lastError().text());
    std::vector<Values> rows;
    while (q.next())
        rows.push_back(readRow(q));
    if (q.lastError().isValid())
        throw AppError(q.lastError().text());
    m_rows = std::move(rows);
    m_computed.assign(m_rows.size(), 0);
    m_lookupIndexes.clear();
}

// ---------------------------------------------------------------- sort and filter

static int compareValues(TField::Type type, const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    switch (type) {
    case TField::Type::Integer: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TField::Type::Float: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TField::Type::Date: {
        const QDate x = a.toDate(), y = b.toDate();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TField::Type::Boolean:
        return int(a.toBool()) - int(b.toBool());
    case TField::Type::String:
    case TField::Type::Blob:
        return QString::localeAwareCompare(a.toString(), b.toString());
    }
    return 0;
}

int TTable::compareRows(int a, int b) const
{
    for (int k = 0; k < m_sortIndexes.size(); ++k) {
        const int index = m_sortIndexes[k];
        const int c = compareValues(m_fields[index].type, m_rows[a][index], m_rows[b][index]);
        if (c != 0)
            return m_sortDesc[k] ? -c : c;
    }
    return 0;
}

void TTable::sortRows()
{
    m_sortIndexes.clear();
    m_sortDesc.clear();
    for (const SortKey &key : m_sortKeys) {
        const int index = fieldIndex(key.field);
        if (index >= 0) {
            m_sortIndexes << index;
            m_sortDesc << key.descending;
        }
    }
    m_sorted.resize(int(m_rows.size()));
    for (int i = 0; i < m_sorted.size(); ++i)
        m_sorted[i] = i;
    if (!m_sortIndexes.isEmpty())
        std::stable_sort(m_sorted.begin(), m_sorted.end(),
                         [this](int a, int b) { return compareRows(a, b) < 0; });
}

bool TTable::acceptRow(int storageRow)
{
    TRecord record(*this, m_rows[storageRow]);
    return m_filterRoutine(*this, record);
}

void TTable::applyFilter()
{
    if (!m_filtered || !m_filterRoutine) {
        m_view = m_sorted;
        return;
    }
    QVector<int> view;
    view.reserve(m_sorted.size());
    for (int row : std::as_const(m_sorted))
        if (acceptRow(row))
            view << row;
    m_view = std::move(view);
}

// ---------------------------------------------------------------- open, close, refresh

void TTable::open()
{
    if (isOpen())
        return;
    load();
    m_state = State::Browse;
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
    m_rows.clear();
    m_computed.clear();
    m_sorted.clear();
    m_view.clear();
    m_buffer.clear();
    m_modified.clear();
    m_lookupIndexes.clear();
    m_current = -1;
    m_eof = true;
    notifyReset();
    emit stateChanged();
}

void TTable::refresh()
{
    requireBrowse();
    const qint64 current = m_current >= 0 ? recid() : 0;
    if (totalChanges() != m_loadedChanges) {
        load();
        sortRows();
    } else {
        std::fill(m_computed.begin(), m_computed.end(), 0);
    }
    applyFilter();
    notifyReset();
    const int row = viewRowOfRecid(current);
    setCurrent(row >= 0 ? row : (m_view.isEmpty() ? -1 : 0), true);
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
    const int idIndex = fieldIndex(QStringLiteral("RECID"));
    if (idIndex < 0)
        return -1;
    for (int i = 0; i < m_view.size(); ++i)
        if (m_rows[m_view[i]][idIndex].toLongLong() == recid)
            return i;
    return -1;
}

int TTable::storageRowOfRecid(qint64 recid) const
{
    const int idIndex = fieldIndex(QStringLiteral("RECID"));
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[i][idIndex].toLongLong() == recid)
            return i;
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

void TTable::ensureComputed(int storageRow) const
{
    if (m_computed[storageRow])
        return;
    m_computed[storageRow] = 1;
    auto &values = const_cast<Values &>(m_rows[storageRow]);
    for (int i = 0; i < m_fields.size(); ++i) {
        const TField &f = m_fields[i];
        if (f.kind == TField::Kind::Lookup && f.lookupTable) {
            const int keyIndex = fieldIndex(f.keyField);
            values[i] = keyIndex < 0 ? QVariant()
                                     : f.lookupTable->lookupValue(f.lookupKey, values[keyIndex], f.lookupResult);
        }
    }
    if (calcFields) {
        TRecord record(*this, values);
        calcFields(const_cast<TTable &>(*this), record);
    }
}

QVariant TTable::computedValue(int storageRow, int fieldIndex) const
{
    if (m_fields[fieldIndex].kind != TField::Kind::Data)
        ensureComputed(storageRow);
    return m_rows[storageRow][fieldIndex];
}

QVariant TTable::value(int index) const
{
    if (index < 0 || index >= m_fields.size())
        return {};
    if (m_state == State::Insert || m_state == State::Edit) {
        if (m_fields[index].kind != TField::Kind::Data && m_editStorageRow >= 0)
            return computedValue(m_editStorageRow, index);
        return m_buffer.value(index);
    }
    if (m_current < 0 || m_current >= m_view.size())
        return {};
    return computedValue(m_view[m_current], index);
}

QVariant TTable::value(const QString &fieldName) const
{
    return value(fieldIndex(fieldName));
}

QVariant TTable::valueAt(int viewRow, int index) const
{
    if (viewRow < 0 || viewRow >= m_view.size() || index < 0 || index >= m_fields.size())
        return {};
    return computedValue(m_view[viewRow], index);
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
    if (!isOpen() || key.isNull())
        return {};
    const int keyIndex = fieldIndex(keyField);
    const int resultIndex = fieldIndex(resultField);
    if (keyIndex < 0 || resultIndex < 0)
        return {};
    auto it = m_lookupIndexes.find(keyField);
    if (it == m_lookupIndexes.end()) {
        QHash<QString, int> index;
        for (int i = 0; i < int(m_rows.size()); ++i)
            index.insert(m_rows[i][keyIndex].toString(), i);
        it = m_lookupIndexes.insert(keyField, index);
    }
    const int row = it->value(key.toString(), -1);
    return row < 0 ? QVariant() : m_rows[row][resultIndex];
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
    m_buffer = m_rows[m_editStorageRow];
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

void TTable::rereadRow(qint64 recid)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE RECID=?").arg(selectList(), m_tableName));
    q.addBindValue(recid);
    if (!q.exec())
        throw AppError(q.lastError().text());
    const int existing = storageRowOfRecid(recid);
    if (!q.next()) {
        return;
    }
    Values values = readRow(q);
    if (existing >= 0) {
        m_rows[existing] = std::move(values);
        m_computed[existing] = 0;
    } else {
        m_rows.push_back(std::move(values));
        m_computed.push_back(0);
    }
    m_lookupIndexes.clear();
}

void TTable::post()
{
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    for (int i = 0; i < m_fields.size(); ++i) {
        const TField &f = m_fields[i];
        if (f.required && f.isDataField() && f.name != QLatin1String("RECID") && m_buffer[i].isNull()
            && (m_state == State::Edit || m_modified[i]))
            throw AppError(QStringLiteral("Pole %1 musí mít hodnotu.").arg(f.caption()));
    }

    QStringList columns;
    QVariantList values;
    for (int i = 0; i < m_fields.size(); ++i) {
        const TField &f = m_fields[i];
        if (f.isDataField() && m_modified[i] && f.name != QLatin1String("RECID")) {
            columns << f.name;
            values << toStored(f, m_buffer[i]);
        }
    }

    const qint64 before = totalChanges();
    QSqlQuery q(m_db);
    qint64 id = 0;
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
            throw AppError(q.lastError().text());
        for (const QVariant &v : std::as_const(values))
            q.addBindValue(v);
        if (!q.exec())
            throw AppError(q.lastError().text());
        id = q.lastInsertId().toLongLong();
    } else {
        id = m_buffer[fieldIndex(QStringLiteral("RECID"))].toLongLong();
        if (!columns.isEmpty()) {
            QStringList sets;
            for (const QString &c : std::as_const(columns))
                sets << c + QStringLiteral("=?");
            if (!q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE RECID=?").arg(m_tableName, sets.join(QLatin1Char(',')))))
                throw AppError(q.lastError().text());
            for (const QVariant &v : std::as_const(values))
                q.addBindValue(v);
            q.addBindValue(id);
            if (!q.exec())
                throw AppError(q.lastError().text());
        }
    }
    q.finish();
    const qint64 after = totalChanges();
    // Only our own row changed: the rows in memory stay what a reload would
    // give once it is re-read. Trigger writes leave the load marked stale.
    if (m_loadedChanges == before && after - before <= 1)
        m_loadedChanges = after;

    rereadRow(id);
    m_state = State::Browse;
    m_buffer.clear();
    m_modified.clear();
    m_editStorageRow = -1;
    sortRows();
    applyFilter();
    notifyReset();
    emit stateChanged();
    const int row = viewRowOfRecid(id);
    setCurrent(row >= 0 ? row : (m_view.isEmpty() ? -1 : qMin(qMax(m_current, 0), int(m_view.size()) - 1)), false);
    if (afterPost)
        afterPost(*this);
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
    const qint64 before = totalChanges();
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE RECID=?").arg(m_tableName));
    q.addBindValue(id);
    if (!q.exec())
        throw AppError(q.lastError().text());
    q.finish();
    const qint64 after = totalChanges();
    if (m_loadedChanges == before && after - before <= 1)
        m_loadedChanges = after;

    m_rows.erase(m_rows.begin() + storageRow);
    m_computed.erase(m_computed.begin() + storageRow);
    m_lookupIndexes.clear();
    auto dropRow = [storageRow](QVector<int> &indexes) {
        indexes.removeAll(storageRow);
        for (int &i : indexes)
            if (i > storageRow)
                --i;
    };
    dropRow(m_sorted);
    dropRow(m_view);
    const int row = qMin(m_current, int(m_view.size()) - 1);
    notifyReset();
    m_current = row;
    m_eof = row < 0;
    notifyCurrent();
    if (afterDelete)
        afterDelete(*this);
    if (afterScroll)
        afterScroll(*this);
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
