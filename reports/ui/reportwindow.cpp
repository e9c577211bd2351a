/*
 * A report window that holds one report definition with its header, detail, summary and footer
 * bands, plus the row source and a laid-out result. The list routines add elements to the bands
 * through the add helpers, bind the data with setReportTitle and then call prepare. prepare lays
 * the report out into `m_prepared`, which the central preview displays directly. The window
 * registers with the output-window registry on creation and deregisters on destruction.
 */
#include "reports/ui/reportwindow.h"

#include "exchange/ui/reportexport.h"

#include "data/datamodule.h"
#include "platform/application.h"
#include "platform/outputwindow.h"
#include "platform/windowgeometry.h"
#include "platform/windowregistry.h"
#include "reports/ui/previewtoolbar.h"
#include "reports/ui/reportpreview.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>

// The band references and `ds` point into members declared before them, so they are valid from
// construction onward.
TrRepo::TrRepo(int kind, int number, QWidget *parent)
    : QMainWindow(parent), bandHeader(RLReport.header), bandDetail(RLReport.detail), bandSum(RLReport.summary),
      bandFooter(RLReport.footer), ds(&query)
{
    setObjectName(QStringLiteral("rRepo"));
    OutputWindow::setUp(this, kind, number, helpTopic);
    setMinimumSize(800, 600);
    // loadSize at the end of FormCreate may override this default size.
    resize(1063, 800);
    FormCreate();
}

TrRepo::~TrRepo()
{
    FormDestroy();
}

void TrRepo::FormCreate()
{
    windowItem = OutputWindow::addWindowItem(this);

    tool = addToolBar(QStringLiteral("tool"));
    tool->setObjectName(QStringLiteral("tool"));
    tool->setMovable(false);
    repoPreview = new TReportPreview(this);
    repoPreview->setObjectName(QStringLiteral("repoPreview"));
    setCentralWidget(repoPreview);
    popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("popup"));
    // The toolbar commands act on `m_prepared` and the preview, so both must exist first.
    buildPreviewToolbar(tool, popup, &m_prepared, repoPreview);
    repoPreview->setPopupMenu(popup);
    ReportExport::addExportCommand(*this, *popup, RLReport, m_prepared, dateRange);
    // The preview keeps this pointer; a later relayout replaces the contents in place, and
    // reportChanged then refreshes the view.
    repoPreview->setReport(&m_prepared);

    status = statusBar();
    status->setObjectName(QStringLiteral("status"));
    statusPages = new QLabel(status);
    statusPages->setObjectName(QStringLiteral("statusPages"));
    statusPages->setFixedWidth(128);
    status->addWidget(statusPages);
    connect(repoPreview, &TReportPreview::currentPageChanged, statusPages,
            [this] { statusPages->setText(repoPreview->pageText()); });

    // The report: A4 portrait, Arial 11 pixels; date of printing in the
    // header, page number in the footer.
    query.setDatabase(dm ? dm->db : QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
    // The false argument in the line above looks up the default connection without opening it.
    q = QSqlQuery(dm ? dm->db : QSqlDatabase());
    bandHeader.height = 87;
    bandHeader.borders = Report::BottomBorder;
    RLSystemInfo1 = bandHeader.add(Report::ElementKind::SystemInfo);
    RLSystemInfo1->info = Report::SystemInfo::PrintDate;
    // Right-aligned in the box from 456 to 704, so the date ends at its right edge.
    RLSystemInfo1->left = 456;
    RLSystemInfo1->top = 11;
    RLSystemInfo1->width = 248;
    RLSystemInfo1->alignment = Qt::AlignRight;
    bandDetail.height = 14;
    bandSum.height = 48;
    bandSum.borders = Report::AllBorders;
    // Hidden until a list routine that needs sums turns it on.
    bandSum.visible = false;
    bandFooter.height = 24;
    bandFooter.borders = Report::TopBorder;
    pageNo = bandFooter.add(Report::ElementKind::SystemInfo);
    pageNo->info = Report::SystemInfo::PageNumber;
    pageNo->left = 617;
    pageNo->top = 4;
    pageNo->width = 72;

    // Runs last, after the toolbar, menus and status bar have been built.
    OutputWindow::loadSize(this);
}

void TrRepo::FormShow()
{
    repoPreview->zoomToWidth();
}

void TrRepo::FormDestroy()
{
    // `m_shown` tells the registry whether the window was ever displayed.
    OutputWindow::windowDestroyed(this, m_shown);
}

void TrRepo::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    m_shown = true;
    FormShow();
}

void TrRepo::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Re-fits the page on every window resize, replacing any zoom set by hand.
    repoPreview->zoomToWidth();
}

void TrRepo::setCaption(const QString &caption)
{
    setWindowTitle(caption);
    windowItem->setText(caption);
}

Report::Element *TrRepo::addLabel(Report::Band &band, double left, double top, double fontSize, const QString &caption)
{
    Report::Element *label = band.add(Report::ElementKind::Label);
    label->left = left;
    label->top = top;
    // Copies the report's font, so only this label gets the new point size.
    QFont font = RLReport.font;
    font.setPointSizeF(fontSize);
    label->font = font;
    label->text = caption;
    label->autoSize = true;
    return label;
}

Report::Element *TrRepo::addDBText(Report::Band &band, double left, double top, double width, const QString &field,
                                   Report::RowSource *source)
{
    Report::Element *text = band.add(Report::ElementKind::DataText);
    text->left = left;
    text->top = top;
    text->width = width;
    text->field = field;
    text->source = source;
    return text;
}

int TrRepo::memoLineCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Example: "a\r\nb" becomes "a\nb", which is 2 lines; "a\n" is 1 line, because a trailing
    // break adds no line.
    int lines = int(normal.count(QLatin1Char('\n'))) + 1;
    if (normal.endsWith(QLatin1Char('\n')))
        --lines;
    return lines;
}

Report::Element *TrRepo::addMemo(Report::Band &band, double left, double top, double width, double maxHeight,
                                 const QString &text)
{
    Report::Element *memo = band.add(Report::ElementKind::Memo);
    memo->left = left;
    memo->top = top;
    memo->width = width;
    memo->font = Report::namedFont(QStringLiteral("Lucida Console"), 8);
    memo->color = QColor(128, 128, 128);
    memo->wordWrap = true;
    memo->text = text;
    const double lineHeight = m_measurer.lineHeight(*memo->font);
    // One spare line of height; for example, 3 lines of height 10 give 40, capped at `maxHeight`.
    memo->height = std::min(maxHeight, lineHeight * (memoLineCount(text) + 1));
    return memo;
}

void TrRepo::setReportTitle(Report::ReportDefinition &report, const QString &text)
{
    report.title = text;
    report.dataSource = ds;
}

void TrRepo::prepare()
{
    BusyCursor busy;
    // Replaces the previous layout; the preview still points at this same member.
    m_prepared = Report::layoutReport(RLReport, RLReport.dataSource, m_measurer);
    // Resets the preview to page 1 and its scroll ranges to the new page count.
    repoPreview->reportChanged();
    statusPages->setText(repoPreview->pageText());
}

void TrRepo::prepareAndShow()
{
    // If prepare throws, the window is not shown, and showEvent's zoom-to-width sees the laid-out
    // report.
    prepare();
    show();
}
