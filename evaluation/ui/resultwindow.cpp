/*
 * Builds the evaluation result window, with a grid tab over a private in-memory table MEMO of
 * evaluated works and a print tab previewing a report laid out from the same rows. showDevice and
 * showAllDevices reuse an open window or create one, set its caption and filter note, and call
 * fill. fill runs the engine, writes its rows through MemoryRows::Writer, refreshes the table and
 * paginates the report. TableRows lets the report read memoTable's rows, so the grid and the print
 * show the same data. drawGrid paints every cell, and the Odhad column's tool tip comes from the
 * hidden ODHADPOZN field. FillingGuard wraps each filling, so that the data module's positions are
 * restored and the grid is shown even after an error.
 */
#include "evaluation/ui/resultwindow.h"

#include "data/apperror.h"
#include "data/colors.h"
#include "data/datamodule.h"
#include "data/dbtable.h"
#include "data/formats.h"
#include "data/rowindex.h"
#include "data/sqlitehandle.h"
#include "data/userhooks.h"
#include "evaluation/engine.h"
#include "evaluation/resultworks.h"
#include "exchange/ui/gridexport.h"
#include "grid/dbgrid.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "platform/outputwindow.h"
#include "platform/windowregistry.h"
#include "reports/ui/previewtoolbar.h"
#include "reports/ui/reportpreview.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <sqlite3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

namespace {

// The display format of RY, the engine's remaining amount.
const char *const amountMask = "### ##0.0";

const QColor gridBackground(255, 255, 249);
const QColor selectedCell(216, 216, 216);
const QColor silver(192, 192, 192);
const QColor greyText(128, 128, 128);

// Blends two colours by num/den through the program's packed colour values, as at the banding of
// the grid's rows.
QColor blended(const QColor &c1, const QColor &c2, int num, int den)
{
    const ColorValue value =
        blendColor(colorValue(c1.red(), c1.green(), c1.blue()), colorValue(c2.red(), c2.green(), c2.blue()), num, den);
    // Unpacks a value that holds red in the lowest byte, green in the next and blue in the third.
    return QColor(int(value & 0xff), int(value >> 8 & 0xff), int(value >> 16 & 0xff));
}

QFont pixelFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Report fonts are given in points, so the pixel sizes used on screen are converted.
QFont reportFont(int pixels, bool bold)
{
    QFont font = Report::namedFont(QStringLiteral("Arial"), Report::pixelsToPoints(pixels));
    font.setBold(bold);
    return font;
}

// Numbers the memo connections, so that each window's in-memory database has a name of its own.
int memoCounter = 0;

} // namespace

// memoTable's rows for the report, in the table's order; dates as the
// grid shows them.
class TfResult::TableRows : public Report::RowSource
{
public:
    // The table is not owned; it must outlive this source, which is why FormDestroy resets m_rows
    // first.
    explicit TableRows(TTable *table) : m_table(table) { }
    void open() override
    {
        m_open = true;
        // Opening puts the source before the first row, so the first next reaches row 0.
        m_row = -1;
    }
    void close() override
    {
        m_open = false;
        m_row = -1;
    }
    bool isOpen() const override { return m_open; }
    bool next() override
    {
        if (!m_open)
            return false;
        // A closed table counts as empty.
        const int count = m_table->isOpen() ? m_table->recordCount() : 0;
        // The row stops at the count. With 3 rows, next moves from −1 to 0, 1, 2 and then 3, where
        // it returns false, and later calls stay at false.
        if (m_row < count)
            ++m_row;
        return m_row < count;
    }
    bool moveTo(int row) override
    {
        const int count = m_open && m_table->isOpen() ? m_table->recordCount() : 0;
        // Out-of-range rows are clamped. With 3 rows, −5 moves to row 0 and 10 to row 3, which
        // returns false. A closed source always ends at 0 and returns false.
        m_row = std::clamp(row, 0, count);
        return m_row < count;
    }
    // Tells the report that moveTo reaches any row directly.
    bool movesDirectly() const override { return true; }
    int fieldIndex(const QString &field) const override { return m_table->fieldIndex(field); }
    QVariant value(int index) const override
    {
        // A closed source or an unknown field (fieldIndex −1) gives an invalid value.
        if (!m_open || index < 0)
            return {};
        const QVariant value = m_table->valueAt(m_row, index);
        // Dates become text for the report, and a null date becomes an empty value.
        if (m_table->fields()[index].type == TField::Type::Date)
            return value.isNull() ? QVariant() : QVariant(Formats::shortDate(value.toDate()));
        return value;
    }

private:
    TTable *m_table;
    int m_row = -1;
    bool m_open = false;
};

