#include "reports/layout.h"

#include "data/formats.h"

#include <QFontMetricsF>
#include <QImage>

#include <cmath>
#include <deque>
#include <functional>

namespace Report {

namespace {

constexpr double epsilon = 1e-6;

QString singleLine(QString text)
{
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QStringList paragraphs(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

QString displayText(const QVariant &value, const Element &element)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (!element.mask.isEmpty()) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok)
            return Formats::maskedNumber(number, element.mask);
    }
    if (element.showAsDate) {
        const QDate date = Formats::storedDate(value);
        if (date.isValid())
            return Formats::dottedDate(date);
    }
    return value.toString();
}

class Layouter
{
public:
    // Lays out on `page` (its size and margins in layout units). Without
    // placing items, only where the pages break is worked out.
    Layouter(const ReportDefinition &report, const Paper &page, const TextMeasurer &measurer,
             const QDateTime &printedAt, bool placeItems = true)
        : m_report(report), m_page(page), m_measurer(measurer), m_printDate(czechLongDate(printedAt.date())),
          m_placeItems(placeItems)
    {
        const double bottom = page.size.height() - page.margins.bottom();
        m_footerTop = report.footer.visible ? bottom - report.footer.height : bottom;
    }

    void bindRows(RowSource *rows)
    {
        m_rows = rows;
        for (const Band *band : {&m_report.header, &m_report.detail, &m_report.summary, &m_report.footer})
            for (const auto &element : band->elements)
                if (element->kind == ElementKind::DataText && !element->source)
                    m_fieldIndex.insert(element.get(), rows ? rows->fieldIndex(element->field) : -1);
    }

    // The row that the next band placed belongs to (the row count for the
    // summary), and the number of the first page laid out, less one.
    void setRow(int row) { m_row = row; }
    void setFirstPage(int index) { m_firstPage = index; }

    // Where each page starts: its first row, and whether the summary is on it.
    struct Start
    {
        int row = 0;
        bool summary = false;
    };
    const std::vector<Start> &starts() const { return m_starts; }

    void startPage()
    {
        m_pages.emplace_back();
        m_starts.push_back({m_row, false});
        m_y = m_page.margins.top();
        const Band &header = m_report.header;
        // A header taller than the page is cut so that one detail row still fits.
        const double room = m_footerTop - m_y - (m_report.detail.visible ? m_report.detail.height : 0);
        if (header.visible && printBand(header))
            m_y += place(header, -1, std::min(header.height, std::max(0.0, room)));
        m_bodyTop = m_y;
    }

    void finishPage()
    {
        const Band &footer = m_report.footer;
        if (footer.visible && printBand(footer)) {
            m_y = m_footerTop;
            place(footer, -1, footer.height);
        }
    }

    // Places a body band (detail or summary) below what is on the page,
    // starting a new page when it does not fit and the page holds more than
    // its header.
    void placeBody(const Band &band, int row)
    {
        if (m_y + band.height > m_footerTop + epsilon && m_y > m_bodyTop + epsilon) {
            finishPage();
            startPage();
        }
        m_y += place(band, row, std::min(band.height, std::max(0.0, m_footerTop - m_y)));
        if (band.kind == BandKind::Summary)
            m_starts.back().summary = true;
    }

    std::vector<Page> takePages()
    {
        for (const auto &[page, item] : m_pageNumbers)
            m_pages[page].items[item].lines = QStringList{QString::number(m_firstPage + int(page) + 1)};
        return std::move(m_pages);
    }

    static bool printBand(const Band &band)
    {
        bool print = true;
        if (band.beforePrint)
            band.beforePrint(print);
        return print;
    }

private:
    // Places the band's borders and elements at the current position and
    // returns the height it takes.
    double place(const Band &band, int row, double height)
    {
        Page &page = m_pages.back();
        const QRectF area(m_page.margins.left(), m_y, m_page.bandWidth(), height);
        if (height <= epsilon)
            return 0;
        if (!m_placeItems)
            return height;
        addBorders(page, band, area, row);
        for (std::size_t i = 0; i < band.elements.size(); ++i)
            placeElement(page, band, *band.elements[i], int(i), area, row);
        return height;
    }

