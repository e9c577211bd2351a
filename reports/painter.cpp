/*
 * Draws laid-out report pages with a QPainter whose coordinates are report units, at 96 per inch.
 * paintPage goes through a page's placed items: pictures are drawn by their own callback, lines
 * with a pen one unit wide, and text one line per slot of the item's line height, clipped to the
 * item's rectangle. printReport sets a paged device to the report's paper and orientation, scales
 * the painter from units to device dots and paints each page, starting a new device page between
 * pages. renderPage paints one page into a white image the same way.
 */
#include "reports/painter.h"

#include "data/apperror.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

namespace Report {

namespace {

const QString printFailed = QStringLiteral("Tisk se nezdařil!");

// A font whose points come out at their size on the page when the painter
// draws in report units on a device of another resolution.
QFont deviceFont(const QFont &font, int deviceDpi)
{
    // Pixel-sized fonts have no positive point size, and a resolution of 0 or less gives no
    // factor, so in both cases the font is used unchanged.
    if (font.pointSizeF() <= 0 || deviceDpi <= 0)
        return font;
    QFont scaled(font);
    // The painter already multiplies by dpi/96, so the points shrink by 96/dpi: 10 pt at 1200 dpi
    // becomes 0.8 pt, and that comes out at 10/72 inch on the paper.
    scaled.setPointSizeF(font.pointSizeF() * unitsPerInch / double(deviceDpi));
    return scaled;
}

QPageLayout pageLayoutOf(const PreparedReport &report)
{
    // The page size is always given in portrait, with orientation passed separately. For example,
    // A4 at scale 1 (794×1123 units) becomes 595.5×842.25 points, which FuzzyMatch lets QPageSize
    // snap to A4.
    const QSizeF size = report.pageSize * report.scale;
    const QSizeF portraitPoints(std::min(size.width(), size.height()) * 72.0 / unitsPerInch,
                                std::max(size.width(), size.height()) * 72.0 / unitsPerInch);
    const QPageSize pageSize(portraitPoints, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(pageSize, report.isLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

} // namespace

void paintPage(QPainter &painter, const Page &page)
{
    // Without a device the resolution is taken as 96, which leaves fonts unscaled.
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : int(unitsPerInch);
    // Saved and restored around the page so that the pen, font and hints set here do not reach the
    // caller.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    // lastFont skips setFont for runs of items in the same font; fontSet makes the first text item
    // always set its font, even if it equals a default QFont.
    QFont lastFont;
    bool fontSet = false;
    for (const PlacedItem &item : page.items) {
        if (item.kind == PlacedItem::Picture) {
            if (item.draw) {
                // A picture callback runs between save and restore, so whatever it changes on the
                // painter (font included) does not affect later items or the font cache.
                painter.save();
                item.draw(painter, item.rect);
                painter.restore();
            }
            continue;
        }
        if (item.kind == PlacedItem::Line) {
            painter.setPen(QPen(item.color, 1.0));
            // The line runs corner to corner of the item's rectangle, so a rectangle of zero
            // height gives a horizontal rule.
            painter.drawLine(item.rect.topLeft(), item.rect.bottomRight());
            continue;
        }
        if (!fontSet || item.font != lastFont) {
            painter.setFont(deviceFont(item.font, dpi));
            lastFont = item.font;
            fontSet = true;
        }
        painter.setPen(item.color);
        // Only the horizontal alignment is kept: the layout has already broken the text into
        // lines, so each line is drawn top-aligned on a single line.
        const int flags = int(item.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextSingleLine;
        if (item.lines.size() == 1) {
            painter.drawText(item.rect, flags, item.numberDoesNotFit ? QStringLiteral("###") : item.lines.first());
            continue;
        }
        for (qsizetype i = 0; i < item.lines.size(); ++i) {
            // Line i starts i line heights below the top; with a line height of 14, the third line
            // (i = 2) starts 28 units down. A line partly below the item is cut, and one wholly
            // below is skipped.
            const QRectF line(item.rect.left(), item.rect.top() + double(i) * item.lineHeight, item.rect.width(),
                              item.lineHeight);
            const QRectF shown = line.intersected(item.rect);
            if (!shown.isEmpty())
                painter.drawText(shown, flags, item.lines[i]);
        }
    }
    painter.restore();
}

void printReport(QPagedPaintDevice &device, const PreparedReport &report)
{
    // Size and orientation first: a printer that cannot print up to the
    // paper's edge refuses margins of 0, and then keeps its own (the pages
    // are drawn from the paper's corner either way).
    const QPageLayout layout = pageLayoutOf(report);
    device.setPageSize(layout.pageSize());
    device.setPageOrientation(layout.orientation());
    device.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&device))
        throw AppError(printFailed);
    // From units to device dots, for example 1200/96 = 12.5 at scale 1.
    painter.scale(report.scale * device.logicalDpiX() / unitsPerInch,
                  report.scale * device.logicalDpiY() / unitsPerInch);
    for (int i = 0; i < report.pageCount(); ++i) {
        // The painter is ended before throwing, so the device is not left with a painter still
        // active on it.
        if (i > 0 && !device.newPage()) {
            painter.end();
            throw AppError(printFailed);
        }
        paintPage(painter, report.page(i));
    }
    if (!painter.end())
        throw AppError(printFailed);
}

QImage renderPage(const PreparedReport &report, int page, double dotsPerInch)
{
    const double scale = dotsPerInch / unitsPerInch;
    // For example, A4 at 192 dpi gives a scale of 2 and an image of 1588×2246.
    QImage image((report.pageSize * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // There are 0.0254 metres in an inch, so 96 dpi gives 3780 dots per metre.
    const int dotsPerMeter = qRound(dotsPerInch / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    // A page number out of range gives the blank white page.
    if (page < 0 || page >= report.pageCount())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    paintPage(painter, report.page(page));
    return image;
}

} // namespace Report