// ---------------------------------------------------------------- window

TfResult::TfResult(qint64 number)
    : QMainWindow(nullptr), bandHeader(RLReport.header), bandDetail1(RLReport.detail), bandFooter(RLReport.footer)
{
    setObjectName(QStringLiteral("fResult"));
    OutputWindow::setUp(this, windowKind, number, helpTopic);
    // The size before FormCreate calls OutputWindow::loadSize.
    resize(1165, 653);
    FormCreate();
}

TfResult::~TfResult()
{
    FormDestroy();
}

void TfResult::FormCreate()
{
    // The engine is a child of the window and serves every filling of it.
    engine = new TVyhodnot(this, dm ? dm->db : QSqlDatabase());
    // The column "Odhad": when km and hour work is expected to fall due.
    engine->setForecasting(true);

    toolGrid = addToolBar(QStringLiteral("toolGrid"));
    toolGrid->setObjectName(QStringLiteral("toolGrid"));
    toolGrid->setMovable(false);
    helpBtn = new QToolButton(toolGrid);
    helpBtn->setObjectName(QStringLiteral("helpBtn"));
    helpBtn->setIcon(imageListIcon(16));
    helpBtn->setToolTip(QStringLiteral("Nápověda"));
    helpBtn->setAccessibleName(helpBtn->toolTip());
    helpBtn->setAutoRaise(true);
    // No focus, so clicking the button leaves the focus in the grid.
    helpBtn->setFocusPolicy(Qt::NoFocus); // a flat help button; F1 does the same
    helpBtn->setCursor(Qt::PointingHandCursor);
    setHelpContext(helpBtn, helpTopic);
    toolGrid->addWidget(helpBtn);
    connect(helpBtn, &QToolButton::clicked, this, [this] { helpClick(helpBtn); });
    filterNote = new QLabel(toolGrid);
    filterNote->setObjectName(QStringLiteral("filterNote"));
    filterNote->setTextFormat(Qt::PlainText); // the typed filters, never markup
    filterNote->setContentsMargins(8, 0, 8, 0);
    filterNote->setStyleSheet(QStringLiteral("color: #c00000;"));
    // Shown only for a filtered evaluation (the toolbar shows its widgets by their actions).
    toolGrid->addWidget(filterNote)->setVisible(false);

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    pages->setFont(pixelFont(13));
    setCentralWidget(pages);

    tabGrid = new QWidget;
    tabGrid->setObjectName(QStringLiteral("tabGrid"));
    auto *gridLayout = new QVBoxLayout(tabGrid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    grid = new TDBGrid(tabGrid);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setAccessibleName(QStringLiteral("Přehled vyhodnocení"));
    grid->setFont(pixelFont(13));
    grid->setBackgroundColor(gridBackground);
    grid->setOptions(Grid::Titles | Grid::Indicator | Grid::ColumnResize | Grid::ColumnLines | Grid::RowSelect
                     | Grid::AlwaysShowSelection);
    grid->setFillColumns(false);
    grid->setFrameStyle(QFrame::StyledPanel);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->setDrawCell([this](QPainter &painter, const QRect &rect, int column, int viewRow, QStyle::State state) {
        drawGrid(painter, rect, column, viewRow, state);
    });
    // Hidden during the filling; FillingGuard shows it at the end.
    grid->hide();
    // Why a cell of "Odhad" stays empty.
    grid->viewport()->installEventFilter(this);
    gridLayout->addWidget(grid);
    pages->addTab(tabGrid, QStringLiteral("Přehled"));
    // The grid must already exist, because the menu connects to it.
    addGridExport();

    tabRepo = new QWidget;
    tabRepo->setObjectName(QStringLiteral("tabRepo"));
    auto *repoLayout = new QVBoxLayout(tabRepo);
    repoLayout->setContentsMargins(0, 0, 0, 0);
    repoLayout->setSpacing(0);
    toolRepo = new QToolBar(tabRepo);
    toolRepo->setObjectName(QStringLiteral("toolRepo"));
    repoLayout->addWidget(toolRepo);
    repoPreview = new TReportPreview(tabRepo);
    repoPreview->setObjectName(QStringLiteral("repoPreview"));
    repoLayout->addWidget(repoPreview, 1);
    popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("popup"));
    pages->addTab(tabRepo, QStringLiteral("Tisk"));
    // A window opens on the grid's tab.
    pages->setCurrentIndex(0);
    // A preview laid out while its page was hidden fits the page width once shown.
    connect(pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (pages->widget(index) == tabRepo && m_zoomPending) {
            m_zoomPending = false;
            repoPreview->zoomToWidth();
        }
    });

    status = statusBar();
    status->setObjectName(QStringLiteral("status"));
    statusPages = new QLabel(status);
    statusPages->setObjectName(QStringLiteral("statusPages"));
    statusPages->setFixedWidth(128);
    status->addWidget(statusPages);
    connect(repoPreview, &TReportPreview::currentPageChanged, statusPages,
            [this] { statusPages->setText(repoPreview->pageText()); });
    statusPanel1 = new QLabel(status);
    statusPanel1->setObjectName(QStringLiteral("statusPanel1"));
    statusPanel1->setTextFormat(Qt::PlainText);
    statusPanel1->setFixedWidth(50);
    status->addWidget(statusPanel1);

    // The grid exists, and the table is made before the report, which takes ds from
    // createMemoTable.
    createMemoTable();
    createReport();

    // Must exist before setCaption, which sets its text.
    windowItem = OutputWindow::addWindowItem(this);

    OutputWindow::loadSize(this);
    // The toolbar and the preview keep a pointer to m_prepared, which prepareReport overwrites in
    // place after each filling.
    buildPreviewToolbar(toolRepo, popup, &m_prepared, repoPreview);
    repoPreview->setPopupMenu(popup);
    repoPreview->setReport(&m_prepared);
}

