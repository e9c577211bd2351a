#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include "data/dbtable.h"

// Shows the filtered rows of a table component to a view. The columns are
// fields of the table chosen by the view (by default every visible field),
// each with its own title.
class TTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TTableModel(TTable *table, QObject *parent = nullptr);

    struct Column
    {
        QString field;
        QString title;
    };
    void setColumns(const QList<Column> &columns);
    const QList<Column> &columns() const { return m_columns; }
    void setColumnTitle(int column, const QString &title);
    TTable *table() const { return m_table; }
    int fieldIndexOfColumn(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void tableReset();

    QPointer<TTable> m_table;
    QList<Column> m_columns;
    QVector<int> m_fieldIndexes;
    int m_rowCount = 0;
};
