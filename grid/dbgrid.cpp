/*
 * A table view over a TTable that draws its own cells and titles, keeps the table's current row
 * and its own current index in step, and adds built-in commands bound to Ctrl keys. setTable wraps
 * the table in a TTableModel and a TGridProxy that filters and sorts. followTable and followGrid
 * mirror the current row in each direction, with m_syncing stopping each from echoing the other.
 * keepCurrentRowShown moves the table off rows the proxy hides, queued after model changes.
 * setColumnSpecs writes into the model, so it needs setTable first; the specs it stores give the
 * widths, limits, fonts, formats and alignment that drawing, fitting and the quick filter read.
 */
#include "grid/dbgrid.h"

#include "data/colors.h"
#include "data/formats.h"
#include "grid/griddialogs.h"
#include "platform/application.h"
#include "platform/contrast.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

const QColor selectionColor(216, 216, 216);
const QColor greyText(128, 128, 128);
const QColor silver(192, 192, 192);
// The frame colour of the focused cell, drawn only while the grid itself has focus.
const QColor focusColor(Qt::red);
// The quick filter's row of entries, between the titles and the first row.
constexpr int quickFilterHeight = 22;

// Converts both colours to the packed ColorValue that blendColor works on, then unpacks the
// result: red from the low byte, green from the next, blue from the third.
QColor blended(const QColor &c1, const QColor &c2, int num, int den)
{
    const ColorValue value =
        blendColor(colorValue(c1.red(), c1.green(), c1.blue()), colorValue(c2.red(), c2.green(), c2.blue()), num, den);
    return QColor(int(value & 0xff), int(value >> 8 & 0xff), int(value >> 16 & 0xff));
}

