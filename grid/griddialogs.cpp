/*
 * Builds the modal dialogs behind the grid's find, columns, filter and sort functions. Each static
 * run creates its dialog over the grid's window and runs it modally. Columns, filter and sort
 * change the grid only through apply, called when the dialog is accepted; find moves the grid's
 * current cell while it is open. All of them read columns and rows through grid->model(), the
 * view's model, and write back through setColumnHidden, setConditions and sortByColumn.
 */
#include "grid/griddialogs.h"

#include "grid/dbgrid.h"
#include "platform/accessibility.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Uses the view model's header text; an empty title becomes the one-based number in parentheses,
// so column 2 shows as "(3)".
QString columnTitle(TDBGrid *grid, int column)
{
    const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
    return title.isEmpty() ? QStringLiteral("(%1)").arg(column + 1) : title;
}

// The box is a child of the dialog, and its OK and Cancel buttons end exec with accept or reject,
// which the run functions test.
QDialogButtonBox *okCancel(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Storno"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

// ---------------------------------------------------------------- find

void TGridFindDialog::run(TDBGrid *grid)
{
    // The dialog is deleted when run returns; the result is ignored because each "Najít další"
    // click has already moved the grid.
    auto dialog = std::make_unique<TGridFindDialog>(grid);
    dialog->exec();
}

TGridFindDialog::TGridFindDialog(TDBGrid *grid) : QDialog(grid->window()), m_grid(grid)
{
    setObjectName(QStringLiteral("gridFindDialog"));
    setWindowTitle(QStringLiteral("Hledat"));
    eText = new QLineEdit(this);
    eText->setObjectName(QStringLiteral("eText"));
    cbColumn = new QComboBox(this);
    cbColumn->setObjectName(QStringLiteral("cbColumn"));
    // Item data is the model column, or -1 for all columns; hidden columns get no item, so combo
    // index and column number can differ.
    cbColumn->addItem(QStringLiteral("všechny sloupce"), -1);
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        if (!grid->isColumnHidden(i))
            cbColumn->addItem(columnTitle(grid, i), i);
    chCase = new QCheckBox(QStringLiteral("rozlišovat velká a malá písmena"), this);
    chWhole = new QCheckBox(QStringLiteral("jen celý obsah buňky"), this);
    lResult = new QLabel(this);
    lResult->setTextFormat(Qt::PlainText);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Hledaný text:"), eText);
    form->addRow(QStringLiteral("&Sloupec:"), cbColumn);
    form->addRow(QString(), chCase);
    form->addRow(QString(), chWhole);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *next = buttons->addButton(QStringLiteral("&Najít další"), QDialogButtonBox::ActionRole);
    next->setDefault(true);
    buttons->addButton(QStringLiteral("Zavřít"), QDialogButtonBox::RejectRole);
    // On a match the label is emptied, so an earlier "not found" message does not stay.
    connect(next, &QPushButton::clicked, this,
            [this] { lResult->setText(findNext() ? QString() : QStringLiteral("Text nebyl nalezen.")); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lResult);
    layout->addWidget(buttons);
}

bool TGridFindDialog::findNext()
{
    const QString wanted = eText->text();
    const int rows = m_grid->model()->rowCount();
    // With no text or no rows the search reports failure and leaves the current cell where it is.
    if (wanted.isEmpty() || rows == 0)
        return false;
    const int column = cbColumn->currentData().toInt();
    const Qt::CaseSensitivity cs = chCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Compares the trimmed text the cell shows, with the column's format applied: equality when
    // "whole content" is checked, otherwise a substring.
    auto matches = [&](int row, int col) {
        const QString text = m_grid->cellText(row, col).trimmed();
        return chWhole->isChecked() ? QString::compare(text, wanted, cs) == 0 : text.contains(wanted, cs);
    };
    // Without a current index, start is -1, so the first step tests row 0.
    const int start = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
    // Visits each row exactly once, wrapping: with 5 rows and start 3 the order is 4, 0, 1, 2, 3.
    // The current row is tested last, from column 0, so a further match to its right is found only
    // after the wrap.
    for (int step = 1; step <= rows; ++step) {
        const int row = (start + step) % rows;
        for (int col = 0; col < m_grid->model()->columnCount(); ++col) {
            if ((column >= 0 && col != column) || m_grid->isColumnHidden(col))
                continue;
            if (matches(row, col)) {
                // A match becomes the grid's current cell, so the next click searches onward from
                // its row.
                m_grid->setCurrentIndex(m_grid->model()->index(row, col));
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------- columns

void TGridColumnsDialog::run(TDBGrid *grid)
{
    auto dialog = std::make_unique<TGridColumnsDialog>(grid);
    if (dialog->exec() == QDialog::Accepted)
        dialog->apply();
}

TGridColumnsDialog::TGridColumnsDialog(TDBGrid *grid) : QDialog(grid->window()), m_grid(grid)
{
    setObjectName(QStringLiteral("gridColumnsDialog"));
    setWindowTitle(QStringLiteral("Sloupce"));
    lbColumns = new QListWidget(this);
    lbColumns->setObjectName(QStringLiteral("lbColumns"));
    // One checkable item per model column in model order, so list row i stands for column i; apply
    // relies on that.
    for (int i = 0; i < grid->model()->columnCount(); ++i) {
        auto *item = new QListWidgetItem(columnTitle(grid, i), lbColumns);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(grid->isColumnHidden(i) ? Qt::Unchecked : Qt::Checked);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fieldLabel(QStringLiteral("Zobrazené sloupce:"), lbColumns, this));
    layout->addWidget(lbColumns);
    layout->addWidget(okCancel(this));
}

void TGridColumnsDialog::apply()
{
    bool anyShown = false;
    // First pass only detects whether anything is checked; e.g. three columns all unchecked leave
    // column 0 shown and columns 1 and 2 hidden.
    for (int i = 0; i < lbColumns->count(); ++i)
        anyShown |= lbColumns->item(i)->checkState() == Qt::Checked;
    // A grid without any column would be useless: keep at least the first.
    for (int i = 0; i < lbColumns->count(); ++i)
        m_grid->setColumnHidden(i, anyShown ? lbColumns->item(i)->checkState() != Qt::Checked : i != 0);
}

// ---------------------------------------------------------------- filter

void TGridFilterDialog::run(TDBGrid *grid)
{
    auto dialog = std::make_unique<TGridFilterDialog>(grid);
    if (dialog->exec() == QDialog::Accepted)
        dialog->apply();
}

TGridFilterDialog::TGridFilterDialog(TDBGrid *grid) : QDialog(grid->window()), m_grid(grid)
{
    setObjectName(QStringLiteral("gridFilterDialog"));
    setWindowTitle(QStringLiteral("Filtr"));
    // Edits a copy of the grid's conditions, so "Storno" leaves the grid's filter unchanged.
    m_conditions = grid->conditions();
    cbColumn = new QComboBox(this);
    cbColumn->setObjectName(QStringLiteral("cbColumn"));
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        cbColumn->addItem(columnTitle(grid, i), i);
    cbOperator = new QComboBox(this);
    cbOperator->setObjectName(QStringLiteral("cbOperator"));
    // The operator is stored as the chosen text from TGridProxy's list.
    cbOperator->addItems(TGridProxy::operators());
    eValue = new QLineEdit(this);
    eValue->setObjectName(QStringLiteral("eValue"));
    // One line without labels: a screen reader names its parts.
    setAccessibleNameOf(cbColumn, QStringLiteral("Sloupec"));
    setAccessibleNameOf(cbOperator, QStringLiteral("Podmínka"));
    setAccessibleNameOf(eValue, QStringLiteral("Hodnota"));
    auto *add = new QPushButton(QStringLiteral("&Přidat podmínku"), this);
    add->setObjectName(QStringLiteral("bAdd"));
    lbConditions = new QListWidget(this);
    lbConditions->setObjectName(QStringLiteral("lbConditions"));
    auto *remove = new QPushButton(QStringLiteral("&Odebrat"), this);
    auto *clear = new QPushButton(QStringLiteral("&Zrušit filtr"), this);
    connect(add, &QPushButton::clicked, this, &TGridFilterDialog::addCondition);
    connect(eValue, &QLineEdit::returnPressed, this, &TGridFilterDialog::addCondition);
    // List row i is condition i, because refreshList rebuilds the list in order; the range check
    // covers no selection (-1).
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = lbConditions->currentRow();
        if (row >= 0 && row < m_conditions.size()) {
            m_conditions.removeAt(row);
            refreshList();
        }
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        m_conditions.clear();
        refreshList();
    });

    auto *line = new QHBoxLayout;
    line->addWidget(cbColumn, 2);
    line->addWidget(cbOperator, 1);
    line->addWidget(eValue, 2);
    line->addWidget(add);
    auto *listButtons = new QHBoxLayout;
    listButtons->addWidget(remove);
    listButtons->addWidget(clear);
    listButtons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(
        fieldLabel(QStringLiteral("Zobrazit jen řádky, které splňují všechny podmínky:"), lbConditions, this));
    layout->addLayout(line);
    layout->addWidget(lbConditions);
    layout->addLayout(listButtons);
    layout->addWidget(okCancel(this));
    resize(560, 320);
    refreshList();
}

void TGridFilterDialog::addCondition()
{
    // An empty value is added as well when the button or Enter is used; only apply skips an empty
    // field.
    m_conditions << TGridCondition{cbColumn->currentData().toInt(), cbOperator->currentText(), eValue->text()};
    eValue->clear();
    refreshList();
}

void TGridFilterDialog::refreshList()
{
    // The list is rebuilt from scratch after every change to keep its rows aligned with
    // m_conditions.
    lbConditions->clear();
    for (const TGridCondition &c : std::as_const(m_conditions))
        lbConditions->addItem(QStringLiteral("%1 %2 \"%3\"").arg(columnTitle(m_grid, c.column), c.op, c.value));
}

void TGridFilterDialog::apply()
{
    // A condition typed but not yet added counts as well.
    if (!eValue->text().isEmpty())
        addCondition();
    // The whole list replaces the grid's conditions; an empty list removes the grid's filter.
    m_grid->setConditions(m_conditions);
}

// ---------------------------------------------------------------- sort

void TGridSortDialog::run(TDBGrid *grid)
{
    // Sorting happens only after OK, through apply.
    auto dialog = std::make_unique<TGridSortDialog>(grid);
    if (dialog->exec() == QDialog::Accepted)
        dialog->apply();
}

TGridSortDialog::TGridSortDialog(TDBGrid *grid) : QDialog(grid->window()), m_grid(grid)
{
    setObjectName(QStringLiteral("gridSortDialog"));
    setWindowTitle(QStringLiteral("Řazení"));
    cbColumn = new QComboBox(this);
    cbColumn->setObjectName(QStringLiteral("cbColumn"));
    // Data -1 asks for the table's own order.
    cbColumn->addItem(QStringLiteral("výchozí pořadí"), -1);
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        cbColumn->addItem(columnTitle(grid, i), i);
    rbAscending = new QRadioButton(QStringLiteral("&vzestupně"), this);
    rbDescending = new QRadioButton(QStringLiteral("&sestupně"), this);
    rbAscending->setChecked(true);
    // Preselects the current sort only when the view's model is a QSortFilterProxyModel that has a
    // sort column; if that column has no item, findData gives -1 and qMax selects the default
    // order item.
    if (auto *proxy = qobject_cast<QSortFilterProxyModel *>(grid->model()); proxy && proxy->sortColumn() >= 0) {
        cbColumn->setCurrentIndex(qMax(0, cbColumn->findData(proxy->sortColumn())));
        (proxy->sortOrder() == Qt::AscendingOrder ? rbAscending : rbDescending)->setChecked(true);
    }
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Řadit podle:"), cbColumn);
    form->addRow(QString(), rbAscending);
    form->addRow(QString(), rbDescending);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

void TGridSortDialog::apply()
{
    // The order from the radio buttons is passed even when column -1 is chosen.
    m_grid->sortByColumn(cbColumn->currentData().toInt(),
                         rbDescending->isChecked() ? Qt::DescendingOrder : Qt::AscendingOrder);
}
