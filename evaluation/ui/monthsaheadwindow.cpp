/*
 * Builds the fleet's months-ahead window, with a chart above and a grid of the selected month's
 * works below, in a splitter. fill computes the plan once through the engine and then selects the
 * first month. selectMonth is the one place where the selection changes: it rewrites the private
 * in-memory SQLite table MESIC from m_plan and updates the grid, the list title and the chart's
 * outlined month. Clicks on the chart and the arrow keys both lead to selectMonth, and the printed
 * list and the CSV export both take the selected month. createTable must run before createGrid,
 * which binds the grid to the table, and the destructor deletes that table before it closes and
 * removes the connection.
 */
#include "evaluation/ui/monthsaheadwindow.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/dbtable.h"
#include "data/formats.h"
#include "data/userhooks.h"
#include "evaluation/dueday.h"
#include "evaluation/engine.h"
#include "evaluation/ui/chartoutput.h"
#include "evaluation/ui/chartview.h"
#include "exchange/ui/gridexport.h"
#include "grid/dbgrid.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "platform/outputwindow.h"
#include "platform/windowregistry.h"
#include "reports/chartpainter.h"
#include "reports/reportmodel.h"
#include "reports/ui/previewtoolbar.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The texts of the window, each in one place.
QString captionText()
{
    return QStringLiteral("Výhled údržby na 12 měsíců");
}
QString monthTitleOf(const QDate &month, int count)
{
    return QStringLiteral("Úkony k provedení – %1 (%2)").arg(ChartPainting::monthName(month)).arg(count);
}
QString filterText(const QString &filter)
{
    return QStringLiteral("Jen zařízení vybraná filtrem \"") + filter + QLatin1Char('"');
}
QString printListText()
{
    return QStringLiteral("Tisk s&eznamu...");
}
QString helpText()
{
    return QStringLiteral("Nápo&věda");
}
QString keysText()
{
    return QStringLiteral("Klepnutí na měsíc nebo šipky vlevo a vpravo vypíšou jeho úkony.");
}

// Numbers the in-memory connections, so that each window's connection name is new within the
// program's run and addDatabase never replaces a connection still in use.
int tableCounter = 0;

// Sizes are set in pixels, not points, so that widths derived from these fonts stay as computed.
QFont gridFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

TfMonthsAhead::TfMonthsAhead() : QMainWindow(nullptr)
{
    setObjectName(QStringLiteral("fMonthsAhead"));
    OutputWindow::setUp(this, windowKind, 0, helpTopic);
    // The engine is a child of the window; it is used only by fill.
    m_engine = new TVyhodnot(this, dm ? dm->db : QSqlDatabase());

    tool = addToolBar(QStringLiteral("tool"));
    tool->setObjectName(QStringLiteral("tool"));
    tool->setMovable(false);

    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    setCentralWidget(splitter);
    // The chart is the splitter's first pane. The stretch factors 3 and 2 give it three fifths of
    // any extra height.
    view = new TChartView(splitter);
    view->setObjectName(QStringLiteral("view"));
    view->setAccessibleName(captionText());
    view->setPaint([this](QPainter &painter, const QRectF &rect) { paintChart(painter, rect, true); });
    // The same plot geometry as the painting, so that tips match what is drawn.
    view->setTip([this](const QPointF &at) { return ChartPainting::MonthsPlot(m_plan, view->chartRect()).tipAt(at); });
    connect(view, &TChartView::clicked, this, [this](const QPointF &at) {
        // monthAt gives a negative number away from any month, and such clicks are ignored.
        const int month = ChartPainting::MonthsPlot(m_plan, view->chartRect()).monthAt(at);
        if (month >= 0)
            selectMonth(month);
    });
    splitter->addWidget(view);

    auto *listPane = new QWidget(splitter);
    auto *listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 4, 0, 0);
    listTitle = new QLabel(listPane);
    listTitle->setObjectName(QStringLiteral("listTitle"));
    listTitle->setTextFormat(Qt::PlainText);
    listTitle->setFont(gridFont(13, true));
    listLayout->addWidget(listTitle);
    // The table must exist before createGrid binds the grid to it. createGrid also creates
    // printList, which the toolbar adds below.
    createTable();
    createGrid(listPane);
    listLayout->addWidget(grid, 1);
    listTitle->setBuddy(grid);
    splitter->addWidget(listPane);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    const auto paint = [this](QPainter &painter, const QRectF &rect) { paintChart(painter, rect, false); };
    ChartOutput::addCommands(
        this, tool, [this, paint] { return ChartPainting::chartReport(title(), paint); }, paint,
        [this] { return title(); }, QStringLiteral("vyhled-udrzby"));
    tool->addSeparator();
    // printList is the same action as in the grid's pop-up menu, so the toolbar and the menu print
    // alike.
    ChartOutput::addAltKey(printList);
    tool->addAction(printList);
    tool->addSeparator();
    auto *help = new QAction(imageListIcon(16), helpText(), this);
    help->setObjectName(QStringLiteral("chartHelp"));
    ChartOutput::addAltKey(help);
    tool->addAction(help);
    connect(help, &QAction::triggered, this, [] { openHelpTopic(helpTopic); });
    filterNote = new QLabel(tool);
    filterNote->setObjectName(QStringLiteral("filterNote"));
    filterNote->setTextFormat(Qt::PlainText); // the typed filter, never markup
    filterNote->setContentsMargins(8, 0, 8, 0);
    filterNote->setStyleSheet(QStringLiteral("color: #c00000;"));
    // addWidget returns the toolbar's action for the label. Hiding that action keeps the label
    // hidden until fill sets a filter.
    tool->addWidget(filterNote)->setVisible(false);

    // Esc closes, as Ctrl+W does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto *keys = new QLabel(keysText(), statusBar());
    keys->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(keys, 1);
    // Tab goes from the chart to the grid.
    setTabOrder(view, grid);

    windowItem = OutputWindow::addWindowItem(this);
    OutputWindow::loadSize(this);
}