QFont pixelFont(int pixels, bool bold = false)
{
    // Sized in pixels, not points, so the 12-pixel text fits the 18-pixel rows the constructor
    // sets.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

// ---------------------------------------------------------------- cell drawing

class TDBGrid::Delegate : public QStyledItemDelegate
{
public:
    explicit Delegate(TDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int column = index.column();
        // Cells past the end of the spec list use the grid's font, are left aligned and have no
        // number format.
        const ColumnSpec *layout = column < m_grid->m_columns.size() ? &m_grid->m_columns[column] : nullptr;
        // save and restore frame the clip, font, pen and brush changes, so nothing leaks into the
        // next cell.
        painter->save();
        painter->setClipRect(option.rect);
        painter->setFont(layout && layout->font ? *layout->font : m_grid->font());
        if (m_grid->m_drawCell) {
            // The window that owns the grid draws its data cells itself.
            m_grid->m_drawCell(*painter, option.rect, column, index.row(), option.state);
        } else {
            painter->setPen(m_grid->cellTextColor(index.row()));
            // A selected cell and a focused cell both take the selection colour.
            const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
            painter->fillRect(option.rect, m_grid->cellBrush(index.row(), selected));

            const QString text = m_grid->cellText(index.row(), column);
            const QFontMetrics metrics(painter->font());
            // The baseline lies one pixel below the cell's top plus the font's ascent.
            const int baseline = option.rect.top() + 1 + metrics.ascent();
            // Text from the cell's left edge + 1 to its right edge - 1.
            const int room = option.rect.width() - 2;
            if (layout && layout->rightAligned) {
                // Two blanks keep a number off the line at the right, when there is room for them.
                QString shown = text + QStringLiteral("  ");
                // Example: with room 60 and the text plus blanks measuring 64, the blanks are
                // dropped; the bare text is kept if it fits in 60, and ### is drawn otherwise.
                if (metrics.horizontalAdvance(shown) > room)
                    shown = TDBGrid::fittedNumber(text, metrics, room);
                // The text ends at the cell's right edge, so the blanks, when kept, hold it off
                // the column line.
                painter->drawText(option.rect.right() - metrics.horizontalAdvance(shown), baseline, shown);
            } else if (layout && !layout->displayFormat.isEmpty()) {
                // A formatted number is also left aligned here, but it is shown whole or as ###,
                // never cut.
                painter->drawText(option.rect.left() + 1, baseline,
                                  TDBGrid::fittedNumber(text.trimmed(), metrics, room));
            } else {
                painter->drawText(option.rect.left() + 1, baseline, text.trimmed());
            }
        }
        painter->setClipping(false);
        // The grid lines sit on each cell's right and bottom edge, in the same grey as the silver
        // titles.
        painter->setPen(QColor(192, 192, 192));
        if (m_grid->m_options & Grid::ColumnLines)
            painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        if (m_grid->m_options & Grid::RowLines)
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        // The focused cell of the focused grid is framed in the focus colour.
        if ((option.state & QStyle::State_HasFocus) && m_grid->hasFocus()) {
            painter->setPen(focusColor);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

    // Hints: a cell whose text does not fit shows it whole when the mouse rests on it.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // Events other than tooltips, and tooltips outside any cell, take the base behaviour.
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const int column = index.column();
        const ColumnSpec *layout = column < m_grid->m_columns.size() ? &m_grid->m_columns[column] : nullptr;
        const QString text = m_grid->cellText(index.row(), column).trimmed();
        const QFontMetrics metrics(layout && layout->font ? *layout->font : m_grid->font());
        // A hint shows only when the trimmed text plus a 4-pixel margin is wider than the cell.
        // Otherwise any open hint is hidden and the event is consumed, so no default tooltip
        // appears.
        if (text.isEmpty() || metrics.horizontalAdvance(text) + 4 <= option.rect.width()) {
            QToolTip::hideText();
            return true;
        }
        // The user's text as it stands: escaped, so that "<b>" is not markup.
        QToolTip::showText(
            event->globalPos(),
            QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>"), view);
        return true;
    }

private:
    TDBGrid *m_grid;
};

// The title row and the row indicator: titles take the grid's title colour,
// the indicator marks the current row.
class TDBGrid::Header : public QHeaderView
{
public:
    Header(Qt::Orientation orientation, TDBGrid *grid) : QHeaderView(orientation, grid), m_grid(grid) { }

    // While the quick filter shows, the title row grows by its height and the
    // filter's entries lie over that strip: the data rows move down instead of
    // being covered.
    QSize sizeHint() const override
    {
        QSize size = QHeaderView::sizeHint();
        // Only the title row grows; the row indicator keeps its size.
        if (orientation() == Qt::Horizontal && m_grid->quickFilterVisible())
            size.rheight() += quickFilterHeight;
        return size;
    }

protected:
    void paintSection(QPainter *painter, const QRect &section, int logicalIndex) const override
    {
        QRect rect = section;
        // Titles and their lines stay in the upper part, while the fill below covers the whole
        // section, including the strip under the filter's entries.
        if (orientation() == Qt::Horizontal && m_grid->quickFilterVisible())
            rect.setHeight(qMax(0, section.height() - quickFilterHeight));
        painter->save();
        painter->fillRect(section, m_grid->titleColor());
        painter->setPen(QColor(160, 160, 160));
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        const QColor text = m_grid->titleTextColor();
        painter->setPen(text);
        if (orientation() == Qt::Horizontal) {
            const ColumnSpec *layout =
                logicalIndex < m_grid->m_columns.size() ? &m_grid->m_columns[logicalIndex] : nullptr;
            painter->setFont(m_grid->titleFont(logicalIndex));
            // Titles of columns beyond the specs are left aligned.
            const Qt::Alignment align = layout ? layout->titleAlignment : Qt::AlignLeft;
            painter->drawText(rect.adjusted(titleMargin, 0, -titleMargin, 0), int(align | Qt::AlignVCenter),
                              m_grid->shownTitle(logicalIndex));
        } else if (m_grid->currentIndex().isValid() && m_grid->currentIndex().row() == logicalIndex) {
            QPolygon arrow;
            const int cx = rect.center().x(), cy = rect.center().y();
            // A right-pointing triangle 4 pixels wide and 8 high around the section's centre.
            arrow << QPoint(cx - 2, cy - 4) << QPoint(cx + 2, cy) << QPoint(cx - 2, cy + 4);
            painter->setBrush(text);
            painter->drawPolygon(arrow);
        }
        painter->restore();
    }

private:
    TDBGrid *m_grid;
};

// ---------------------------------------------------------------- grid

QFont TDBGrid::titleFont(int column) const
{
    // Falls back to the grid's font for an out-of-range column and for a spec without a title
    // font.
    return column >= 0 && column < m_columns.size() && m_columns[column].titleFont ? *m_columns[column].titleFont
                                                                                   : font();
}

QString TDBGrid::shownTitle(int column) const
{
    if (!model())
        return QString();
    const QString title = model()->headerData(column, Qt::Horizontal).toString();
    // Example: a 100-pixel section leaves 100 - 2·titleMargin pixels, and a longer title is cut at
    // the right with an ellipsis. The room is never negative.
    const int room = horizontalHeader()->sectionSize(column) - 2 * titleMargin;
    return QFontMetrics(titleFont(column), horizontalHeader()).elidedText(title, Qt::ElideRight, qMax(0, room));
}

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent)
{
    // Both headers are replaced here, so the title colour and the row marker come from Header.
    setHorizontalHeader(new Header(Qt::Horizontal, this));
    setVerticalHeader(new Header(Qt::Vertical, this));
    setItemDelegate(new Delegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    // No horizontal scroll bar: fitColumns stretches the columns to the grid's width instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameStyle(QFrame::NoFrame);
    setMinimumHeight(80);
    setFont(pixelFont(12));
    setMouseTracking(true);
    // Rows are 18 pixels high and the indicator column is fixed at 12 pixels, just enough for its
    // arrow.
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setFixedWidth(12);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setMinimumSectionSize(8);
    // The unfocused title colour; focusInEvent and focusOutEvent switch it between silver and
    // this.
    m_titleColor = palette().color(QPalette::Button);
    // Every width change, including user drags, passes through the column limits.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &TDBGrid::limitColumnWidth);
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::setTable(TTable *table)
{
    // Each call builds a new model and proxy for the table.
    m_model = new TTableModel(table, this);
    m_proxy = new TGridProxy(m_model, this);
    setModel(m_proxy);
    connect(table, &TTable::currentChanged, this, &TDBGrid::followTable);
    // After a reset or relayout the proxy's rows may have moved, so the current index is found
    // again from the table. The check for hidden rows is queued until the change is through.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] {
        if (TTable *t = this->table())
            followTable(t->currentRow());
        keepCurrentRowShownLater();
    });
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, [this] {
        if (TTable *t = this->table())
            followTable(t->currentRow());
        keepCurrentRowShownLater();
    });
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &TDBGrid::keepCurrentRowShownLater);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &TDBGrid::keepCurrentRowShownLater);
    // Connected only after setModel, because setModel gives the view a new selection model.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TDBGrid::followGrid);
    // Starts on the table's current row.
    followTable(table->currentRow());
}