void TfResult::FormDestroy()
{
    OutputWindow::windowDestroyed(this, m_shown);
    // The table, then its private database.
    m_rows.reset();
    delete memoTable;
    memoTable = nullptr;
    m_memory.reset();
}

void TfResult::createMemoTable()
{
    m_memoConnection = QStringLiteral("fResult-memo-%1").arg(++memoCounter);
    m_memory = std::make_unique<MemoryRows>(m_memoConnection);
    memoTable = new TTable(m_memory->db, QStringLiteral("MEMO"), this);
    memoTable->setObjectName(QStringLiteral("memoTable"));

    auto add = [this](const char *name, TField::Type type, int size, const char *label, bool right = false) {
        TField field;
        field.name = QString::fromLatin1(name);
        field.type = type;
        field.size = size;
        field.label = QString::fromUtf8(label);
        field.alignment = right ? Qt::AlignRight : Qt::AlignLeft;
        memoTable->addField(field);
        // Returns the new field's index.
        return memoTable->fields().size() - 1;
    };
    // A Boolean that the grid shows through memoTableRZGetText.
    add("RZ", TField::Type::Boolean, 0, "_");
    add("ZARIZENI", TField::Type::String, 64, "Zařízení");
    add("NO", TField::Type::Integer, 0, "n");
    add("UKON", TField::Type::String, 64, "Předepsaná práce");
    add("PROVEDENO", TField::Type::String, 16, "Provedeno");
    add("LIMIT", TField::Type::String, 16, "Limit", true);
    add("NAJETO", TField::Type::String, 16, "Najeto (uplynulo)", true);
    add("ZBYVA", TField::Type::String, 16, "Zbývá", true);
    add("PREKROCENO", TField::Type::String, 16, "Překročeno", true);
    add("NASLED2", TField::Type::Date, 0, "Termín", true);
    add("NASLED", TField::Type::Date, 0, "Vyprší", true);
    // Not in the printed report, whose layout stays as it is.
    add("ODHAD", TField::Type::Date, 0, "Odhad", true);
    add("RX", TField::Type::Integer, 0, "rx", true);
    add("RY", TField::Type::Float, 0, "ry", true);
    add("RECID", TField::Type::Integer, 0, "");
    add("LIMITTEXT", TField::Type::String, 16, "");
    add("ODHADPOZN", TField::Type::String, 128, "");
    // RZ shows as "!" when set and as nothing otherwise.
    memoTable->field(QStringLiteral("RZ")).getText = &TfResult::memoTableRZGetText;
    // The engine's remaining amount in the number form of the other columns.
    memoTable->field(QStringLiteral("RY")).displayFormat = QString::fromLatin1(amountMask);
    // Hidden fields are still in the table and the report, but they get no grid column.
    memoTable->field(QStringLiteral("NO")).visible = false;
    memoTable->field(QStringLiteral("RECID")).visible = false;
    memoTable->field(QStringLiteral("LIMITTEXT")).visible = false;
    memoTable->field(QStringLiteral("ODHADPOZN")).visible = false;
    memoTable->field(QStringLiteral("LIMIT")).kind = TField::Kind::Calculated;
    // The index is taken once; later fields are not added, so it stays valid for calcFields.
    const int limitText = memoTable->fieldIndex(QStringLiteral("LIMITTEXT"));
    // For each record, the calculated LIMIT copies the text in LIMITTEXT.
    memoTable->calcFields = [limitText](TTable &, TRecord &record) {
        record.setValue(QStringLiteral("LIMIT"), record.value(limitText));
    };
    // Highest code first; rows of one code stay in the order they were added.
    memoTable->setSortKeys({{QStringLiteral("RX"), true}});
    memoTable->open();
    // The report's row source reads memoTable directly; ds is the same object.
    m_rows = std::make_unique<TableRows>(memoTable);
    ds = m_rows.get();

    grid->setTable(memoTable);
    QList<TDBGrid::ColumnSpec> columns;
    // Characters per column; fields not listed get 10.
    const QHash<QString, int> characters{{"RZ", 1},     {"ZARIZENI", 32}, {"UKON", 24},  {"PROVEDENO", 10},
                                         {"LIMIT", 12}, {"NAJETO", 12},   {"ZBYVA", 12}, {"PREKROCENO", 12}};
    const int charWidth = QFontMetrics(pixelFont(13)).horizontalAdvance(QLatin1Char('0'));
    const QFontMetrics titleMetrics(pixelFont(12, true));
    // Room for the title's margins and the sort mark beside it.
    const int titleMargin = 2 * titleMetrics.horizontalAdvance(QLatin1Char('0')) + 8;
    for (const TField &field : memoTable->fields()) {
        if (!field.visible)
            continue;
        TDBGrid::ColumnSpec column;
        column.field = field.name;
        column.title = field.caption();
        // Never narrower than its title.
        column.width = std::max(characters.value(field.name, 10) * charWidth,
                                titleMetrics.horizontalAdvance(column.title) + titleMargin);
        column.font = pixelFont(13);
        column.titleFont = pixelFont(12, true);
        // The grid takes each column's alignment from its field.
        column.rightAligned = field.alignment & Qt::AlignRight;
        columns << column;
    }
    grid->setColumnSpecs(columns);
}