    void addBorders(Page &page, const Band &band, const QRectF &area, int row)
    {
        auto line = [&](QPointF from, QPointF to) {
            PlacedItem item;
            item.kind = PlacedItem::Line;
            item.rect = QRectF(from, to);
            item.color = band.borderColor;
            item.band = band.kind;
            item.row = row;
            page.items.push_back(std::move(item));
        };
        if (band.borders & TopBorder)
            line(area.topLeft(), area.topRight());
        if (band.borders & BottomBorder)
            line(area.bottomLeft(), area.bottomRight());
        if (band.borders & LeftBorder)
            line(area.topLeft(), area.bottomLeft());
        if (band.borders & RightBorder)
            line(area.topRight(), area.bottomRight());
    }

    QString elementText(const Element &element) const
    {
        switch (element.kind) {
        case ElementKind::Label:
        case ElementKind::Memo:
            return element.text;
        case ElementKind::DataText:
            if (element.source) {
                const int index = element.source->fieldIndex(element.field);
                return displayText(element.source->value(index), element);
            }
            return m_rows ? displayText(m_rows->value(m_fieldIndex.value(&element, -1)), element) : QString();
        case ElementKind::SystemInfo:
            return element.info == SystemInfo::PrintDate ? m_printDate : QString();
        }
        return {};
    }

    void placeElement(Page &page, const Band &band, const Element &element, int index, const QRectF &area, int row)
    {
        ElementPrint print;
        print.font = element.font ? *element.font : band.font ? *band.font : m_report.font;
        print.color = element.color ? *element.color : band.color ? *band.color : m_report.color;
        print.text = elementText(element);
        if (element.beforePrint)
            element.beforePrint(print);
        if (!print.visible)
            return;

        const double lineHeight = lineHeightOf(element, print.font);
        const bool multiLine = element.kind == ElementKind::Memo;
        QStringList lines;
        if (multiLine)
            lines =
                element.wordWrap ? wrapText(print.text, element.width, print.font, m_measurer) : paragraphs(print.text);
        else
            lines = QStringList{singleLine(print.text)};

        double width = element.width;
        double height = element.height > 0 ? element.height : lineHeight;
        if (element.autoSize) {
            width = 0;
            for (const QString &line : std::as_const(lines))
                width = std::max(width, m_measurer.width(print.font, line));
            height = lineHeight * double(lines.size());
        }
        const QRectF box(area.left() + element.left, area.top() + element.top, width, height);
        const QRectF shown = box.intersected(area);
        if (shown.isEmpty())
            return;
        if (multiLine) {
            const auto fitting = qsizetype(std::floor((shown.height() + epsilon) / lineHeight));
            if (fitting < lines.size())
                lines = lines.mid(0, std::max<qsizetype>(fitting, 1));
        }

        PlacedItem item;
        item.kind = PlacedItem::Text;
        item.rect = shown;
        item.lines = std::move(lines);
        item.font = print.font;
        item.color = print.color;
        item.alignment = element.alignment;
        item.numberDoesNotFit =
            !multiLine && !element.autoSize && wouldBeCutNumber(element, print.font, item.lines.first(), shown.width());
        item.lineHeight = lineHeight;
        item.band = band.kind;
        item.element = index;
        item.row = row;
        page.items.push_back(std::move(item));
        if (element.kind == ElementKind::SystemInfo && element.info == SystemInfo::PageNumber)
            m_pageNumbers.emplace_back(m_pages.size() - 1, page.items.size() - 1);
    }

    // A number (a masked value, or any right-aligned data: amounts with
    // their unit, dates) wider than its box: the painter would cut it at
    // its front, and a cut number reads as another one.
    bool wouldBeCutNumber(const Element &element, const QFont &font, const QString &text, double width) const
    {
        if (element.kind != ElementKind::DataText || text.isEmpty())
            return false;
        if (!(element.alignment & Qt::AlignRight) && element.mask.isEmpty())
            return false;
        return m_measurer.width(font, text) > width + epsilon;
    }

    // The line height of an element's font, remembered per element: most
    // elements print in the same font on every row.
    double lineHeightOf(const Element &element, const QFont &font)
    {
        auto it = m_lineHeights.find(&element);
        if (it != m_lineHeights.end() && it->first == font)
            return it->second;
        const double height = m_measurer.lineHeight(font);
        m_lineHeights.insert(&element, {font, height});
        return height;
    }

