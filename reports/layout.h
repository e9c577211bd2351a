#pragma once

// The layout pass: a report definition and its rows become pages of placed
// items, each with its final rectangle, text lines and font.

#include "data/formats.h"
#include "reports/reportmodel.h"

#include <QDateTime>
#include <QHash>
#include <QMarginsF>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>

class QPainter;

namespace Report {

// Measures text in report units.
class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;
    virtual double width(const QFont &font, const QString &text) const = 0;
    // The height of one line (the height of the letter "A" with its leading).
    virtual double lineHeight(const QFont &font) const = 0;
};

// The fonts' real metrics at 96 dots per inch; widths with the room that
// other resolutions need (see width()).
class FontMeasurer : public TextMeasurer
{
public:
    FontMeasurer();
    ~FontMeasurer() override;
    double width(const QFont &font, const QString &text) const override;
    double lineHeight(const QFont &font) const override;

private:
    struct Cache;
    std::unique_ptr<Cache> m_cache;
};

// Every character as wide as every other, whatever the font (for tests).
class FixedMeasurer : public TextMeasurer
{
public:
    explicit FixedMeasurer(double charWidth = 6, double lineHeight = 12)
        : m_charWidth(charWidth), m_lineHeight(lineHeight)
    { }
    double width(const QFont &, const QString &text) const override { return m_charWidth * double(text.size()); }
    double lineHeight(const QFont &) const override { return m_lineHeight; }

private:
    double m_charWidth;
    double m_lineHeight;
};

struct PlacedItem
{
    // Picture: drawn by `draw` into `rect` (a chart), in report units.
    enum Kind { Text, Line, Picture };
    Kind kind = Text;
    // Text: the box on the page, already clipped to its band. Line: from
    // the top-left to the bottom-right corner.
    QRectF rect;
    // The lines that fit in the box, top to bottom.
    QStringList lines;
    QFont font;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft;
    // A number (or other right-aligned data) wider than its box: the lines
    // keep it whole, the page shows "###" instead, as spreadsheets do, and
    // never a number cut at its front.
    bool numberDoesNotFit = false;
    double lineHeight = 0;
    // Where the item comes from: the band, the element's position in it,
    // and the row (from 0; -1 outside the detail band).
    BandKind band = BandKind::Header;
    int element = -1;
    int row = -1;

    std::function<void(QPainter &painter, const QRectF &rect)> draw;

    QString text() const { return lines.join(QLatin1Char('\n')); }
};

struct Page
{
    std::vector<PlacedItem> items;
};

class PagesOnDemand;
struct PreparedReport;

// The paper a report is printed on: its size and margins in report units.
struct Paper
{
    QSizeF size{a4Width, a4Height};
    QMarginsF margins;
    double bandWidth() const { return size.width() - margins.left() - margins.right(); }
};

struct PreparedReport
{
    QString title;
    // The page the report is laid out on, in layout units.
    QSizeF pageSize{a4Width, a4Height};
    // The paper it is printed on, in report units: the page times `scale`
    // (below 1 when the pages were laid out larger to fit the paper).
    Paper paper;
    double scale = 1;
    // The pages, when they were laid out whole; empty when they are laid
    // out one by one as they are asked for (see paginateReport).
    std::vector<Page> pages;
    // Detail rows laid out.
    int rowCount = 0;
    std::shared_ptr<PagesOnDemand> onDemand;

    int pageCount() const;
    // One page (from 0). A page laid out on demand stays valid until a few
    // other pages have been asked for.
    const Page &page(int index) const;
    bool isLandscape() const { return pageSize.width() > pageSize.height(); }

    // The same report laid out again for another paper, as a print on the
    // paper chosen in the page set-up needs it; empty when it cannot be.
    // It reads the report definition, its rows and the measurer that laid
    // this one out, so those must still live when it is called.
    std::function<PreparedReport(const Paper &paper)> onPaper;
};

// The full Czech date as the date of printing shows it: "středa 16. prosince 2026".
QString czechLongDate(const QDate &date);

// Breaks a text into lines no wider than `width`: at line breaks, then
// between words, and inside a word longer than the width.
QStringList wrapText(const QString &text, double width, const QFont &font, const TextMeasurer &measurer);

// Lays the report out: the header at the top of every page, the footer at
// the bottom of every page (its height is always kept free), the detail
// band once per row (a row that does not fit starts a new page), and the
// summary after the last row (below the header when there are no rows).
// An empty row source still gives one page. The rows are opened before and closed after, also after an error.
PreparedReport layoutReport(const ReportDefinition &report, RowSource *rows, const TextMeasurer &measurer,
                            const QDateTime &printedAt = Formats::now());

// The same pages as layoutReport gives, but only their breaks are worked out
// now (which rows each page holds): a page is laid out when it is asked for,
// from its rows, and only the last few are kept. The report definition, the
// rows and the measurer must outlive the result, and the rows must stay as
// they are; rows that can go to a row directly (RowSource::movesDirectly)
// make every page cost only its own rows.
PreparedReport paginateReport(const ReportDefinition &report, RowSource *rows, const TextMeasurer &measurer,
                              const QDateTime &printedAt = Formats::now());

// The report laid out on another paper: the bands as wide as the paper
// between its margins, the pages as long. A paper narrower between its
// margins than the report's own page is laid out on a page that much larger
// and printed smaller (PreparedReport::scale), so that no column is cut off.
// Pages on demand as paginateReport gives them, else whole.
PreparedReport layoutReportOnPaper(const ReportDefinition &report, RowSource *rows, const TextMeasurer &measurer,
                                   const Paper &paper, bool onDemand, const QDateTime &printedAt = Formats::now());

} // namespace Report
