#pragma once

#include <QTableView>

#include "data/tablemodel.h"

// The data-aware grid of the main window: shows a table component through a
// TTableModel, and its current row and the table's current row follow each
// other.
class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr);

    void setTable(TTable *table);
    TTable *table() const { return m_model ? m_model->table() : nullptr; }
    TTableModel *tableModel() const { return m_model; }

    struct ColumnSpec
    {
        QString field;
        QString title;
        int width = 64;
    };
    void setColumnSpecs(const QList<ColumnSpec> &columns);
    void setColumnTitle(int column, const QString &title);

signals:
    void gridDoubleClicked();

private:
    void followTable(int viewRow);
    void followGrid(const QModelIndex &current);

    TTableModel *m_model = nullptr;
    bool m_syncing = false;
};