    const ReportDefinition &m_report;
    const Paper m_page;
    const TextMeasurer &m_measurer;
    QHash<const Element *, std::pair<QFont, double>> m_lineHeights;
    const QString m_printDate;
    RowSource *m_rows = nullptr;
    QHash<const Element *, int> m_fieldIndex;
    std::vector<Page> m_pages;
    std::vector<std::pair<std::size_t, std::size_t>> m_pageNumbers;
    double m_y = 0;
    double m_bodyTop = 0;
    double m_footerTop = 0;
    bool m_placeItems = true;
    int m_row = 0;
    int m_firstPage = 0;
    std::vector<Start> m_starts;
};

// Closes the rows when the layout ends, also on an error.
struct RowsCloser
{
    RowSource *rows;
    ~RowsCloser()
    {
        if (rows && rows->isOpen())
            rows->close();
    }
};

} // namespace

struct FontMeasurer::Cache
{
    QImage device;
    mutable QHash<QString, QFontMetricsF> metrics;

    Cache() : device(1, 1, QImage::Format_ARGB32)
    {
        // 96 dots per inch: the metrics come out in report units.
        device.setDotsPerMeterX(3780);
        device.setDotsPerMeterY(3780);
    }
    const QFontMetricsF &of(const QFont &font) const
    {
        const QString key = font.key();
        auto it = metrics.find(key);
        if (it == metrics.end())
            it = metrics.insert(key, QFontMetricsF(font, &device));
        return *it;
    }
};

FontMeasurer::FontMeasurer() : m_cache(std::make_unique<Cache>()) { }
FontMeasurer::~FontMeasurer() = default;

double FontMeasurer::width(const QFont &font, const QString &text) const
{
    // Devices round font sizes to their own pixels, so a text drawn on the
    // screen at some zoom or on a printer comes out a few per cent wider or
    // narrower than at 96 dots per inch. Boxes sized and lines broken by
    // this width keep that room, so no device cuts off a text's last letter.
    const double advance = m_cache->of(font).horizontalAdvance(text);
    return advance > 0 ? advance * 1.05 + 1 : 0;
}

double FontMeasurer::lineHeight(const QFont &font) const
{
    return m_cache->of(font).height();
}

QString czechLongDate(const QDate &date)
{
    if (!date.isValid())
        return {};
    static const char *const days[] = {"pondělí", "úterý", "středa", "čtvrtek", "pátek", "sobota", "neděle"};
    static const char *const months[] = {"ledna",    "února", "března", "dubna", "května",    "června",
                                         "července", "srpna", "září",   "října", "listopadu", "prosince"};
    return QStringLiteral("%1 %2. %3 %4")
        .arg(QString::fromUtf8(days[date.dayOfWeek() - 1]))
        .arg(date.day())
        .arg(QString::fromUtf8(months[date.month() - 1]))
        .arg(date.year());
}

namespace {

// The length of the longest start of `word` from `from` that fits (1 when
// not even one character fits; all that is left when all of it fits).
// A start grows no narrower as it gets longer, so the length is found by
// doubling until a start does not fit and halving the gap between the two:
// every probe is at most twice the length of a line, however long the word.
qsizetype fittingLength(const QString &word, qsizetype from, const std::function<bool(const QString &)> &fits)
{
    const qsizetype left = word.size() - from;
    qsizetype fitting = 1; // fits, or is taken anyway
    qsizetype tooLong = left + 1; // the shortest length known not to fit
    for (qsizetype probe = 2; probe <= left; probe *= 2) {
        if (!fits(word.mid(from, probe))) {
            tooLong = probe;
            break;
        }
        fitting = probe;
    }
    while (tooLong - fitting > 1) {
        const qsizetype middle = fitting + (tooLong - fitting) / 2;
        if (fits(word.mid(from, middle)))
            fitting = middle;
        else
            tooLong = middle;
    }
    return fitting;
}

} // namespace

QStringList wrapText(const QString &text, double width, const QFont &font, const TextMeasurer &measurer)
{
    QStringList lines;
    const std::function<bool(const QString &)> fits = [&](const QString &candidate) {
        return measurer.width(font, candidate) <= width + epsilon;
    };
    for (const QString &paragraph : paragraphs(text)) {
        QString current;
        const QStringList words = paragraph.split(QLatin1Char(' '));
        for (const QString &word : words) {
            const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
            if (fits(candidate) || (current.isEmpty() && word.isEmpty())) {
                current = candidate;
                continue;
            }
            if (!current.isEmpty())
                lines << current;
            // A word wider than the line is broken where it must be.
            qsizetype from = 0;
            while (word.size() - from > 1) {
                qsizetype keep = fittingLength(word, from, fits);
                if (keep == word.size() - from)
                    break;
                // Never split a surrogate pair (emoji and other characters outside the basic plane).
                if (keep > 1 && word.at(from + keep - 1).isHighSurrogate())
                    --keep;
                lines << word.mid(from, keep);
                from += keep;
            }
            current = word.mid(from);
        }
        lines << current;
    }
    return lines;
}