void TDBGrid::setColumnSpecs(const QList<ColumnSpec> &columns)
{
    m_columns = columns;
    QList<TTableModel::Column> modelColumns;
    for (const ColumnSpec &c : columns)
        modelColumns << TTableModel::Column{c.field, c.title};
    m_model->setColumns(modelColumns);
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columns[i].width);
    // The quick filter has one entry per column, so it is dropped here; showQuickFilter builds it
    // again for the new columns.
    if (m_quickFilter) {
        delete m_quickFilter;
        m_quickFilter = nullptr;
        m_quickEdits.clear();
        updateGeometries();
    }
    // The design widths set above are only the proportions; fitColumns stretches them to the grid.
    fitColumns();
}

void TDBGrid::setOptions(Grid::Options options)
{
    m_options = options;
    horizontalHeader()->setVisible(options & Grid::Titles);
    verticalHeader()->setVisible(options & Grid::Indicator);
    // Without ColumnResize the user cannot drag column widths.
    horizontalHeader()->setSectionResizeMode(options & Grid::ColumnResize ? QHeaderView::Interactive
                                                                          : QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(options & Grid::ColumnMoving);
    setSelectionBehavior(options & Grid::RowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With Tabs, Tab walks the cells; without it, Tab moves focus to the next control.
    setTabKeyNavigation(options & Grid::Tabs);
    // Lines between cells are drawn with the cells (only those the options ask for).
    setShowGrid(false);
    viewport()->update();
}

void TDBGrid::setColumnTitle(int column, const QString &title)
{
    if (m_model)
        m_model->setColumnTitle(column, title);
    horizontalHeader()->viewport()->update();
}

void TDBGrid::setColumnAlignment(int column, bool rightAligned)
{
    if (column >= 0 && column < m_columns.size()) {
        m_columns[column].rightAligned = rightAligned;
        viewport()->update();
    }
}

void TDBGrid::setBackgroundColor(const QColor &color)
{
    m_background = color;
    // Only the base colour is the grid's own; the other colours (those of the
    // titles among them) follow the palette in force, also when it changes.
    QPalette p;
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

// The palette's text colour of buttons, as long as it reads on the title
// colour (the silver of a focused grid under a dark palette, say).
QColor TDBGrid::titleTextColor() const
{
    return readableOn(m_titleColor, palette().color(QPalette::ButtonText));
}

// The base handler runs first, so the palette is already in force when its button colour is read.
void TDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    // Unfocused titles take the button colour of the palette in force.
    if (event->type() == QEvent::PaletteChange && !hasFocus())
        setTitleColor(palette().color(QPalette::Button));
}

void TDBGrid::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
}

int TDBGrid::tableRowOf(int viewRow) const
{
    if (!m_proxy)
        return -1;
    // Maps a row as shown (filtered and sorted) to the table's row; -1 when there is no proxy yet.
    return m_proxy->mapToSource(m_proxy->index(viewRow, 0)).row();
}

QString TDBGrid::cellText(int viewRow, int column) const
{
    TTable *t = table();
    const int tableRow = tableRowOf(viewRow);
    if (!t || tableRow < 0 || column < 0 || column >= m_columns.size())
        return {};
    // Columns map to fields through the model, since a column's position need not match its
    // field's.
    const int field = m_model->fieldIndexOfColumn(column);
    const ColumnSpec &layout = m_columns[column];
    // With a display format the raw value is formatted as a number, and a null value shows as an
    // empty cell. Without one the table's own display text is used.
    if (!layout.displayFormat.isEmpty()) {
        const QVariant value = t->valueAt(tableRow, field);
        return value.isNull() ? QString() : Formats::maskedNumber(value.toDouble(), layout.displayFormat);
    }
    return t->displayText(tableRow, field);
}

QString TDBGrid::fittedNumber(const QString &text, const QFontMetrics &metrics, int room)
{
    // A number is never cut: one that does not fit shows as ###, so a truncated value cannot be
    // read as a smaller one.
    if (metrics.horizontalAdvance(text) <= room)
        return text;
    return QStringLiteral("###");
}

QColor TDBGrid::cellBrush(int viewRow, bool selected) const
{
    TTable *t = table();
    // A missing or closed table draws plain background, without bands or selection.
    if (!t || !t->isOpen())
        return m_background;
    if (selected)
        return selectionColor;
    // Record numbers count from 1: the 2nd, 4th, ... rows are banded.
    if ((viewRow + 1) % 2 == 0)
        return blended(m_background, greyText, 1, 8);
    return m_background;
}

QColor TDBGrid::cellTextColor(int viewRow) const
{
    // The callback receives the table row, not the view row, so it can inspect the record.
    if (m_greyRow && m_greyRow(tableRowOf(viewRow)))
        return greyText;
    return Qt::black;
}

// ---------------------------------------------------------------- current row

void TDBGrid::followTable(int tableRow)
{
    // While syncing, the setCurrentIndex below fires currentRowChanged; followGrid sees m_syncing
    // and does not move the table back.
    if (m_syncing || !m_proxy)
        return;
    m_syncing = true;
    const QModelIndex source = m_model->index(tableRow, 0);
    // A negative table row, or one the proxy filters out, leaves the grid without a current row.
    const QModelIndex proxyIndex = tableRow >= 0 ? m_proxy->mapFromSource(source) : QModelIndex();
    if (proxyIndex.isValid()) {
        // Keeps the column the user is in, or the first when there is none.
        const QModelIndex index = m_proxy->index(proxyIndex.row(), qMax(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    } else {
        selectionModel()->clearCurrentIndex();
        clearSelection();
        // The table moved to a row this grid hides.
        if (tableRow >= 0)
            keepCurrentRowShownLater();
    }
    // Repaints the indicator so the arrow follows the new current row.
    verticalHeader()->viewport()->update();
    m_syncing = false;
}

bool TDBGrid::showsNoRows() const
{
    TTable *t = table();
    return !t || !t->isOpen() || !m_proxy || m_proxy->rowCount() == 0;
}

// The table's current row is the one the commands act on and the note boxes
// show: it must be one that the grid shows. When the grid's own conditions
// hide it, the table moves to the grid's first row; when they hide every
// row, the main window treats the table as empty.
void TDBGrid::keepCurrentRowShown()
{
    m_checkPending = false;
    TTable *t = table();
    // Acts only on an open table in Browse state with at least one shown row, and never during a
    // sync. While a record is edited, the table is not moved.
    if (t && t->isOpen() && t->state() == TTable::State::Browse && !m_syncing && m_proxy->rowCount() > 0) {
        const int tableRow = t->currentRow();
        const bool shown = tableRow >= 0 && m_proxy->mapFromSource(m_model->index(tableRow, 0)).isValid();
        // The table moves to whatever table row the grid shows first.
        if (!shown)
            guarded([&] { t->moveTo(tableRowOf(0)); });
    }
    // Emitted on every check, also when nothing moved, so listeners can react to a grid that now
    // shows no rows.
    emit shownRowsChanged();
}

// Models must not be changed from inside their own change notifications:
// the check runs once the current change is through.
void TDBGrid::keepCurrentRowShownLater()
{
    // Many change notifications in a row give one queued check; keepCurrentRowShown clears the
    // flag as it starts.
    if (m_checkPending)
        return;
    m_checkPending = true;
    QMetaObject::invokeMethod(this, &TDBGrid::keepCurrentRowShown, Qt::QueuedConnection);
}

void TDBGrid::followGrid(const QModelIndex &current)
{
    verticalHeader()->viewport()->update();
    // An invalid index, such as one cleared after a reset, never moves the table.
    if (m_syncing || !current.isValid())
        return;
    TTable *t = table();
    const int tableRow = m_proxy->mapToSource(current).row();
    // Outside Browse state the table keeps its row, and only the grid's index moves.
    if (!t || !t->isOpen() || t->state() != TTable::State::Browse || t->currentRow() == tableRow)
        return;
    m_syncing = true;
    // m_syncing stops followTable, triggered by the table's move, from setting the index again.
    guarded([&] { t->moveTo(tableRow); });
    m_syncing = false;
}

// ---------------------------------------------------------------- column widths

void TDBGrid::limitColumnWidth(int column, int, int newWidth)
{
    // m_fitting stops this from correcting widths that fitting code sets on purpose, and from
    // running again on its own setColumnWidth.
    if (m_fitting || column >= m_columns.size())
        return;
    const ColumnSpec &layout = m_columns[column];
    int width = newWidth;
    if (layout.minWidth > 0)
        width = qMax(width, layout.minWidth);
    // Example: with limits 40..120, a drag to 30 is set back to 40 and a drag to 200 to 120; zero
    // means no limit.
    if (layout.maxWidth > 0)
        width = qMin(width, layout.maxWidth);
    if (width != newWidth) {
        m_fitting = true;
        setColumnWidth(column, width);
        m_fitting = false;
    }
}

// Stretches the columns that may change width so that together they fill
// the grid, in the proportions of their design widths and within their limits; what the limits
// leave over goes to the widest column without an upper limit.
void TDBGrid::fitColumns()
{
    // Runs only for grids that fill their width, and does nothing before the viewport has a width.
    if (m_columns.isEmpty() || m_fitting || !m_fillColumns)
        return;
    const int available = viewport()->width();
    if (available <= 0)
        return;
    int fixed = 0, flexible = 0;
    QList<int> flexibleColumns;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (isColumnHidden(i))
            continue;
        const ColumnSpec &c = m_columns[i];
        // A column whose positive minimum equals its maximum keeps its design width and is left
        // out of the stretching.
        if (c.minWidth > 0 && c.minWidth == c.maxWidth) {
            fixed += c.width;
        } else {
            // A design width of zero counts as 1, so the column still gets a share.
            flexible += qMax(c.width, 1);
            flexibleColumns << i;
        }
    }
    if (flexibleColumns.isEmpty())
        return;
    auto limited = [this](int i, int width) {
        const ColumnSpec &c = m_columns[i];
        if (c.minWidth > 0)
            width = qMax(width, c.minWidth);
        if (c.maxWidth > 0)
            width = qMin(width, c.maxWidth);
        // Every stretched column keeps at least 16 pixels, whatever its limits.
        return qMax(width, 16);
    };
    m_fitting = true;
    // Example: available 600, fixed 100, design widths 100 and 300 give scale 1.25, so 125 and
    // 375. A maximum of 100 on the first makes it 100; used is then 575, and the second, having no
    // maximum, takes the 25 left over and becomes 400.
    const double scale = double(available - fixed) / flexible;
    QHash<int, int> widths;
    int used = fixed;
    for (int i : std::as_const(flexibleColumns)) {
        widths[i] = limited(i, int(qMax(m_columns[i].width, 1) * scale));
        used += widths[i];
    }
    // The receiver is the widest stretched column without a maximum. When every column has one,
    // rounding and limit remainders stay unfilled.
    int receiver = -1;
    for (int i : std::as_const(flexibleColumns))
        if (m_columns[i].maxWidth == 0 && (receiver < 0 || widths[i] > widths[receiver]))
            receiver = i;
    if (receiver >= 0)
        widths[receiver] = qMax(16, widths[receiver] + available - used);
    for (auto it = widths.constBegin(); it != widths.constEnd(); ++it)
        setColumnWidth(it.key(), it.value());
    m_fitting = false;
}

void TDBGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // The filter's entries follow the new column widths.
    fitColumns();
    layoutQuickFilter();
}

void TDBGrid::optimiseColumnWidths()
{
    // The limits are applied in the loop itself, so limitColumnWidth is kept out while widths are
    // set.
    m_fitting = true;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (isColumnHidden(i))
            continue;
        const ColumnSpec &c = m_columns[i];
        QFontMetrics metrics(c.font ? *c.font : font());
        // Each width starts from the title's width plus 8, then grows to the widest cell text plus
        // two blanks and 4 pixels.
        int width = QFontMetrics(c.titleFont ? *c.titleFont : font())
                        .horizontalAdvance(m_proxy->headerData(i, Qt::Horizontal).toString())
                    + 8;
        // At most 2000 shown rows are measured, so a large table stays quick.
        const int rows = qMin(m_proxy->rowCount(), 2000);
        for (int r = 0; r < rows; ++r)
            width = qMax(width, metrics.horizontalAdvance(cellText(r, i) + QStringLiteral("  ")) + 4);
        if (c.minWidth > 0)
            width = qMax(width, c.minWidth);
        if (c.maxWidth > 0)
            width = qMin(width, c.maxWidth);
        setColumnWidth(i, width);
    }
    m_fitting = false;
    layoutQuickFilter();
}