TfMonthsAhead::~TfMonthsAhead()
{
    OutputWindow::windowDestroyed(this, m_shown);
    // Deleted here, while the connection is still open, rather than later among the window's
    // children.
    delete monthTable;
    monthTable = nullptr;
    m_memory.close();
    // Drops this handle so that no QSqlDatabase copy keeps the connection in use when
    // removeDatabase runs.
    m_memory = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

// The selected month's works in a private in-memory database of their
// own, so that the grid shows them with its usual functions.
void TfMonthsAhead::createTable()
{
    m_connection = QStringLiteral("fMonthsAhead-%1").arg(++tableCounter);
    m_memory = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // An SQLite database that exists only in memory, for as long as this connection is open.
    m_memory.setDatabaseName(QStringLiteral(":memory:"));
    if (!m_memory.open())
        throw AppError(m_memory.lastError().text());
    QSqlQuery q(m_memory);
    if (!q.exec(QStringLiteral("CREATE TABLE MESIC (RECID INTEGER PRIMARY KEY, ZARIZENI TEXT, UKON TEXT, "
                               "TERMIN TEXT, KOD INTEGER, STAV TEXT)")))
        throw AppError(q.lastError().text());
    monthTable = new TTable(m_memory, QStringLiteral("MESIC"), this);
    monthTable->setObjectName(QStringLiteral("monthTable"));
    auto add = [this](const char *name, TField::Type type, int size, const char *label, bool visible = true) {
        TField field;
        field.name = QString::fromLatin1(name);
        field.type = type;
        field.size = size;
        field.label = QString::fromUtf8(label);
        field.visible = visible;
        monthTable->addField(field);
    };
    // The key is in the table but hidden from the grid.
    add("RECID", TField::Type::Integer, 0, "", false);
    add("ZARIZENI", TField::Type::String, 64, "Zařízení");
    add("UKON", TField::Type::String, 64, "Předepsaná práce");
    // Stored as text in the format that selectMonth writes through Formats::toStoredDate.
    add("TERMIN", TField::Type::Date, 0, "Termín");
    add("KOD", TField::Type::Integer, 0, "Kód");
    add("STAV", TField::Type::String, 32, "Stav");
    monthTable->open();
}

void TfMonthsAhead::createGrid(QWidget *parent)
{
    grid = new TDBGrid(parent);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setAccessibleName(QStringLiteral("Úkony vybraného měsíce"));
    grid->setFont(gridFont(13));
    grid->setOptions(Grid::Titles | Grid::Indicator | Grid::ColumnResize | Grid::ColumnLines | Grid::RowSelect
                     | Grid::AlwaysShowSelection);
    grid->setFrameStyle(QFrame::StyledPanel);
    grid->setTable(monthTable);
    // Widths are given in characters of '0'. At 7 pixels a character, ZARIZENI's 34 characters
    // make 238 pixels.
    const int charWidth = QFontMetrics(gridFont(13)).horizontalAdvance(QLatin1Char('0'));
    const QList<QPair<QString, int>> widths{{QStringLiteral("ZARIZENI"), 34},
                                            {QStringLiteral("UKON"), 28},
                                            {QStringLiteral("TERMIN"), 11},
                                            {QStringLiteral("KOD"), 5},
                                            {QStringLiteral("STAV"), 18}};
    QList<TDBGrid::ColumnSpec> columns;
    for (const auto &[name, characters] : widths) {
        TDBGrid::ColumnSpec column;
        column.field = name;
        // Titles come from the fields' captions, the same texts as the printed list's column
        // headings.
        column.title = monthTable->field(name).caption();
        column.width = characters * charWidth;
        column.font = gridFont(13);
        column.titleFont = gridFont(12, true);
        // Dates and codes are right-aligned, as the numbers in the other grids are.
        column.rightAligned = name == QLatin1String("TERMIN") || name == QLatin1String("KOD");
        columns << column;
    }
    grid->setColumnSpecs(columns);

    // The grids' pop-up menu: the rows as a spreadsheet file, and the printed list.
    gridPopup = new QMenu(this);
    gridPopup->setObjectName(QStringLiteral("gridPopup"));
    printList = new QAction(imageListIcon(8), printListText(), this);
    printList->setObjectName(QStringLiteral("printList"));
    connect(printList, &QAction::triggered, this,
            [this] { guarded([this] { printWithDialog(this, monthList(), false); }); });
    gridPopup->addAction(printList);
    gridPopup->addSeparator();
    exportList = gridPopup->addAction(GridExport::commandCaption());
    exportList->setObjectName(QStringLiteral("exportList"));
    exportList->setToolTip(GridExport::commandHint());
    connect(exportList, &QAction::triggered, this,
            [this] { guarded([this] { GridExport::exportGrid(grid, QStringLiteral("vyhled-mesice.csv"), this); }); });
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request gives a point in the viewport, which is mapped to screen coordinates for the
    // menu.
    connect(grid, &QWidget::customContextMenuRequested, gridPopup,
            [this](const QPoint &at) { gridPopup->popup(grid->viewport()->mapToGlobal(at)); });
}

QString TfMonthsAhead::title() const
{
    return captionText();
}

QString TfMonthsAhead::monthTitle() const
{
    // m_selected is always kept by selectMonth between 0 and monthCount − 1.
    const MonthsAhead::Month &month = m_plan.months[std::size_t(m_selected)];
    // The month's name and its total count of works.
    return monthTitleOf(month.first, month.total());
}

void TfMonthsAhead::fill(const QList<ResultWorks::Device> &devices, const QString &filter)
{
    // The whole plan is computed here once; changing months only reads it.
    m_plan = MonthsAhead::collect(*m_engine, devices, true);
    setWindowTitle(title());
    windowItem->setText(title());
    // With no filter, the red note stays hidden.
    if (!filter.isEmpty()) {
        filterNote->setText(filterText(filter));
        for (QAction *action : tool->actions())
            if (tool->widgetForAction(action) == filterNote)
                action->setVisible(true);
    }
    // Shows the first month's works and outlines that month.
    selectMonth(0);
}

void TfMonthsAhead::selectMonth(int month)
{
    // Out-of-range months stop at the ends, so Left on the first month stays on it.
    m_selected = std::clamp(month, 0, MonthsAhead::monthCount - 1);
    {
        QSqlQuery q(m_memory);
        // The old rows go first, outside the transaction, so a failed insert leaves an empty table
        // rather than the previous month's rows.
        if (!q.exec(QStringLiteral("DELETE FROM MESIC")))
            throw AppError(q.lastError().text());
        // All of the month's rows are committed at once. A failing insert rolls back the rows
        // already inserted and reaches the caller as AppError.
        m_memory.transaction();
        // Prepared once and run for each work, with the values bound in the order of the
        // placeholders.
        q.prepare(QStringLiteral("INSERT INTO MESIC (ZARIZENI, UKON, TERMIN, KOD, STAV) VALUES (?, ?, ?, ?, ?)"));
        for (const MonthsAhead::DueWork &work : m_plan.worksOf(m_selected)) {
            q.addBindValue(work.device);
            q.addBindValue(work.work);
            q.addBindValue(Formats::toStoredDate(work.due));
            q.addBindValue(work.code);
            // STAV holds the code's meaning as text beside the numeric code in KOD.
            q.addBindValue(DueDay::codeMeaning(work.code));
            if (!q.exec()) {
                m_memory.rollback();
                throw AppError(q.lastError().text());
            }
        }
        m_memory.commit();
    }
    // The table is reread after the commit and set to its first row, so the grid starts at the top
    // of the new month.
    monthTable->refresh();
    monthTable->first();
    listTitle->setText(monthTitle());
    // Redraws the chart so that the outline moves to the selected month.
    view->update();
}

Report::PreparedReport TfMonthsAhead::monthList()
{
    // Rows are taken from the plan, not from the grid, in the plan's order, and code and meaning
    // are joined in one column.
    std::vector<QVariantList> rows;
    for (const MonthsAhead::DueWork &work : m_plan.worksOf(m_selected))
        rows.push_back({work.device, work.work, Formats::dottedDate(work.due),
                        QString::number(work.code) + QStringLiteral(" ") + DueDay::codeMeaning(work.code)});
    // Replacing the row source and the definition frees those of the previous call. The returned
    // report refers to both, so they stay members.
    m_listRows =
        std::make_unique<Report::VectorRowSource>(QStringList{QStringLiteral("ZARIZENI"), QStringLiteral("UKON"),
                                                              QStringLiteral("TERMIN"), QStringLiteral("STAV")},
                                                  std::move(rows));
    m_listReport = std::make_unique<Report::ReportDefinition>();
    Report::ReportDefinition &report = *m_listReport;
    report.title = monthTitle();
    report.font = Report::namedFont(QStringLiteral("Arial"), 8);
    report.margins = QMarginsF(38, 38, 38, 38);
    report.dataSource = m_listRows.get();
    // Places a fixed text in a band with Arial at the given point size.
    auto label = [](Report::Band &band, double left, double top, double width, const QString &text, double points,
                    bool bold) {
        Report::Element *element = band.add(Report::ElementKind::Label);
        element->left = left;
        element->top = top;
        element->width = width;
        element->text = text;
        QFont font = Report::namedFont(QStringLiteral("Arial"), points);
        font.setBold(bold);
        element->font = font;
    };
    // Places a field of the detail band, 2 units from its top.
    auto field = [&report](double left, double width, const char *name) {
        Report::Element *element = report.detail.add(Report::ElementKind::DataText);
        element->left = left;
        element->top = 2;
        element->width = width;
        element->field = QString::fromLatin1(name);
    };
    // The columns span 0 to 260, 270 to 500, 510 to 580 and 590 to 718. The print date (560 + 158)
    // and the page number (598 + 120) also end at 718.
    report.header.height = 62;
    report.header.borders = Report::BottomBorder;
    label(report.header, 0, 4, 560, report.title, 12, true);
    Report::Element *printed = report.header.add(Report::ElementKind::SystemInfo);
    printed->info = Report::SystemInfo::PrintDate;
    printed->left = 560;
    printed->top = 6;
    printed->width = 158;
    printed->alignment = Qt::AlignRight;
    // Column headings use the grid's captions, so the screen and the paper name the columns alike.
    label(report.header, 0, 42, 260, monthTable->field(QStringLiteral("ZARIZENI")).caption(), 8, true);
    label(report.header, 270, 42, 230, monthTable->field(QStringLiteral("UKON")).caption(), 8, true);
    label(report.header, 510, 42, 70, monthTable->field(QStringLiteral("TERMIN")).caption(), 8, true);
    label(report.header, 590, 42, 128, monthTable->field(QStringLiteral("STAV")).caption(), 8, true);
    report.detail.height = 18;
    field(0, 260, "ZARIZENI");
    field(270, 230, "UKON");
    field(510, 70, "TERMIN");
    field(590, 128, "STAV");
    report.footer.height = 30;
    report.footer.borders = Report::TopBorder;
    Report::Element *page = report.footer.add(Report::ElementKind::SystemInfo);
    page->info = Report::SystemInfo::PageNumber;
    page->left = 598;
    page->top = 8;
    page->width = 120;
    page->alignment = Qt::AlignRight;
    // The pages are laid out at once from the rows just built, and the fonts are measured by
    // m_measurer.
    return Report::layoutReport(report, m_listRows.get(), m_measurer);
}

void TfMonthsAhead::paintChart(QPainter &painter, const QRectF &rect, bool inView) const
{
    // In the window the listed month is outlined; not on paper or in files.
    ChartPainting::MonthsPlot(m_plan, rect).paint(painter, inView ? m_selected : -1);
}

void TfMonthsAhead::showFleet()
{
    // The one fleet window is brought to the front if it is open; nothing is recomputed.
    if (::activateWindow(windowKind, 0))
        return;
    if (!dm)
        return;
    // The plan for all shown devices is computed before the window shows, under the progress
    // display and the busy cursor.
    CoreUi::ProgressGuard progress(QStringLiteral("Probíhá výpočet..."));
    BusyCursor busy;
    std::unique_ptr<TfMonthsAhead> window(new TfMonthsAhead());
    // The devices are those the device grid shows, and the note gets that grid's filter text.
    window->fill(ResultWorks::shownDevices(), dm->filterOf(*dm->tZarizeni));
    window->show();
    window->view->setFocus();
    window.release(); // freed when closed
}

void TfMonthsAhead::keyPressEvent(QKeyEvent *event)
{
    // Only while the chart has the focus, so that the arrows keep moving through the grid when it
    // has the focus.
    if (view->hasFocus() && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        // Left steps one month back and Right one month on, and selectMonth clamps at the ends.
        guarded([&] { selectMonth(m_selected + (event->key() == Qt::Key_Left ? -1 : 1)); });
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TfMonthsAhead::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    m_shown = true;
}
