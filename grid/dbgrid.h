#pragma once

#include <QColor>
#include <QFont>
#include <QStyle>
#include <QTableView>

#include <functional>
#include <optional>

#include "data/gridoptions.h"
#include "data/tablemodel.h"
#include "grid/gridproxy.h"

class QLineEdit;
class QPainter;

// The data-aware grid used by every grid of the main window. It shows a
// table component through a TTableModel; its current row and the table's
// current row follow each other. Cells are drawn by the grid's own rules
// (background, banding of even records, selection colour, grey rows), and it
// has its built-in functions under fixed keystrokes: find (Ctrl+F), columns
// (Ctrl+W), filter (Ctrl+T), sort (Ctrl+S), quick filter (Ctrl+Q / Ctrl+H),
// select all (Ctrl+A), deselect all (Ctrl+Insert), invert the selection
// (Ctrl+*), optimise the column widths (Ctrl++) and copy the cell (Ctrl+C).
// Shift+F10 opens its pop-up menu, as the Menu key does.
class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;

    struct ColumnSpec
    {
        QString field;
        QString title;
        int width = 64;
        int minWidth = 0; // 0: no limit
        int maxWidth = 0; // 0: no limit
        Qt::Alignment titleAlignment = Qt::AlignLeft;
        std::optional<QFont> titleFont;
        std::optional<QFont> font;
        bool rightAligned = false;
        QString displayFormat; // number mask replacing the field's own text
    };

    void setTable(TTable *table);
    TTable *table() const { return m_model ? m_model->table() : nullptr; }
    TTableModel *tableModel() const { return m_model; }
    void setColumnSpecs(const QList<ColumnSpec> &columns);
    const QList<ColumnSpec> &columnSpecs() const { return m_columns; }
    void setColumnTitle(int column, const QString &title);
    void setOptions(Grid::Options options);
    Grid::Options options() const { return m_options; }
    void setColumnAlignment(int column, bool rightAligned);

    void setBackgroundColor(const QColor &color);
    // Rows for which this returns true are drawn with grey text.
    void setGreyRow(std::function<bool(int tableRow)> rule) { m_greyRow = std::move(rule); }
    // Replaces the grid's own drawing of a data cell (background and text;
    // the lines between cells and the focus frame are drawn after it). The
    // painter comes clipped to the cell, with the column's font.
    using DrawCell =
        std::function<void(QPainter &painter, const QRect &rect, int column, int viewRow, QStyle::State state)>;
    void setDrawCell(DrawCell draw) { m_drawCell = std::move(draw); }
    // Whether the columns are stretched to fill the grid's width (the default).
    void setFillColumns(bool fill) { m_fillColumns = fill; }

    // The colours of the titles: silver while the grid has the focus.
    QColor titleColor() const { return m_titleColor; }
    QColor titleTextColor() const;
    // The font of a column's title, and the title as the title row shows it:
    // whole when it fits the column, otherwise cut at its end with "…".
    QFont titleFont(int column) const;
    QString shownTitle(int column) const;
    static constexpr int titleMargin = 2;

    // The text a cell shows (the column's format applied), by view row.
    QString cellText(int viewRow, int column) const;
    // A number, or any right-aligned text, as a cell of `room` pixels can
    // show it: whole, or "###" when it does not fit, as spreadsheets do. A
    // number cut at either end reads as another number ("-1 736 780,8"
    // beside a 4 would read as "41 736 780,8").
    static QString fittedNumber(const QString &text, const QFontMetrics &metrics, int room);
    // The colour a data cell is filled with, and its text colour.
    QColor cellBrush(int viewRow, bool selected) const;
    QColor cellTextColor(int viewRow) const;
    int tableRowOf(int viewRow) const;

    // Built-in functions (also reachable from their keystrokes).
    void showFindDialog();
    void showColumnsDialog();
    void showFilterDialog();
    void showSortDialog();
    void showQuickFilter();
    void hideQuickFilter();
    bool quickFilterVisible() const;
    void selectAllRows();
    void deselectAllRows();
    void invertSelection();
    void optimiseColumnWidths();
    void copyCellValue();

    // Grid-level conditions (filter dialog and quick filter) narrowing what
    // the grid shows of its table.
    using Condition = TGridCondition;
    void setConditions(const QList<Condition> &conditions);
    const QList<Condition> &conditions() const;
    void setQuickFilterText(int column, const QString &text);
    // Sorts the shown rows by a column (-1: the table's own order).
    void sortByColumn(int column, Qt::SortOrder order);

    // True when the grid shows no row: its table is empty, closed, or the
    // grid's own conditions hide every row. Commands that act on the table's
    // current row are then disabled, as for an empty table.
    bool showsNoRows() const;

signals:
    // A double-click anywhere in the data area, on a row, below the last one
    // or in an empty grid.
    void gridDoubleClicked();
    // The rows the grid shows changed: it may show none now, or its current
    // row moved to one it shows.
    void shownRowsChanged();
    // A key pressed in the grid, before the grid handles it.
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    // A character typed into the grid.
    void keyPress(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    class Delegate;
    class Header;
    void followTable(int tableRow);
    void followGrid(const QModelIndex &current);
    void keepCurrentRowShown();
    void keepCurrentRowShownLater();
    void limitColumnWidth(int column, int oldWidth, int newWidth);
    void fitColumns();
    void setTitleColor(const QColor &color);
    void layoutQuickFilter();
    bool handleBuiltInKey(QKeyEvent *event);
    void requestPopupFromKeyboard();

    TTableModel *m_model = nullptr;
    TGridProxy *m_proxy = nullptr;
    QList<ColumnSpec> m_columns;
    QColor m_background = Qt::white;
    Grid::Options m_options = Grid::Titles | Grid::Indicator | Grid::ColumnResize | Grid::ColumnLines | Grid::RowSelect;
    QColor m_titleColor;
    std::function<bool(int)> m_greyRow;
    DrawCell m_drawCell;
    bool m_fillColumns = true;
    bool m_syncing = false;
    bool m_fitting = false;
    bool m_checkPending = false;
    QWidget *m_quickFilter = nullptr;
    QList<QLineEdit *> m_quickEdits;
};