// ---------------------------------------------------------------- focus

void TDBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // Silver titles mark the grid that has focus.
    setTitleColor(silver);
}

void TDBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    setTitleColor(palette().color(QPalette::Button));
}

// ---------------------------------------------------------------- keys

bool TDBGrid::handleBuiltInKey(QKeyEvent *event)
{
    // Plain Ctrl only, with or without the keypad flag, so that the keypad's * and + work as well.
    if (event->modifiers() != Qt::ControlModifier && event->modifiers() != (Qt::ControlModifier | Qt::KeypadModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_F:
        showFindDialog();
        return true;
    case Qt::Key_W:
        showColumnsDialog();
        return true;
    case Qt::Key_T:
        showFilterDialog();
        return true;
    case Qt::Key_S:
        showSortDialog();
        return true;
    case Qt::Key_Q:
        showQuickFilter();
        return true;
    case Qt::Key_H:
        hideQuickFilter();
        return true;
    case Qt::Key_A:
        selectAllRows();
        return true;
    // Ctrl+Insert clears the selection.
    case Qt::Key_Insert:
        deselectAllRows();
        return true;
    case Qt::Key_Asterisk:
        invertSelection();
        return true;
    case Qt::Key_Plus:
        optimiseColumnWidths();
        return true;
    case Qt::Key_C:
        copyCellValue();
        return true;
    default:
        return false;
    }
}

// Shift+F10 opens the grid's pop-up menu as the Menu key does, at the current
// row (at the top of an empty grid).
void TDBGrid::requestPopupFromKeyboard()
{
    const QModelIndex current = currentIndex();
    const QRect cell = current.isValid() ? visualRect(current) : QRect();
    // The menu opens on the current cell, at most 16 pixels in from its left edge. With no current
    // cell, or one scrolled out of view, it opens at the viewport's top-left corner.
    const QPoint at = cell.isValid() && viewport()->rect().intersects(cell)
                          ? QPoint(cell.left() + qMin(cell.width() / 2, 16), cell.center().y())
                          : QPoint(4, 4);
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
    QApplication::sendEvent(viewport(), &request);
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    // keyDown is sent for every key, built-in ones included, before the grid acts on it.
    emit keyDown(event->key(), event->modifiers());
    if (handleBuiltInKey(event))
        return;
    // Shift+F10, the keypad flag ignored.
    if (event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        requestPopupFromKeyboard();
        return;
    }
    // Only printable characters and Backspace are typed into the grid. On X11
    // and Wayland Delete arrives with the text U+007F, which is a key, not a
    // character: it clears the filter through keyDown like Backspace.
    const QString text = event->text();
    const QChar first = text.isEmpty() ? QChar() : text.at(0);
    // A character is Backspace (8), or any code from 32 up that is not a control character.
    const bool character = first.unicode() == 8 || (first.unicode() >= 32 && first.category() != QChar::Other_Control);
    const bool typed = character && event->key() != Qt::Key_Delete
                       && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typed) {
        // keyPress receives the typed text; the grid neither moves nor edits on it.
        emit keyPress(text);
        return;
    }
    // Return, Enter, Insert and Delete are swallowed here, so the view's default handling never
    // acts on them; listeners receive them through keyDown.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Insert
        || event->key() == Qt::Key_Delete)
        return;
    QTableView::keyPressEvent(event);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    // The edit handler runs on a double-click anywhere in the data area: on
    // an empty device grid that is how the first device is added.
    if (event->button() == Qt::LeftButton)
        emit gridDoubleClicked();
}