QString TfResult::memoTableRZGetText(const QVariant &value)
{
    // Invalid, null and false values all show as nothing.
    return value.isValid() && !value.isNull() && value.toBool() ? QStringLiteral("!") : QString();
}

void TfResult::createReport()
{
    RLReport.setLandscape(true);
    RLReport.font = reportFont(11, true);
    // Set again in prepareReport before each pagination.
    RLReport.dataSource = ds;

    // Labels size themselves to their text unless the caller changes that.
    auto label = [](Report::Band &band, double left, double top, const QString &caption,
                    std::optional<QFont> font = std::nullopt) {
        Report::Element *element = band.add(Report::ElementKind::Label);
        element->left = left;
        element->top = top;
        element->text = caption;
        element->autoSize = true;
        element->font = font;
        return element;
    };
    // Right-aligned headings 80 units wide at the same left edges as the right-aligned values
    // below them (672, 752, 832).
    auto column = [&](double left, const QString &caption) {
        Report::Element *element = label(bandHeader, left, 56, caption);
        element->autoSize = false;
        element->width = 80;
        element->alignment = Qt::AlignRight;
    };
    // A detail field; the caller may keep it for per-row handling.
    auto text = [this](double left, double top, double width, const char *field, bool right) {
        Report::Element *element = bandDetail1.add(Report::ElementKind::DataText);
        element->left = left;
        element->top = top;
        element->width = width;
        element->field = QString::fromLatin1(field);
        element->alignment = right ? Qt::AlignRight : Qt::AlignLeft;
        return element;
    };

    // The header is 74 units tall, with the title at 16, the hint at 39 and the column headings at
    // 56.
    bandHeader.height = 74;
    bandHeader.borders = Report::BottomBorder;
    bandHeader.borderColor = silver;
    label(bandHeader, 8, 16, QStringLiteral("Vyhodnocení údržby"), reportFont(16, true));
    // The print date spans 848 to 1040. The footer's page number (960 + 80) ends at the same right
    // edge.
    Report::Element *printed = bandHeader.add(Report::ElementKind::SystemInfo);
    printed->info = Report::SystemInfo::PrintDate;
    printed->left = 848;
    printed->top = 16;
    printed->width = 192;
    printed->height = 14;
    QFont italic = RLReport.font;
    italic.setItalic(true);
    printed->font = italic;
    label(bandHeader, 10, 39, QStringLiteral("Bíží se limitu, nebo je překročen."), reportFont(12, false));
    label(bandHeader, 342, 56, QStringLiteral("Předepsaná práce"));
    label(bandHeader, 592, 56, QStringLiteral("Provedeno dne"));
    column(672, QStringLiteral("Limit"));
    column(752, QStringLiteral("Zbývá"));
    column(832, QStringLiteral("Překročeno"));
    label(bandHeader, 941, 56, QStringLiteral("Termín"));
    label(bandHeader, 1005, 56, QStringLiteral("Vyprší"));

    bandDetail1.height = 18;
    bandDetail1.font = reportFont(11, false);
    // Runs for each detail row, with m_rows on that row.
    bandDetail1.beforePrint = [this](bool &print) { bandDetail1BeforePrint(print); };
    text(8, 2, 296, "ZARIZENI", false);
    text(342, 0, 250, "UKON", false);
    text(592, 2, 80, "PROVEDENO", false);
    text(672, 2, 80, "LIMIT", true);
    text(752, 2, 80, "ZBYVA", true);
    // Kept because its font changes for each row.
    RLDBText6 = text(832, 2, 80, "PREKROCENO", true);
    RLDBText6->beforePrint = [this](Report::ElementPrint &print) { RLDBText6BeforePrint(print); };
    // NASLED2 and NASLED fill 912 to 1040; ODHAD has no place in the print.
    text(912, 2, 64, "NASLED2", true);
    text(976, 2, 64, "NASLED", true);

    bandFooter.height = 46;
    bandFooter.borders = Report::TopBorder;
    bandFooter.borderColor = silver;
    Report::Element *pageNumber = bandFooter.add(Report::ElementKind::SystemInfo);
    pageNumber->info = Report::SystemInfo::PageNumber;
    pageNumber->left = 960;
    pageNumber->top = 25;
    pageNumber->width = 80;
    pageNumber->alignment = Qt::AlignRight;
}