namespace {

// The pass over the rows that layoutReport and paginateReport share; returns
// the number of rows.
int layOutRows(Layouter &layouter, const ReportDefinition &report, RowSource *rows)
{
    RowsCloser closer{rows};
    if (rows)
        rows->open();
    layouter.bindRows(rows);
    layouter.startPage();
    int row = 0;
    if (rows) {
        while (rows->next()) {
            layouter.setRow(row);
            if (report.detail.visible && Layouter::printBand(report.detail))
                layouter.placeBody(report.detail, row);
            ++row;
        }
    }
    layouter.setRow(row);
    // Also after no rows at all: a summary of nothing still shows its labels.
    if (report.summary.visible && Layouter::printBand(report.summary))
        layouter.placeBody(report.summary, -1);
    layouter.finishPage();
    return row;
}

} // namespace

namespace {

// The page a report's own paper is laid out on: the paper itself.
Paper ownPaper(const ReportDefinition &report)
{
    return Paper{report.pageSize, report.margins};
}

// Lays the report out on the page, whole.
PreparedReport layOutWhole(const ReportDefinition &report, RowSource *rows, const TextMeasurer &measurer,
                           const Paper &page, const QDateTime &printedAt)
{
    PreparedReport prepared;
    prepared.title = report.title;
    prepared.pageSize = page.size;
    Layouter layouter(report, page, measurer, printedAt);
    prepared.rowCount = layOutRows(layouter, report, rows);
    prepared.pages = layouter.takePages();
    return prepared;
}

PreparedReport layOutOnDemand(const ReportDefinition &report, RowSource *rows, const TextMeasurer &measurer,
                              const Paper &page, const QDateTime &printedAt);

// Lets the prepared report be laid out again for another paper.
void offerOtherPapers(PreparedReport &prepared, const ReportDefinition &report, RowSource *rows,
                      const TextMeasurer &measurer, bool onDemand, const QDateTime &printedAt)
{
    prepared.onPaper = [&report, rows, &measurer, onDemand, printedAt](const Paper &paper) {
        return layoutReportOnPaper(report, rows, measurer, paper, onDemand, printedAt);
    };
}

} // namespace

PreparedReport layoutReport(const ReportDefinition &report, RowSource *rows, const TextMeasurer &measurer,
                            const QDateTime &printedAt)
{
    PreparedReport prepared = layOutWhole(report, rows, measurer, ownPaper(report), printedAt);
    prepared.paper = ownPaper(report);
    offerOtherPapers(prepared, report, rows, measurer, false, printedAt);
    return prepared;
}

// Pages laid out when they are asked for. Each page is laid out as the whole
// report's pass would lay it out: the rows are where that pass had them when
// it placed each band, so every band sees the row (and its events run) as
// there.
class PagesOnDemand
{
public:
    struct Span
    {
        int first = 0; // the rows from first up to end belong to the page
        int end = 0;
        bool summary = false;
    };
    PagesOnDemand(const ReportDefinition &report, const Paper &page, RowSource *rows, const TextMeasurer &measurer,
                  const QDateTime &printedAt, std::vector<Span> spans, int rowCount)
        : m_report(report), m_page(page), m_rows(rows), m_measurer(measurer), m_printedAt(printedAt),
          m_spans(std::move(spans)), m_rowCount(rowCount)
    { }
    int pageCount() const { return int(m_spans.size()); }
    const Page &page(int index)
    {
        for (const auto &[number, page] : m_kept)
            if (number == index)
                return page;
        if (m_kept.size() >= keptPages)
            m_kept.pop_front();
        m_kept.emplace_back(index, layOut(index));
        return m_kept.back().second;
    }

private:
    static constexpr std::size_t keptPages = 16;

