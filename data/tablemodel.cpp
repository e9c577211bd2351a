/*
 * Presents a TTable's records to Qt views as a flat grid whose columns each name a table field.
 * The field names are resolved once to field indexes, and each cell then asks the table for
 * display text, the stored value or the field's alignment. The row count is cached and refreshed
 * only when columns are set or the table emits modelReset, so views see a fixed size between
 * resets. The table is held through a QPointer, and data() returns nothing once it is gone.
 */
#include "data/tablemodel.h"

TTableModel::TTableModel(TTable *table, QObject *parent) : QAbstractTableModel(parent), m_table(table)
{
    // Only visible fields become columns, in the table's field order, each titled with its
    // caption.
    QList<Column> columns;
    for (const TField &f : table->fields())
        if (f.visible)
            columns << Column{f.name, f.caption()};
    setColumns(columns);
    // Keeps the cached row count in step whenever the table itself resets.
    connect(table, &TTable::modelReset, this, &TTableModel::tableReset);
}

void TTableModel::setColumns(const QList<Column> &columns)
{
    beginResetModel();
    m_columns = columns;
    // Indexes are rebuilt in column order, so m_fieldIndexes[i] always belongs to m_columns[i]; a
    // negative index makes data() return an empty value for that column.
    m_fieldIndexes.clear();
    for (const Column &c : columns)
        m_fieldIndexes << m_table->fieldIndex(c.field);
    // A closed table shows zero rows without asking recordCount.
    m_rowCount = m_table->isOpen() ? m_table->recordCount() : 0;
    endResetModel();
}

void TTableModel::setColumnTitle(int column, const QString &title)
{
    // Out-of-range columns and unchanged titles return without a signal, so views repaint only the
    // one header that really changed.
    if (column < 0 || column >= m_columns.size() || m_columns[column].title == title)
        return;
    m_columns[column].title = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int TTableModel::fieldIndexOfColumn(int column) const
{
    // value() with a default gives -1 for any column outside the list instead of asserting.
    return m_fieldIndexes.value(column, -1);
}

void TTableModel::tableReset()
{
    beginResetModel();
    m_rowCount = m_table && m_table->isOpen() ? m_table->recordCount() : 0;
    endResetModel();
}

int TTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int TTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TTableModel::data(const QModelIndex &index, int role) const
{
    // Rows at or past the cached count are refused even if the table has grown since the last
    // reset.
    if (!m_table || !index.isValid() || index.row() >= m_rowCount)
        return {};
    const int field = m_fieldIndexes.value(index.column(), -1);
    if (field < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_table->displayText(index.row(), field);
    case Qt::EditRole:
        return m_table->valueAt(index.row(), field);
    case Qt::TextAlignmentRole:
        // The field's horizontal alignment is kept and vertical centring added, e.g. a
        // right-aligned field gives AlignRight | AlignVCenter.
        return QVariant::fromValue(m_table->fields()[field].alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display titles come from the columns; vertical headers and other roles use
    // the base class default.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns[section].title;
    return QAbstractTableModel::headerData(section, orientation, role);
}