// ---------------------------------------------------------------- built-in functions

void TDBGrid::showFindDialog()
{
    TGridFindDialog::run(this);
}

void TDBGrid::showColumnsDialog()
{
    TGridColumnsDialog::run(this);
    // The columns dialog may hide or show columns, so widths and the filter entries are laid out
    // again.
    fitColumns();
    layoutQuickFilter();
}

void TDBGrid::showFilterDialog()
{
    TGridFilterDialog::run(this);
}

void TDBGrid::showSortDialog()
{
    TGridSortDialog::run(this);
}

void TDBGrid::sortByColumn(int column, Qt::SortOrder order)
{
    m_proxy->sort(column, order);
}

void TDBGrid::setConditions(const QList<Condition> &conditions)
{
    m_proxy->setConditions(conditions);
    // The check runs at once here, not queued, because this call does not come from a model
    // notification.
    keepCurrentRowShown();
}

const QList<TDBGrid::Condition> &TDBGrid::conditions() const
{
    return m_proxy->conditions();
}

void TDBGrid::setQuickFilterText(int column, const QString &text)
{
    m_proxy->setQuickFilter(column, text);
    keepCurrentRowShown();
}

bool TDBGrid::quickFilterVisible() const
{
    return m_quickFilter && !m_quickFilter->isHidden();
}