void TfResult::setCaption(const QString &caption)
{
    setWindowTitle(caption);
    windowItem->setText(caption);
    RLReport.title = caption; // also the print job's title
}

// An evaluation of all devices under the device grid's filter says so, on
// the window and on every printed page (beside the hint under the title).
void TfResult::setFilterNote(const QString &filter)
{
    // An unfiltered evaluation gets no note at all.
    if (filter.isEmpty())
        return;
    const QString note = QStringLiteral("Jen zařízení vybraná filtrem \"") + filter + QLatin1Char('"');
    filterNote->setText(note);
    // The toolbar shows and hides its widgets through their actions, so the label's action is made
    // visible.
    for (QAction *action : toolGrid->actions())
        if (toolGrid->widgetForAction(action) == filterNote)
            action->setVisible(true);
    // Added after createReport and before fill, so the pagination in prepareReport already
    // includes it.
    Report::Element *element = bandHeader.add(Report::ElementKind::Label);
    element->left = 342;
    element->top = 39;
    element->text = note;
    element->font = reportFont(12, false);
    element->autoSize = false;
    element->width = 498; // up to the date of printing
}

bool TfResult::event(QEvent *event)
{
    // FormActivate: the focus goes to the grid.
    if (event->type() == QEvent::WindowActivate && grid && grid->isVisible())
        grid->setFocus();
    return QMainWindow::event(event);
}

