/*
 * A table view that follows a TTable's current row both ways. setTable wraps the table in a
 * TTableModel. followTable moves the view's selection when the table moves or the model resets.
 * followGrid moves the table when another row becomes current in the view. m_syncing is set during
 * each move, so the change the move causes is not sent back the other way.
 */
#include "mainwindow/dbgrid.h"

#include "platform/dmui.h"

#include <QHeaderView>

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameStyle(QFrame::NoFrame);
    setMinimumHeight(80);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setFixedWidth(12);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    // Re-emitted without the clicked index; listeners read the table's current row instead.
    connect(this, &QTableView::doubleClicked, this, [this] { emit gridDoubleClicked(); });
}

void TDBGrid::setTable(TTable *table)
{
    // setTable must run before setColumnSpecs, which uses m_model without checking it.
    m_model = new TTableModel(table, this);
    setModel(m_model);
    connect(table, &TTable::currentChanged, this, &TDBGrid::followTable);
    // A reset drops the view's selection, so the table's current row is selected again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (TTable *t = this->table())
            followTable(t->currentRow());
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TDBGrid::followGrid);
    followTable(table->currentRow());
}

void TDBGrid::setColumnSpecs(const QList<ColumnSpec> &columns)
{
    QList<TTableModel::Column> modelColumns;
    for (const ColumnSpec &c : columns)
        modelColumns << TTableModel::Column{c.field, c.title};
    m_model->setColumns(modelColumns);
    // Widths are matched by position: the i-th spec sets the width of model column i.
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columns[i].width);
}

void TDBGrid::setColumnTitle(int column, const QString &title)
{
    if (m_model)
        m_model->setColumnTitle(column, title);
}

void TDBGrid::followTable(int viewRow)
{
    if (m_syncing || !m_model)
        return;
    m_syncing = true;
    // A row outside the model, such as -1 for an empty table, clears the current index and
    // selection.
    if (viewRow >= 0 && viewRow < m_model->rowCount()) {
        // Keeps the column the user was in; with no current index the column is -1 and becomes 0.
        const QModelIndex index = m_model->index(viewRow, qMax(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    } else {
        selectionModel()->clearCurrentIndex();
        clearSelection();
    }
    m_syncing = false;
}

void TDBGrid::followGrid(const QModelIndex &current)
{
    if (m_syncing || !current.isValid())
        return;
    TTable *t = table();
    // The table moves only while it is open and browsing, and only when its row differs from the
    // view's, so a record being edited keeps its position.
    if (!t || !t->isOpen() || t->state() != TTable::State::Browse || t->currentRow() == current.row())
        return;
    m_syncing = true;
    guarded([&] { t->moveTo(current.row()); });
    m_syncing = false;
}
