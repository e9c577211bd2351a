/*
 * A scrolling preview that stacks a laid-out report's pages vertically, each separated by a fixed
 * gap and centred horizontally. Zoom, the logical DPI and the report's units per inch combine into
 * one scale factor. That factor gives the on-screen page size, which in turn sets the scroll
 * ranges, the page rectangles and which pages are painted. The current page follows the vertical
 * scroll bar. While the code moves the bar itself, `m_scrolling` is set so that scrolling does not
 * recompute the current page.
 */
#include "reports/ui/reportpreview.h"

#include "reports/painter.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <cmath>

namespace {
// Grey space around and between the pages, in screen pixels.
constexpr double gap = 10;
} // namespace

TReportPreview::TReportPreview(QWidget *parent) : QAbstractScrollArea(parent)
{
    // The bar is always shown so that fullWidthZoom can always subtract its width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

void TReportPreview::setReport(const Report::PreparedReport *report)
{
    m_report = report;
    reportChanged();
}

void TReportPreview::reportChanged()
{
    // Unlike setCurrent, this emits unconditionally, so listeners refresh even when the page
    // number stays the same.
    m_currentPage = pageCount() > 0 ? 1 : 0;
    updateScrollBars();
    scrollToPage(m_currentPage);
    viewport()->update();
    emit currentPageChanged(m_currentPage);
}

int TReportPreview::pageCount() const
{
    return m_report ? m_report->pageCount() : 0;
}

QString TReportPreview::pageText() const
{
    if (pageCount() == 0)
        return {};
    return QStringLiteral("Strana %1 z %2").arg(m_currentPage).arg(pageCount());
}

void TReportPreview::setCurrentPage(int page)
{
    if (page < 1 || page > pageCount())
        return;
    scrollToPage(page);
    setCurrent(page);
}

void TReportPreview::setCurrent(int page)
{
    if (page == m_currentPage)
        return;
    m_currentPage = page;
    emit currentPageChanged(page);
}

bool TReportPreview::setZoom(double percent)
{
    // The negated test also rejects NaN, which a plain `percent < minimumZoom` would let through.
    if (!(percent >= minimumZoom))
        return false;
    m_zoom = percent;
    updateScrollBars();
    scrollToPage(m_currentPage);
    viewport()->update();
    return true;
}

double TReportPreview::scale() const
{
    // Screen pixels per report unit; at zoom 200 a page is twice as many pixels as at 100.
    return m_zoom / 100.0 * logicalDpiX() / Report::unitsPerInch;
}

QSizeF TReportPreview::pageSizeOnScreen() const
{
    const QSizeF size = m_report ? m_report->pageSize : QSizeF(Report::a4Width, Report::a4Height);
    return size * scale();
}

double TReportPreview::fullWidthZoom() const
{
    // Computed from the preview's own width, so that it holds also before
    // the viewport has followed a resize; the vertical scroll bar is always there.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    // Example: a width of 800 with a frame of 1 and a 16-pixel bar leaves 800 − 2 − 16 − 20 = 762
    // pixels for the page; the minimum of 1 keeps the zoom positive.
    const double available = std::max(1.0, double(width() - 2 * frameWidth() - scrollBar) - 2 * gap);
    const double pageWidth = m_report ? m_report->pageSize.width() : Report::a4Width;
    return available / (pageWidth * logicalDpiX() / Report::unitsPerInch) * 100.0;
}

void TReportPreview::zoomToWidth()
{
    setZoom(std::max(minimumZoom, fullWidthZoom()));
}

QRectF TReportPreview::pageRect(int pageIndex) const
{
    const QSizeF size = pageSizeOnScreen();
    // When the viewport is narrower than the page, the page starts at the gap and the horizontal
    // bar scrolls it.
    const double left = std::max(gap, (viewport()->width() - size.width()) / 2);
    // Example: with pages 1000 pixels high, page index 2 starts at 10 + 2 × 1010 = 2030.
    return QRectF(left, gap + pageIndex * (size.height() + gap), size.width(), size.height());
}

void TReportPreview::updateScrollBars()
{
    const QSizeF size = pageSizeOnScreen();
    // With no pages, one empty A4 slot still sizes the content.
    const int pages = std::max(pageCount(), 1);
    const double contentHeight = gap + pages * (size.height() + gap);
    const double contentWidth = size.width() + 2 * gap;
    const QSize view = viewport()->size();
    // setRange may clamp the value and call scrollContentsBy, which must not change the current
    // page.
    m_scrolling = true;
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentHeight)) - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentWidth)) - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    m_scrolling = false;
}

void TReportPreview::scrollToPage(int page)
{
    if (page < 1)
        return;
    m_scrolling = true;
    // Puts the page's top one gap below the view's top; the bar clamps this for the last pages.
    verticalScrollBar()->setValue(int(pageRect(page - 1).top() - gap));
    m_scrolling = false;
    viewport()->update();
}

void TReportPreview::scrollContentsBy(int, int)
{
    viewport()->update();
    if (m_scrolling || pageCount() == 0)
        return;
    // The user scrolled: the current page is the one at the top of the view,
    // or the last one when the view is scrolled to the end.
    const QScrollBar *bar = verticalScrollBar();
    // A short final page can never reach the top of the view, so reaching the bottom counts as the
    // last page.
    if (bar->value() >= bar->maximum() && bar->maximum() > 0) {
        setCurrent(pageCount());
        return;
    }
    const double step = pageSizeOnScreen().height() + gap;
    // Example: with a step of 1010, a bar value of 1000 gives (1000 + 10) / 1010 = 1, which is
    // page 2.
    const int index = int((bar->value() + gap) / step);
    setCurrent(std::clamp(index + 1, 1, pageCount()));
}

void TReportPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    if (!m_report)
        return;
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QRectF visible = QRectF(viewport()->rect()).translated(-offset);
    const double step = pageSizeOnScreen().height() + gap;
    // Skips the pages above the view; the loop then stops at the first page below it.
    const int first = std::max(0, int((visible.top() - gap) / step));
    const double factor = scale();
    for (int i = first; i < pageCount(); ++i) {
        QRectF rect = pageRect(i);
        if (rect.top() > visible.bottom())
            break;
        rect.translate(offset);
        // A translucent shadow offset by 3 pixels, drawn before the white page covers all but its
        // edge.
        painter.fillRect(rect.translated(3, 3), QColor(0, 0, 0, 90));
        painter.fillRect(rect, Qt::white);
        painter.save();
        painter.setClipRect(rect);
        painter.translate(rect.topLeft());
        // From here on, paintPage draws in report units inside the clipped page.
        painter.scale(factor, factor);
        Report::paintPage(painter, m_report->page(i));
        painter.restore();
    }
}

void TReportPreview::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The scroll ranges depend on the viewport size.
    updateScrollBars();
}

void TReportPreview::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_popup)
        m_popup->exec(event->globalPos());
}

void TReportPreview::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Home:
        setCurrentPage(1);
        return;
    case Qt::Key_End:
        // With no pages this asks for page 0, which setCurrentPage ignores.
        setCurrentPage(pageCount());
        return;
    default:
        // Other keys, such as the arrows and Page Up/Down, scroll through the base class.
        QAbstractScrollArea::keyPressEvent(event);
    }
}