bool TfResult::eventFilter(QObject *watched, QEvent *event)
{
    // Only tool tips over the grid's cells are handled here.
    if (grid && watched == grid->viewport() && event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = grid->indexAt(help->pos());
        const QString tip = index.isValid() ? cellToolTip(index.row(), index.column()) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, grid->viewport(), grid->visualRect(index));
        // Handled in every case, so no other tip is shown over the cells.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

QString TfResult::cellToolTip(int viewRow, int column) const
{
    // Nothing while the table is closed or for columns outside the grid's specs.
    if (!memoTable || !memoTable->isOpen() || !grid->tableModel() || column < 0 || column >= grid->columnSpecs().size())
        return {};
    // Grid columns skip hidden fields, so the column is mapped to its field before it is compared
    // with ODHAD.
    if (grid->tableModel()->fieldIndexOfColumn(column) != memoTable->fieldIndex(QStringLiteral("ODHAD")))
        return {};
    // The grid's row is mapped to the table's row, because the view can be ordered differently.
    const int tableRow = grid->tableRowOf(viewRow);
    if (tableRow < 0)
        return {};
    // The reason text written with the row, stored in the hidden ODHADPOZN.
    return memoTable->valueAt(tableRow, memoTable->fieldIndex(QStringLiteral("ODHADPOZN"))).toString();
}

void TfResult::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    m_shown = true;
}

void TfResult::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (repoPreview) {
        // The preview follows the window's width. A hidden preview marks the zoom as pending, so
        // that the switch to its tab repeats it.
        repoPreview->zoomToWidth();
        m_zoomPending = !repoPreview->isVisible();
    }
}

void TfResult::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // The table closes only when the window really closes.
    if (event->isAccepted() && memoTable)
        memoTable->close();
}

// ---------------------------------------------------------------- opening

namespace {

// Remembers the data module's positions and stops its tables' controls for
// the filling; at the end, also after an error, puts them back and shows
// the grid. An error while restoring after a failed filling is dropped so
// that the first error is the one reported.
class FillingGuard
{
public:
    FillingGuard(Tdm &data, QWidget *grid) : m_data(data), m_grid(grid) { m_data.savePositions(); }
    // Allowed to throw, so that an error while restoring is reported when the filling itself
    // succeeded.
    ~FillingGuard() noexcept(false)
    {
        // Throwing during unwinding would call std::terminate, so the restoring error is dropped
        // while another exception is in flight.
        const bool failing = std::uncaught_exceptions() > 0;
        // Shown first, so the grid appears even if restoring fails.
        m_grid->show();
        try {
            m_data.restorePositions();
        } catch (...) {
            if (!failing)
                throw;
        }
    }
    FillingGuard(const FillingGuard &) = delete;
    FillingGuard &operator=(const FillingGuard &) = delete;

private:
    Tdm &m_data;
    QWidget *m_grid;
};

} // namespace