void TDBGrid::showQuickFilter()
{
    // Built once for the current columns; setColumnSpecs drops it when the columns change.
    if (!m_quickFilter) {
        m_quickFilter = new QWidget(this);
        m_quickFilter->setObjectName(QStringLiteral("quickFilter"));
        for (int i = 0; i < m_columns.size(); ++i) {
            auto *edit = new QLineEdit(m_quickFilter);
            edit->setObjectName(QStringLiteral("quickFilter%1").arg(i));
            edit->setPlaceholderText(QStringLiteral("filtr"));
            edit->setClearButtonEnabled(false);
            edit->setFrame(true);
            // Each entry filters its own column as the user types.
            connect(edit, &QLineEdit::textChanged, this,
                    [this, i](const QString &text) { setQuickFilterText(i, text); });
            m_quickEdits << edit;
        }
    }
    m_quickFilter->show();
    // The title row takes the filter's height: the rows move down.
    horizontalHeader()->updateGeometry();
    updateGeometries();
    // The first entry takes focus, so typing starts filtering at once.
    if (!m_quickEdits.isEmpty())
        m_quickEdits.first()->setFocus();
}

void TDBGrid::hideQuickFilter()
{
    if (!m_quickFilter)
        return;
    // Clearing the entries sends textChanged, which removes their filters, before the strip hides.
    for (QLineEdit *edit : std::as_const(m_quickEdits))
        edit->clear();
    m_quickFilter->hide();
    horizontalHeader()->updateGeometry();
    updateGeometries();
    // Focus returns to the grid from the hidden entries.
    setFocus();
}