    Page layOut(int index)
    {
        const Span &span = m_spans[std::size_t(index)];
        const Band &detail = m_report.detail;
        Layouter layouter(m_report, m_page, m_measurer, m_printedAt);
        layouter.setFirstPage(index);
        RowsCloser closer{m_rows};
        if (m_rows && !m_rows->isOpen())
            m_rows->open();
        layouter.bindRows(m_rows);
        auto moveTo = [this](int row) {
            if (m_rows)
                m_rows->moveTo(row);
        };
        // The band that opens a page other than the first was asked whether
        // it prints before the page began.
        auto opening = [&](const Span &page) {
            if (page.first < page.end) {
                moveTo(page.first);
                layouter.setRow(page.first);
                if (detail.visible)
                    Layouter::printBand(detail);
            } else {
                moveTo(m_rowCount);
                layouter.setRow(m_rowCount);
                Layouter::printBand(m_report.summary);
            }
        };
        if (index > 0)
            opening(span);
        layouter.startPage();
        for (int row = span.first; row < span.end; ++row) {
            if (row == span.first && index == 0)
                moveTo(row);
            else if (row > span.first && m_rows)
                m_rows->next();
            layouter.setRow(row);
            if (detail.visible && (row == span.first && index > 0 ? true : Layouter::printBand(detail)))
                layouter.placeBody(detail, row);
        }
        if (span.summary) {
            if (span.first < span.end || index == 0) {
                moveTo(m_rowCount);
                layouter.setRow(m_rowCount);
                Layouter::printBand(m_report.summary);
            }
            layouter.placeBody(m_report.summary, -1);
        }
        // The footer comes when the next page's band does not fit any more,
        // or after the last row.
        if (index + 1 < pageCount()) {
            opening(m_spans[std::size_t(index) + 1]);
        } else {
            moveTo(m_rowCount);
            layouter.setRow(m_rowCount);
        }
        layouter.finishPage();
        std::vector<Page> pages = layouter.takePages();
        return pages.empty() ? Page() : std::move(pages.front());
    }

    const ReportDefinition &m_report;
    const Paper m_page;
    RowSource *m_rows;
    const TextMeasurer &m_measurer;
    const QDateTime m_printedAt;
    const std::vector<Span> m_spans;
    const int m_rowCount;
    std::deque<std::pair<int, Page>> m_kept;
};

namespace {

PreparedReport layOutOnDemand(const ReportDefinition &report, RowSource *rows, const TextMeasurer &measurer,
                              const Paper &page, const QDateTime &printedAt)
{
    PreparedReport prepared;
    prepared.title = report.title;
    prepared.pageSize = page.size;
    Layouter layouter(report, page, measurer, printedAt, false);
    prepared.rowCount = layOutRows(layouter, report, rows);
    const std::vector<Layouter::Start> &starts = layouter.starts();
    std::vector<PagesOnDemand::Span> spans;
    spans.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
        spans.push_back({i == 0 ? 0 : starts[i].row, i + 1 < starts.size() ? starts[i + 1].row : prepared.rowCount,
                         starts[i].summary});
    prepared.onDemand =
        std::make_shared<PagesOnDemand>(report, page, rows, measurer, printedAt, std::move(spans), prepared.rowCount);
    return prepared;
}

} // namespace

PreparedReport paginateReport(const ReportDefinition &report, RowSource *rows, const TextMeasurer &measurer,
                              const QDateTime &printedAt)
{
    PreparedReport prepared = layOutOnDemand(report, rows, measurer, ownPaper(report), printedAt);
    prepared.paper = ownPaper(report);
    offerOtherPapers(prepared, report, rows, measurer, true, printedAt);
    return prepared;
}

PreparedReport layoutReportOnPaper(const ReportDefinition &report, RowSource *rows, const TextMeasurer &measurer,
                                   const Paper &paper, bool onDemand, const QDateTime &printedAt)
{
    // The bands keep at least their own width: a narrower paper gets a page
    // enlarged to that width, drawn smaller.
    const double ownWidth = report.bandWidth();
    const double width = paper.bandWidth();
    const double enlarge = width > 0 && width < ownWidth ? ownWidth / width : 1.0;
    const Paper page{paper.size * enlarge, paper.margins * enlarge};
    PreparedReport prepared = onDemand ? layOutOnDemand(report, rows, measurer, page, printedAt)
                                       : layOutWhole(report, rows, measurer, page, printedAt);
    prepared.paper = paper;
    prepared.scale = 1.0 / enlarge;
    offerOtherPapers(prepared, report, rows, measurer, onDemand, printedAt);
    return prepared;
}

int PreparedReport::pageCount() const
{
    return onDemand ? onDemand->pageCount() : int(pages.size());
}

const Page &PreparedReport::page(int index) const
{
    return onDemand ? onDemand->page(index) : pages[std::size_t(index)];
}

} // namespace Report