void TfResult::showDevice(qint64 zarId)
{
    // No device: nothing to evaluate (and number 0 is the window of all devices).
    if (zarId <= 0 || !dm || dm->tZarizeni->isEmpty())
        return;
    if (::activateWindow(windowKind, zarId))
        return;
    // The title of the data module's current device names the window.
    const QString caption = QStringLiteral("Vyhodnocení údržby ") + dm->deviceTitle();
    std::unique_ptr<TfResult> window(new TfResult(zarId));
    {
        // The guard's block ends before release, so an error from the filling or from restoring
        // still deletes the window.
        FillingGuard guard(*dm, window->grid);
        window->setCaption(caption);
        const QList<Device> devices{Device{
            zarId, dm->deviceTitle(),
            dm->tZarizeni->isEmpty() ? 0 : Formats::wholeNumber(dm->tZarizeni->value(QStringLiteral("PRIZNAK")))}};
        window->fill(devices, false);
        // Shown inside the guard, so the restored positions apply after the window appears.
        window->show();
    }
    window.release(); // freed when closed
}

void TfResult::showAllDevices()
{
    if (::activateWindow(windowKind, 0))
        return;
    if (!dm)
        return;
    // The evaluation of all devices blocks the program until the window shows.
    CoreUi::ProgressGuard progress(QStringLiteral("Probíhá výpočet..."));
    BusyCursor busy;
    std::unique_ptr<TfResult> window(new TfResult(0));
    {
        // The grid stays hidden while all devices are evaluated.
        FillingGuard guard(*dm, window->grid);
        window->setCaption(QStringLiteral("Vyhodnocení údržby všech zařízení"));
        // Before fill, so that the note is part of the report's pages.
        window->setFilterNote(dm->filterOf(*dm->tZarizeni));
        // The devices the device grid shows, evaluated as the window of all devices.
        window->fill(ResultWorks::shownDevices(), true);
        window->show();
    }
    window.release(); // freed when closed
}

void TfResult::fill(const QList<Device> &devices, bool allDevices)
{
    // The table's controls stay disabled while rows are written; the scope guard enables them
    // again also after an error.
    memoTable->disableControls();
    const auto enable = qScopeGuard([this] { memoTable->enableControls(); });
    {
        // The rows go into the in-memory table as the engine gives them.
        const QList<ResultWorks::Work> works = ResultWorks::readWorks(devices, allDevices, view);
        // Each row from the engine is added through the writer, and all of them are committed at
        // the end.
        MemoryRows::Writer writer(*m_memory);
        ResultWorks::evaluate(*engine, works, devices, [&writer](const ResultWorks::Row &row) { writer.add(row); });
        writer.commit();
    }
    // The table is reread after the commit, before the grid's columns and the report use it.
    memoTable->refresh();
    setupGrid();
    memoTable->first();
    prepareReport();
    // The table goes back to its first row after the report is paginated, so the grid starts at
    // the top.
    memoTable->first();
#ifdef __GLIBC__
    // The working memory of evaluating all devices and of loading their rows
    // is free again: given back, so that the open window holds only its rows.
    if (allDevices)
        malloc_trim(0);
#endif
}

void TfResult::setupGrid()
{
    QList<TDBGrid::ColumnSpec> columns = grid->columnSpecs();
    if (!columns.isEmpty()) {
        // 28 pixels leave a 12-pixel result box after drawGrid's 8-pixel insets on each side.
        columns[0].width = 28;
        grid->setColumnWidth(0, 28);
    }
}

void TfResult::prepareReport()
{
    // The report reads the same row source as before, which now holds the new rows.
    RLReport.dataSource = ds;
    // Only the page breaks now; each page is laid out when it is shown,
    // printed or exported, from the rows of memoTable, which stay as they are.
    m_prepared = Report::paginateReport(RLReport, ds, m_measurer);
    repoPreview->reportChanged();
    statusPages->setText(repoPreview->pageText());
    repoPreview->zoomToWidth();
    // A preview on a hidden tab is zoomed again when its tab is shown.
    m_zoomPending = !repoPreview->isVisible();
}

// ---------------------------------------------------------------- drawing