// The quick filter lies over the lower strip of the title row, which is
// that much higher while it shows; one entry under each column.
void TDBGrid::layoutQuickFilter()
{
    if (!quickFilterVisible())
        return;
    const QRect titles = horizontalHeader()->geometry();
    // The strip covers the bottom quickFilterHeight pixels of the title row and is raised above
    // it.
    m_quickFilter->setGeometry(titles.x(), titles.bottom() + 1 - quickFilterHeight, titles.width(), quickFilterHeight);
    m_quickFilter->raise();
    for (int i = 0; i < m_quickEdits.size(); ++i) {
        QLineEdit *edit = m_quickEdits[i];
        // A hidden column's entry is hidden too; each visible entry matches its column's scrolled
        // position and width.
        edit->setVisible(!isColumnHidden(i));
        edit->setGeometry(columnViewportPosition(i), 0, columnWidth(i), quickFilterHeight);
    }
}

void TDBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    // Any relayout of the headers also realigns the filter's entries.
    layoutQuickFilter();
}

void TDBGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // Only horizontal scrolling moves columns, so vertical scrolling leaves the entries where they
    // are.
    if (dx != 0)
        layoutQuickFilter();
}

void TDBGrid::selectAllRows()
{
    selectAll();
}

void TDBGrid::deselectAllRows()
{
    clearSelection();
}

void TDBGrid::invertSelection()
{
    if (!m_proxy || m_proxy->rowCount() == 0)
        return;
    const QModelIndex topLeft = m_proxy->index(0, 0);
    const QModelIndex bottomRight = m_proxy->index(m_proxy->rowCount() - 1, m_proxy->columnCount() - 1);
    // Toggle over every cell with Rows flips each row's selection; an empty grid is left alone.
    selectionModel()->select(QItemSelection(topLeft, bottomRight),
                             QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void TDBGrid::copyCellValue()
{
    const QModelIndex index = currentIndex();
    if (!index.isValid())
        return;
    // Copies the text as the cell shows it, formatted, without surrounding blanks.
    QApplication::clipboard()->setText(cellText(index.row(), index.column()).trimmed());
}