QColor TfResult::resultColor(int rx)
{
    // Unpacked like blended's values: red in the lowest byte.
    const ColorValue value = resultCodeColor(rx);
    return QColor(int(value & 0xff), int(value >> 8 & 0xff), int(value >> 16 & 0xff));
}

void TfResult::drawGrid(QPainter &painter, const QRect &rect, int column, int viewRow, QStyle::State state)
{
    // Nothing is drawn while the table is closed or for columns outside the specs.
    if (!memoTable || !memoTable->isOpen() || column < 0 || column >= grid->columnSpecs().size())
        return;
    // The view's row is mapped to the table's row, so the colours follow the rows in their shown
    // order.
    const int tableRow = grid->tableRowOf(viewRow);
    painter.setPen(Qt::black);
    QColor brush = gridBackground;
    if (column == 0) {
        // The result box, shrunk by 8 pixels left and right, 4 at the top and bottom.
        painter.fillRect(rect, brush);
        const QVariant rx = memoTable->valueAt(tableRow, memoTable->fieldIndex(QStringLiteral("RX")));
        const QRect box = rect.adjusted(8, 4, -8, -4);
        // A row without RX is coloured as code 0.
        painter.fillRect(box, resultColor(rx.isNull() ? 0 : rx.toInt()));
        painter.setBrush(Qt::NoBrush);
        // One pixel smaller, so that the pen's outline stays inside the box.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        return;
    }
    // The 2nd, 4th, ... rows in the current order are banded.
    if ((viewRow + 1) % 2 == 0)
        brush = blended(gridBackground, silver, 1, 8);
    // A selected or focused cell is grey, even on a banded row.
    if (state & (QStyle::State_Selected | QStyle::State_HasFocus))
        brush = selectedCell;
    painter.fillRect(rect, brush);
    const QString text = grid->cellText(viewRow, column);
    const QFontMetrics metrics(painter.font());
    // The baseline is one pixel below the cell's top plus the font's ascent.
    const int baseline = rect.top() + 1 + metrics.ascent();
    if (grid->columnSpecs()[column].rightAligned) {
        // Right-aligned text is fitted to the cell width less one pixel and ends one pixel before
        // the cell's right edge.
        const QString shown = TDBGrid::fittedNumber(text, metrics, rect.width() - 1);
        painter.drawText(rect.left() + rect.width() - 1 - metrics.horizontalAdvance(shown), baseline, shown);
    } else
        painter.drawText(rect.left() + 3, baseline, text.trimmed());
}

// ---------------------------------------------------------------- report events

void TfResult::bandDetail1BeforePrint(bool &)
{
    const int rx = m_rows->value(m_rows->fieldIndex(QStringLiteral("RX"))).toInt();
    // Rows with code 0 print grey and the others black.
    bandDetail1.color = rx == 0 ? greyText : QColor(Qt::black);
}

void TfResult::RLDBText6BeforePrint(Report::ElementPrint &print)
{
    const QVariant ry = m_rows->value(m_rows->fieldIndex(QStringLiteral("RY")));
    // Rounded halves to the even neighbour: exceeded by more than half a unit.
    print.font.setBold(!ry.isNull() && std::nearbyint(ry.toDouble()) < 0);
}

// The grid's pop-up menu: its rows as a spreadsheet file, as the main
// window's grids offer.
void TfResult::addGridExport()
{
    gridPopup = new QMenu(this);
    gridPopup->setObjectName(QStringLiteral("gridPopup"));
    // Shows the command's hint as a tool tip in the menu.
    gridPopup->setToolTipsVisible(true);
    QAction *exportAction = gridPopup->addAction(GridExport::commandCaption());
    exportAction->setObjectName(QStringLiteral("acExportResult"));
    exportAction->setToolTip(GridExport::commandHint());
    connect(exportAction, &QAction::triggered, this,
            [this] { guarded([this] { GridExport::exportGrid(grid, QStringLiteral("vyhodnoceni.csv"), this); }); });
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request's point is in the viewport, so it is mapped from there to screen coordinates.
    connect(grid, &QWidget::customContextMenuRequested, gridPopup,
            [this](const QPoint &at) { gridPopup->popup(grid->viewport()->mapToGlobal(at)); });
}
