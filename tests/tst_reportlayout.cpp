// The band-report layer: how a report and its rows are laid out into pages
// (page breaks, band heights, memos, masks, footers, summary, page numbers),
// and how the pages come out on an image and in a PDF file.

#include "data/apperror.h"
#include "reports/layout.h"
#include "reports/painter.h"
#include "reports/sqlrowsource.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QFontInfo>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace Report;

namespace {

// A fixed print time passed to every layout, so page numbers, dates and item lists are the same on
// every run.
const QDateTime printedAt(QDate(2026, 12, 16), QTime(10, 0));

// A report with round numbers: margins 40, header 50, detail 14, footer 24.
// Page body from 90 to 1059 holds 69 detail rows.
struct Fixture
{
    ReportDefinition report;
    // Header and summary labels use autoSize, so their width comes from the measurer. The
    // page-number element sits at left 600 of the footer band.
    Fixture()
    {
        report.margins = QMarginsF(40, 40, 40, 40);
        report.header.height = 50;
        Element *title = report.header.add(ElementKind::Label);
        title->text = QStringLiteral("Seznam");
        title->autoSize = true;
        // (1059 - 90) / 14 = 69.2, so 69 rows fit. A 70th row would end at 90 + 70 * 14 = 1070,
        // below the footer's top at 1059.
        report.detail.height = 14;
        Element *name = report.detail.add(ElementKind::DataText);
        name->field = QStringLiteral("NAME");
        name->width = 100;
        report.footer.height = 24;
        Element *page = report.footer.add(ElementKind::SystemInfo);
        page->info = SystemInfo::PageNumber;
        page->left = 600;
        page->width = 72;
        // The summary is 48 high. After 65 rows it spans 1000 to 1048 and fits above 1059; after
        // 66 rows it would end at 1062, so it moves to the next page.
        report.summary.height = 48;
        Element *sum = report.summary.add(ElementKind::Label);
        sum->text = QStringLiteral("c e l k e m");
        sum->autoSize = true;
    }
};

// Row i holds the text "row i". pagesOnDemandAreTheWholeLayout reads the index back with mid(4).
VectorRowSource names(int count)
{
    std::vector<QVariantList> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({QStringLiteral("row %1").arg(i)});
    return VectorRowSource({QStringLiteral("NAME")}, std::move(rows));
}

// Collects only the text items of one band, in page order. The pointers point into the page, which
// must outlive them.
std::vector<const PlacedItem *> itemsOf(const Page &page, BandKind band)
{
    std::vector<const PlacedItem *> found;
    for (const PlacedItem &item : page.items)
        if (item.band == band && item.kind == PlacedItem::Text)
            found.push_back(&item);
    return found;
}

// Returns the first text item equal to the text, searching page by page. It stores that item's
// page in pageIndex when one is given, and returns nullptr when nothing matches.
const PlacedItem *findText(const PreparedReport &prepared, const QString &text, int *pageIndex = nullptr)
{
    for (int p = 0; p < prepared.pageCount(); ++p)
        for (const PlacedItem &item : prepared.pages[std::size_t(p)].items)
            if (item.kind == PlacedItem::Text && item.text() == text) {
                if (pageIndex)
                    *pageIndex = p;
                return &item;
            }
    return nullptr;
}

// The rows of `names`, found only by walking from the first one (as rows
// read through a query are).
class WalkedRows : public VectorRowSource
{
public:
    // Takes over the rows of a VectorRowSource unchanged; only the way of moving between them
    // differs.
    explicit WalkedRows(VectorRowSource rows) : VectorRowSource(std::move(rows)) { }
    // Skips VectorRowSource's own moveTo and calls the base RowSource::moveTo instead.
    bool moveTo(int row) override { return RowSource::moveTo(row); }
    // Reports that the source cannot jump to a row, so the layout must reach it by walking from
    // the first row.
    bool movesDirectly() const override { return false; }
};

// Flattens every property the comparisons care about into one string. A failing QCOMPARE of two
// lists then shows exactly which item differs.
QString describe(const PlacedItem &item)
{
    return QStringLiteral("%1 band %2 element %3 row %4 at %5,%6 %7x%8 \"%9\" %10 %11 %12")
        .arg(int(item.kind))
        .arg(int(item.band))
        .arg(item.element)
        .arg(item.row)
        .arg(item.rect.left())
        .arg(item.rect.top())
        .arg(item.rect.width())
        .arg(item.rect.height())
        .arg(item.text(), item.font.key(), item.color.name())
        .arg(int(item.alignment));
}

} // namespace

class TestReportLayout : public QObject
{
    Q_OBJECT

private slots:
    void pagesAndBands_data();
    void pagesAndBands();
    void summaryFollowsTheLastRow_data();
    void summaryFollowsTheLastRow();
    void memoWrapsAndClipsToItsBox();
    void wrapText_data();
    void wrapText();
    void longWordsWrapInLinearTime_data();
    void longWordsWrapInLinearTime();
    void dataTextsShowMasksDatesAndNulls();
    void numbersTooWideForTheirBox_data();
    void numbersTooWideForTheirBox();
    void printedNumberIsNeverCut();
    void elementsStayInsideTheirBand();
    void beforePrintHooks();
    void headerTallerThanThePageStillEnds();
    void pagesOnDemandAreTheWholeLayout_data();
    void pagesOnDemandAreTheWholeLayout();
    void czechLongDate_data();
    void czechLongDate();
    void sqlRowsAndTheirErrors();
    void rowsAreClosedAfterAnError();
    void pageImageShowsTheText();
    void namedFontsResolve_data();
    void namedFontsResolve();
    void pdfHoldsTheText();
    void landscapePages();
    void layoutOnAnotherPaper_data();
    void layoutOnAnotherPaper();
};

void TestReportLayout::pagesAndBands_data()
{
    // The list gives the expected number of detail rows on each page, in order.
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("rowsPerPage");
    QTest::newRow("no rows: one page with header and footer") << 0 << QList<int>{0};
    QTest::newRow("one row") << 1 << QList<int>{1};
    QTest::newRow("a full page") << 69 << QList<int>{69};
    QTest::newRow("one row more starts a page") << 70 << QList<int>{69, 1};
    // 150 = 69 + 69 + 12.
    QTest::newRow("three pages") << 150 << QList<int>{69, 69, 12};
}

void TestReportLayout::pagesAndBands()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, rowsPerPage);
    Fixture f;
    // The summary is hidden so that each page holds only header, detail and footer items.
    f.report.summary.visible = false;
    VectorRowSource source = names(rows);
    // FixedMeasurer gives each character a fixed width of 6 (60 wide holds ten characters) and
    // each line a height of 12.
    const PreparedReport prepared = layoutReport(f.report, &source, FixedMeasurer(), printedAt);
    QCOMPARE(prepared.pageCount(), int(rowsPerPage.size()));
    QCOMPARE(prepared.rowCount, rows);
    int nextRow = 0;
    for (int p = 0; p < prepared.pageCount(); ++p) {
        const Page &page = prepared.pages[std::size_t(p)];
        const auto header = itemsOf(page, BandKind::Header);
        QCOMPARE(header.size(), std::size_t(1));
        // The header item stands at the page's top-left margin.
        QCOMPARE(header[0]->rect.topLeft(), QPointF(40, 40));
        const auto footer = itemsOf(page, BandKind::Footer);
        QCOMPARE(footer.size(), std::size_t(1));
        // The footer stands at the bottom of every page and shows the page number.
        QCOMPARE(footer[0]->rect.top(), 1123.0 - 40 - 24);
        // Page numbers count from 1.
        QCOMPARE(footer[0]->text(), QString::number(p + 1));
        const auto detail = itemsOf(page, BandKind::Detail);
        QCOMPARE(int(detail.size()), rowsPerPage[p]);
        for (std::size_t i = 0; i < detail.size(); ++i) {
            QCOMPARE(detail[i]->row, nextRow);
            QCOMPARE(detail[i]->text(), QStringLiteral("row %1").arg(nextRow));
            // Row i of a page stands at 90 + 14i. The 69th row (i = 68) spans 1042 to 1056, still
            // above 1059.
            QCOMPARE(detail[i]->rect.top(), 90.0 + 14.0 * double(i));
            QVERIFY(detail[i]->rect.bottom() <= footer[0]->rect.top());
            ++nextRow;
        }
    }
    // Every row is placed exactly once, in source order, across all pages.
    QCOMPARE(nextRow, rows);
}

void TestReportLayout::summaryFollowsTheLastRow_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("summaryPage");
    QTest::addColumn<double>("summaryTop");
    // With no rows, the summary starts where the first row would, at 40 + 50 = 90.
    QTest::newRow("no rows: right below the header") << 0 << 0 << 90.0;
    QTest::newRow("right below the last row") << 10 << 0 << 90.0 + 140;
    QTest::newRow("fits below a nearly full page") << 65 << 0 << 90.0 + 65 * 14;
    // 90 + 66 * 14 = 1014, and 1014 + 48 = 1062 passes 1059, so the summary opens page 2 at the
    // body top.
    QTest::newRow("just does not fit") << 66 << 1 << 90.0;
    QTest::newRow("a full page moves it to the next") << 69 << 1 << 90.0;
}

void TestReportLayout::summaryFollowsTheLastRow()
{
    QFETCH(int, rows);
    QFETCH(int, summaryPage);
    QFETCH(double, summaryTop);
    Fixture f;
    VectorRowSource source = names(rows);
    const PreparedReport prepared = layoutReport(f.report, &source, FixedMeasurer(), printedAt);
    int page = -1;
    const PlacedItem *sum = findText(prepared, QStringLiteral("c e l k e m"), &page);
    QVERIFY(sum);
    QCOMPARE(page, summaryPage);
    // The summary's page is the last one; no empty page follows it.
    QCOMPARE(prepared.pageCount(), summaryPage + 1);
    QCOMPARE(sum->rect.top(), summaryTop);
}

void TestReportLayout::memoWrapsAndClipsToItsBox()
{
    ReportDefinition report;
    report.margins = QMarginsF(0, 0, 0, 0);
    report.header.height = 200;
    Element *memo = report.header.add(ElementKind::Memo);
    memo->left = 8;
    memo->top = 10;
    memo->width = 60; // ten characters of the fixed measurer
    memo->height = 36; // three lines
    memo->wordWrap = true;
    // Wrapped at ten characters, "aaaa bbbb cccc dddd" becomes "aaaa bbbb" and "cccc dddd",
    // because adding " cccc" would make 14. Then comes "eeee", and the three lines fill 36 at 12
    // each, so "ffff…" is dropped.
    memo->text = QStringLiteral("aaaa bbbb cccc dddd\r\neeee\r\nffff gggg hhhh");
    Element *after = report.header.add(ElementKind::Label);
    after->top = 46;
    after->text = QStringLiteral("below");
    after->autoSize = true;
    // With no row source, only the header band is laid out.
    const PreparedReport prepared = layoutReport(report, nullptr, FixedMeasurer(), printedAt);
    // Items follow the band's element order, so the memo, added first, is item 0.
    const PlacedItem &placed = prepared.pages[0].items[0];
    // The memo keeps its own box and is not grown to fit its text.
    QCOMPARE(placed.rect, QRectF(8, 10, 60, 36));
    // Only the lines that fit in the box are kept; the label below is not overdrawn.
    QCOMPARE(placed.lines, QStringList({"aaaa bbbb", "cccc dddd", "eeee"}));
    // The label at 46 starts exactly at the memo's bottom, 10 + 36.
    QVERIFY(placed.rect.bottom() <= findText(prepared, "below")->rect.top());

    // Without word wrap each line of the text is one line.
    memo->wordWrap = false;
    // Made tall enough for all three source lines, so none is dropped; the first line keeps all 19
    // characters.
    memo->height = 100;
    const PreparedReport plain = layoutReport(report, nullptr, FixedMeasurer(), printedAt);
    QCOMPARE(plain.pages[0].items[0].lines, QStringList({"aaaa bbbb cccc dddd", "eeee", "ffff gggg hhhh"}));
}

void TestReportLayout::wrapText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    QTest::addColumn<QStringList>("lines");
    // At 6 per character, a width of 60 holds ten characters and 42 holds seven, so "abc def"
    // fills its line exactly.
    QTest::newRow("fits") << "abc def" << 60.0 << QStringList{"abc def"};
    // "abc def ghi" is 11 characters, so the break falls at the last space that keeps seven or
    // fewer.
    QTest::newRow("between words") << "abc def ghi" << 42.0 << QStringList{"abc def", "ghi"};
    QTest::newRow("line breaks kept") << "a\r\nb\nc" << 60.0 << QStringList{"a", "b", "c"};
    QTest::newRow("empty lines kept") << "a\n\nb" << 60.0 << QStringList{"a", "", "b"};
    // A word wider than the line is split every four characters (24 / 6).
    QTest::newRow("a long word is broken") << "abcdefghij" << 24.0 << QStringList{"abcd", "efgh", "ij"};
    QTest::newRow("Czech letters") << "žluťoučký kůň" << 60.0 << QStringList{"žluťoučký", "kůň"};
    // An emoji is two UTF-16 units; it is never cut in half.
    QTest::newRow("words around a long word") << "ab cdefghij kl" << 24.0 << QStringList{"ab", "cdef", "ghij", "kl"};
    // Narrower than one character: each line still takes one character, so wrapping always
    // advances.
    QTest::newRow("nothing fits: a character a line") << "abc" << 3.0 << QStringList{"a", "b", "c"};
    // The width holds three units. The four-byte character counts as two, so "ab" plus it would be
    // four and it starts the next line. Cutting it in half would have fitted three units, but it
    // stays whole.
    QTest::newRow("emoji kept whole") << QString::fromUtf8("ab\xF0\x9F\x9A\x9C"
                                                           "cd")
                                      << 18.0
                                      << QStringList{"ab",
                                                     QString::fromUtf8("\xF0\x9F\x9A\x9C"
                                                                       "c"),
                                                     "d"};
}

void TestReportLayout::wrapText()
{
    QFETCH(QString, text);
    QFETCH(double, width);
    // Wraps with the default font and the fixed measurer, so line widths depend only on character
    // counts.
    QTEST(Report::wrapText(text, width, QFont(), FixedMeasurer()), "lines");
}

namespace {

// Counts the characters it is asked to measure.
class CountingMeasurer : public FixedMeasurer
{
public:
    // Adds up the length of every string measured. The count is mutable because width() is const.
    double width(const QFont &font, const QString &text) const override
    {
        measured += text.size();
        return FixedMeasurer::width(font, text);
    }
    mutable qint64 measured = 0;
};

} // namespace

void TestReportLayout::longWordsWrapInLinearTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    // A note pasted without a blank: 50 characters a line.
    QTest::newRow("one long word") << QString(3000, QLatin1Char('x')) << 300.0;
    // The short word takes a line of its own, and the long run is then split at 50 characters.
    QTest::newRow("after a word") << QStringLiteral("Poznámka ") + QString(3000, QLatin1Char('y')) << 300.0;
    // 1500 four-byte characters, each two UTF-16 units; every split must fall between them.
    QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x9A\x9C").repeated(1500) << 300.0;
}

void TestReportLayout::longWordsWrapInLinearTime()
{
    QFETCH(QString, text);
    QFETCH(double, width);
    CountingMeasurer measurer;
    const QStringList lines = Report::wrapText(text, width, QFont(), measurer);
    // Joining the lines gives back the text without its space, so no character is lost or
    // duplicated at a break.
    QCOMPARE(lines.join(QString()), QString(text).remove(QLatin1Char(' ')));
    for (const QString &line : lines) {
        QVERIFY2(measurer.FixedMeasurer::width(QFont(), line) <= width, qPrintable(line));
        // No line is empty, and none ends on a high surrogate, so no pair is split.
        QVERIFY(!line.isEmpty() && !line.back().isHighSurrogate());
    }
    // The second line is within two characters (12) of the full width, so the splitter fills lines
    // instead of breaking early. lines[1] is used because in the "after a word" row the first line
    // holds only the short word.
    QVERIFY(measurer.FixedMeasurer::width(QFont(), lines[1]) > width - 12);
    // Each character is measured a few times, not once for every shorter
    // start of the word (the note of 70,000 characters took minutes).
    QVERIFY2(measurer.measured < 20 * text.size(), qPrintable(QString::number(measurer.measured)));
}

void TestReportLayout::dataTextsShowMasksDatesAndNulls()
{
    ReportDefinition report;
    report.detail.height = 14;
    // Every element added here is 80 wide and right-aligned.
    auto add = [&](const QString &field, const QString &mask, bool date) {
        Element *e = report.detail.add(ElementKind::DataText);
        e->field = field;
        e->mask = mask;
        e->showAsDate = date;
        e->width = 80;
        e->alignment = Qt::AlignRight;
        return e;
    };
    // Formats used below: 1234.56 with "### ##0.0" gives "1 234,6", rounded to one decimal,
    // grouped with spaces, with a decimal comma.
    add("HODNOTA", "### ##0.0", false);
    add("PRIZNAK", "### ### ###", false);
    // 12.0 with "### ###.#" gives "12": the optional decimal is dropped.
    add("HODN", "### ###.#", false);
    add("DATUM", QString(), true);
    add("POPIS", QString(), false);
    VectorRowSource rows({"HODNOTA", "PRIZNAK", "HODN", "DATUM", "POPIS"},
                         {{1234.56, 1234567, 12.0, "2024-03-01", "text"}, {QVariant(), QVariant(), 5, "", QVariant()}});
    const PreparedReport prepared = layoutReport(report, &rows, FixedMeasurer(), printedAt);
    QStringList texts;
    for (const PlacedItem &item : prepared.pages[0].items)
        if (item.band == BandKind::Detail)
            texts << item.text();
    // Five items per row, row by row. Nulls and the empty date string become empty texts, the date
    // string becomes day.month.year, and the plain integer 5 becomes "5".
    QCOMPARE(texts, QStringList({"1 234,6", "1 234 567", "12", "01.03.2024", "text", "", "", "5", "", ""}));
    // The report has no header elements, so item 0 is the first row's HODNOTA text.
    QCOMPARE(prepared.pages[0].items[0].alignment, Qt::AlignRight);
}

// Boxes 60 wide, ten characters of the fixed measurer: a number that does
// not fit keeps every digit and its sign in the laid-out text, and is
// marked so that the page shows "###" rather than a number cut at its
// front. Other texts are cut at their end, as before.
void TestReportLayout::numbersTooWideForTheirBox_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("right");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("doesNotFit");
    // "-1 736 780,8" is 12 characters, 72 wide, over 60. It keeps its full text and is only
    // flagged.
    QTest::newRow("negative millions") << QVariant(-1736780.8) << "### ##0.0" << true << "-1 736 780,8" << true;
    // "-736 780,8" is ten characters, exactly 60, so it counts as fitting.
    QTest::newRow("just fits") << QVariant(-736780.8) << "### ##0.0" << true << "-736 780,8" << false;
    // A string value with a unit, right-aligned and 15 characters long, is flagged as a number
    // that does not fit.
    QTest::newRow("amount with its unit") << QVariant("12 092 851,5 km") << "" << true << "12 092 851,5 km" << true;
    // Left alignment does not stop a masked number from being flagged.
    QTest::newRow("masked, left-aligned")
        << QVariant(1234567890.0) << "### ### ###" << false << "1 234 567 890" << true;
    QTest::newRow("plain text, left-aligned")
        << QVariant("Výměna oleje a filtrů") << "" << false << "Výměna oleje a filtrů" << false;
}

void TestReportLayout::numbersTooWideForTheirBox()
{
    QFETCH(QVariant, value);
    QFETCH(QString, mask);
    QFETCH(bool, right);
    ReportDefinition report;
    report.detail.height = 14;
    Element *e = report.detail.add(ElementKind::DataText);
    e->field = "V";
    e->mask = mask;
    e->width = 60;
    e->alignment = right ? Qt::AlignRight : Qt::AlignLeft;
    VectorRowSource rows({"V"}, {{value}});
    const PreparedReport prepared = layoutReport(report, &rows, FixedMeasurer(), printedAt);
    const auto items = itemsOf(prepared.pages[0], BandKind::Detail);
    QCOMPARE(items.size(), std::size_t(1));
    // The laid-out text always keeps the whole value; only the flag differs between rows.
    QTEST(items[0]->text(), "text");
    QTEST(items[0]->numberDoesNotFit, "doesNotFit");
}

// On paper: a printed page holds "###" where the number would not fit,
// and nothing of the number, not even a clipped part of it.
void TestReportLayout::printedNumberIsNeverCut()
{
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // The external tool is required: the test fails, instead of being skipped, when it is not on
    // the path.
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext is missing: install poppler-utils (tools/setup.sh does)");
    ReportDefinition report;
    report.detail.height = 14;
    for (const double left : {0.0, 200.0}) {
        Element *e = report.detail.add(ElementKind::DataText);
        e->field = left == 0 ? "NARROW" : "WIDE";
        e->mask = "### ##0.0";
        e->left = left;
        // The narrow box (30) cannot hold the formatted number; the wide one (150) can.
        e->width = left == 0 ? 30 : 150;
        e->alignment = Qt::AlignRight;
    }
    VectorRowSource rows({"NARROW", "WIDE"}, {{-1736780.8, 12092851.5}});
    // FontMeasurer measures with real fonts, matching what the PDF prints.
    const PreparedReport prepared = layoutReport(report, &rows, FontMeasurer(), printedAt);
    ScratchDir dir;
    const QString pdf = dir.filePath("report.pdf");
    {
        // The writer lives in its own scope, so the file is finished before pdftotext reads it.
        QPdfWriter writer(pdf);
        writer.setResolution(300);
        printReport(writer, prepared);
    }
    QProcess process;
    process.start(pdftotext, {"-layout", pdf, "-"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(text.contains("###"), qPrintable(text));
    // "780" appears only in the narrow value, so any clipped piece of it would show up here.
    QVERIFY2(!text.contains("780"), qPrintable(text));
    QVERIFY2(text.contains("12 092 851,5"), qPrintable(text));
}

void TestReportLayout::elementsStayInsideTheirBand()
{
    ReportDefinition report;
    report.margins = QMarginsF(40, 40, 40, 40); // bands 714 wide
    report.detail.height = 14;
    Element *wide = report.detail.add(ElementKind::DataText);
    wide->field = "POPIS";
    wide->left = 300;
    // 300 + 590 passes the band's width of 714.
    wide->width = 590;
    Element *low = report.detail.add(ElementKind::Label);
    low->top = 10;
    low->text = "cut";
    low->autoSize = true;
    Element *outside = report.detail.add(ElementKind::Label);
    outside->left = 800;
    outside->text = "gone";
    outside->autoSize = true;
    VectorRowSource rows({"POPIS"}, {{QString(200, QLatin1Char('x'))}, {"second"}});
    const PreparedReport prepared = layoutReport(report, &rows, FixedMeasurer(), printedAt);
    const PlacedItem *first = findText(prepared, QString(200, QLatin1Char('x')));
    QVERIFY(first);
    // Left 300 + margin 40 = 340, and the width is cut from 590 to 714 - 300 = 414. The height is
    // one line of 12.
    QCOMPARE(first->rect, QRectF(340, 40, 414, 12)); // cut at the band's right edge
    const PlacedItem *cut = findText(prepared, "cut");
    // Top 10 in a band of 14 leaves a height of 4; the width 18 is the three characters of "cut".
    QCOMPARE(cut->rect, QRectF(40, 50, 18, 4)); // cut at the band's bottom
    // An element starting at 800, beyond the band's 714, is not placed at all.
    QVERIFY(!findText(prepared, "gone"));
    // The second row starts at 40 + 14 = 54, below the cut label's bottom.
    QVERIFY(findText(prepared, "second")->rect.top() >= cut->rect.bottom());
}

void TestReportLayout::beforePrintHooks()
{
    ReportDefinition report;
    report.detail.height = 14;
    Element *text = report.detail.add(ElementKind::DataText);
    text->field = "N";
    text->width = 100;
    // The element hook runs per row. It can rewrite the text, change font and colour, and hide the
    // element.
    text->beforePrint = [](ElementPrint &print) {
        print.text.replace(QLatin1String("\r\n"), QLatin1String("; "));
        if (print.text.startsWith(QLatin1Char('!'))) {
            print.font.setBold(true);
            print.color = Qt::red;
        }
        print.visible = print.text != "hidden";
    };
    int asked = 0;
    Report::Band &detailBand = report.detail;
    // The band's hook skips the second row and prints the fourth in grey.
    report.detail.beforePrint = [&asked, &detailBand](bool &print) {
        // Counts the calls; the band is not printed only on the second call.
        print = ++asked != 2;
        // The colour is set on every call, so only the fourth row is grey and the others fall back
        // to the default.
        detailBand.color = asked == 4 ? std::optional<QColor>(QColor(128, 128, 128)) : std::nullopt;
    };
    VectorRowSource rows({"N"}, {{"a\r\nb\r\nc"}, {"skipped row"}, {"!x"}, {"grey"}, {"hidden"}});
    const PreparedReport prepared = layoutReport(report, &rows, FixedMeasurer(), printedAt);
    // The band hook runs for every row, the skipped one included: five calls for five rows.
    QCOMPARE(asked, 5);
    const auto detail = itemsOf(prepared.pages[0], BandKind::Detail);
    // Three items remain: row 2 is skipped by the band, and row 5 is hidden by the element's hook.
    QCOMPARE(detail.size(), std::size_t(3));
    QCOMPARE(detail[2]->text(), "grey");
    QCOMPARE(detail[2]->color, QColor(128, 128, 128));
    QCOMPARE(detail[0]->color, QColor(Qt::black));
    // The \r\n line breaks were replaced before placing, so the item has one line.
    QCOMPARE(detail[0]->text(), "a; b; c");
    QCOMPARE(detail[1]->text(), "!x");
    QVERIFY(detail[1]->font.bold());
    QCOMPARE(detail[1]->color, QColor(Qt::red));
    QVERIFY(!detail[0]->font.bold());
    // The skipped row takes no room: the third row stands right below the first.
    QCOMPARE(detail[1]->rect.top() - detail[0]->rect.top(), 14.0);
    // A placed item keeps its source row index, even after a skipped row.
    QCOMPARE(detail[1]->row, 2);
}

void TestReportLayout::headerTallerThanThePageStillEnds()
{
    Fixture f;
    // A header of 2000 is taller than the whole page of 1123.
    f.report.header.height = 2000;
    f.report.summary.visible = false;
    VectorRowSource source = names(3);
    const PreparedReport prepared = layoutReport(f.report, &source, FixedMeasurer(), printedAt);
    // The header is cut so that each page keeps room for one row: every
    // row is printed, and nothing is drawn over the footer.
    QCOMPARE(prepared.pageCount(), 3);
    for (const Page &page : prepared.pages) {
        QCOMPARE(itemsOf(page, BandKind::Detail).size(), std::size_t(1));
        // The bound 1123 - 40 - 24 is the footer's top; the 1e-9 absorbs rounding in the cut
        // header.
        for (const PlacedItem &item : page.items)
            if (item.band != BandKind::Footer)
                QVERIFY(item.rect.bottom() <= 1123 - 40 - 24 + 1e-9);
    }
}

// Pages laid out one by one, in any order, are the pages of the whole
// layout: the same breaks, items, page numbers, and the events of the bands
// see the same rows.
void TestReportLayout::pagesOnDemandAreTheWholeLayout_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("summary");
    QTest::addColumn<int>("skipEvery");
    QTest::addColumn<bool>("walked");
    QTest::newRow("no rows") << 0 << true << 0 << false;
    QTest::newRow("one row and the summary") << 1 << true << 0 << false;
    QTest::newRow("a full page: the summary on a page of its own") << 69 << true << 0 << false;
    QTest::newRow("three pages, no summary") << 150 << false << 0 << false;
    QTest::newRow("three pages and the summary") << 150 << true << 0 << false;
    QTest::newRow("every third row not printed") << 300 << true << 3 << false;
    QTest::newRow("rows found by walking") << 150 << true << 4 << true;
}

void TestReportLayout::pagesOnDemandAreTheWholeLayout()
{
    QFETCH(int, rows);
    QFETCH(bool, summary);
    QFETCH(int, skipEvery);
    QFETCH(bool, walked);
    Fixture f;
    f.report.summary.visible = summary;
    // The walked variant forces the on-demand pages to reach rows from the first one.
    std::unique_ptr<VectorRowSource> source =
        walked ? std::make_unique<WalkedRows>(names(rows)) : std::make_unique<VectorRowSource>(names(rows));
    // The header and the footer show the row the pass is on; the detail band
    // takes a colour by its row, and skips some.
    for (Band *band : {&f.report.header, &f.report.footer}) {
        Element *current = band->add(ElementKind::DataText);
        current->field = QStringLiteral("NAME");
        current->left = 200;
        current->width = 100;
    }
    f.report.detail.beforePrint = [&](bool &print) {
        // value(0) reads the row the pass currently stands on; mid(4) turns "row N" into N.
        const QString name = source->value(0).toString();
        const int row = name.mid(4).toInt();
        // With skipEvery 3, rows 1, 4, 7, … are not printed.
        print = skipEvery == 0 || row % skipEvery != 1;
        // The colour alternates by row parity, so a page built from the wrong row would show the
        // wrong colour.
        f.report.detail.color = row % 2 ? QColor(Qt::red) : QColor(Qt::black);
    };

    const FixedMeasurer measurer;
    // Both passes share one source, so each must leave it closed for the next.
    const PreparedReport whole = layoutReport(f.report, source.get(), measurer, printedAt);
    // Counts pages and rows without keeping any; page(p) lays a page out when it is asked for.
    const PreparedReport onDemand = paginateReport(f.report, source.get(), measurer, printedAt);
    QVERIFY(onDemand.pages.empty());
    QCOMPARE(onDemand.pageCount(), whole.pageCount());
    QCOMPARE(onDemand.rowCount, whole.rowCount);
    // The source is closed after pagination and again after each page is built.
    QVERIFY(!source->isOpen());
    // Built from the last page backwards, so each page must be laid out without relying on the one
    // before it.
    for (int p = onDemand.pageCount() - 1; p >= 0; --p) {
        QStringList expected, got;
        for (const PlacedItem &item : whole.page(p).items)
            expected << describe(item);
        for (const PlacedItem &item : onDemand.page(p).items)
            got << describe(item);
        QCOMPARE(got, expected);
        QVERIFY(!source->isOpen());
    }
    // Forwards too, past what is kept.
    for (int p = 0; p < onDemand.pageCount(); ++p)
        QCOMPARE(onDemand.page(p).items.size(), whole.page(p).items.size());
}

void TestReportLayout::czechLongDate_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("Wednesday") << QDate(2026, 12, 16) << "středa 16. prosince 2026";
    QTest::newRow("leap day") << QDate(2024, 2, 29) << "čtvrtek 29. února 2024";
    QTest::newRow("Sunday, January") << QDate(2023, 1, 1) << "neděle 1. ledna 2023";
    QTest::newRow("Monday, July") << QDate(2025, 7, 7) << "pondělí 7. července 2025";
    // An invalid date gives an empty string.
    QTest::newRow("invalid") << QDate() << "";
}

void TestReportLayout::czechLongDate()
{
    QFETCH(QDate, date);
    QTEST(Report::czechLongDate(date), "text");
}

void TestReportLayout::sqlRowsAndTheirErrors()
{
    TestDb db;
    // The second device has no start date, so its date column is NULL.
    db.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Traktor', 'T1', '2020-05-01'), "
            "('Auto', 'A1', NULL)");
    ReportDefinition report;
    report.detail.height = 14;
    Element *name = report.detail.add(ElementKind::DataText);
    name->field = "NAZEV";
    name->width = 100;
    Element *start = report.detail.add(ElementKind::DataText);
    start->field = "POCATEKP";
    start->showAsDate = true;
    start->left = 120;
    start->width = 88;
    // Reads its rows through the test database connection, with the statement set by setSql.
    SqlRowSource rows(db.db());
    rows.setSql("SELECT NAZEV,POCATEKP FROM ZARIZENI ORDER BY NAZEV");
    const PreparedReport prepared = layoutReport(report, &rows, FixedMeasurer(), printedAt);
    QCOMPARE(prepared.rowCount, 2);
    QVERIFY(!rows.isOpen());
    const auto detail = itemsOf(prepared.pages[0], BandKind::Detail);
    QStringList texts;
    for (const PlacedItem *item : detail)
        texts << item->text();
    // Ordered by name, so "Auto" with its NULL date comes first as "", then "Traktor" with a
    // day.month.year date.
    QCOMPARE(texts, QStringList({"Auto", "", "Traktor", "01.05.2020"}));

    // A statement on a table that does not exist must raise an AppError from layoutReport, and its
    // message must name the table.
    rows.setSql("SELECT NAZEV FROM NO_SUCH_TABLE");
    try {
        layoutReport(report, &rows, FixedMeasurer(), printedAt);
        QFAIL("a broken statement must raise an error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains("NO_SUCH_TABLE"), qPrintable(e.message()));
    }
    // The source is closed even after the failed statement.
    QVERIFY(!rows.isOpen());
}

void TestReportLayout::rowsAreClosedAfterAnError()
{
    ReportDefinition report;
    report.detail.height = 14;
    // The hook throws on the first row, so the exception leaves layoutReport partway through.
    report.detail.beforePrint = [](bool &) { throw AppError("stop"); };
    VectorRowSource rows({"N"}, {{1}});
    // The source is still closed after the exception has passed through the layout.
    QVERIFY_THROWS_EXCEPTION(AppError, layoutReport(report, &rows, FixedMeasurer(), printedAt));
    QVERIFY(!rows.isOpen());
}

void TestReportLayout::pageImageShowsTheText()
{
    Fixture f;
    VectorRowSource source = names(3);
    const PreparedReport prepared = layoutReport(f.report, &source, FontMeasurer(), printedAt);
    // At 96 dots per inch one layout unit is one pixel, so A4 in layout units gives 794 x 1123.
    const QImage image = renderPage(prepared, 0, 96);
    QCOMPARE(image.size(), QSize(794, 1123));
    // True when any pixel inside the rectangle, clipped to the image, is darker than mid-grey.
    auto inked = [&image](const QRectF &rect) {
        const QRect r = rect.toAlignedRect().intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    QVERIFY(inked(findText(prepared, "row 1")->rect));
    QVERIFY(inked(findText(prepared, "Seznam")->rect));
    // No band puts anything in this area, so it must stay blank.
    QVERIFY(!inked(QRectF(400, 400, 300, 300)));
    // Twice the resolution: the same page at twice the size, text at the same place.
    const QImage fine = renderPage(prepared, 0, 192);
    // At 192 both sides double: 1588 x 2246.
    QCOMPARE(fine.size(), QSize(1588, 2246));
}

void TestReportLayout::pdfHoldsTheText()
{
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext is missing: install poppler-utils (tools/setup.sh does)");
    Fixture f;
    // Czech letters check that the PDF text keeps its diacritics.
    Element *czech = f.report.header.add(ElementKind::Label);
    czech->left = 200;
    czech->text = "Příliš žluťoučký kůň";
    czech->autoSize = true;
    // With no info set, the element prints the long date of printedAt, as checked on page 1.
    Element *date = f.report.header.add(ElementKind::SystemInfo);
    date->left = 400;
    date->width = 248;
    VectorRowSource source = names(100);
    const PreparedReport prepared = layoutReport(f.report, &source, FontMeasurer(), printedAt);
    // 100 rows fill page 1 with 69; page 2 takes the other 31 and the summary (90 + 31 * 14 + 48 =
    // 572).
    QCOMPARE(prepared.pageCount(), 2);

    ScratchDir dir;
    const QString pdf = dir.filePath("report.pdf");
    {
        QPdfWriter writer(pdf);
        writer.setResolution(300);
        printReport(writer, prepared);
    }
    QProcess process;
    process.start(pdftotext, {"-layout", pdf, "-"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    // pdftotext separates pages with form feeds.
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(pages.size(), 2);
    QVERIFY(pages[0].contains("Příliš žluťoučký kůň"));
    QVERIFY(pages[0].contains("středa 16. prosince 2026"));
    // Page 1 holds rows 0 to 68.
    QVERIFY(pages[0].contains("row 68"));
    QVERIFY(!pages[0].contains("row 69"));
    QVERIFY(pages[1].contains("row 69"));
    QVERIFY(pages[1].contains("row 99"));
    // The header repeats on page 2.
    QVERIFY(pages[1].contains("Seznam"));
}

void TestReportLayout::namedFontsResolve_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<bool>("fixedPitch");
    QTest::newRow("Arial: its metric twin") << "Arial"
                                            << "Liberation Sans" << false;
    QTest::newRow("Arial Narrow: its metric twin") << "Arial Narrow"
                                                   << "Liberation Sans Narrow" << false;
    QTest::newRow("Courier New: its metric twin") << "Courier New"
                                                  << "Liberation Mono" << true;
    QTest::newRow("Lucida Console: fixed pitch") << "Lucida Console"
                                                 << "DejaVu Sans Mono" << true;
}

void TestReportLayout::namedFontsResolve()
{
    // The fonts come with the set-up step (fonts-liberation, fonts-dejavu);
    // other fonts installed beside them (fonts-noto-*) change nothing.
    QFETCH(QString, family);
    QFETCH(QString, resolved);
    QFETCH(bool, fixedPitch);
    // QFontInfo reports the family the font system actually picked, both for namedFont's result
    // and for a plain QFont of that family.
    for (const QFont &font : {namedFont(family, 8), QFont(family)}) {
        const QFontInfo info(font);
        QCOMPARE(info.family(), resolved);
        QCOMPARE(info.fixedPitch(), fixedPitch);
    }
}

void TestReportLayout::landscapePages()
{
    Fixture f;
    // Switching to landscape swaps the page sides; the band width is the new width minus both
    // margins.
    f.report.setLandscape(true);
    QCOMPARE(f.report.pageSize, QSizeF(1123, 794));
    QCOMPARE(f.report.bandWidth(), 1123.0 - 80);
    VectorRowSource source = names(100);
    const PreparedReport prepared = layoutReport(f.report, &source, FixedMeasurer(), printedAt);
    // Body from 90 to 794 - 40 - 24 = 730: 45 rows a page.
    QCOMPARE(prepared.pageCount(), 3);
    // renderPage without a resolution gives one pixel per layout unit, as at 96.
    QCOMPARE(renderPage(prepared, 0).size(), QSize(1123, 794));

    const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
    // As with pdftotext, the test fails if the tool is not installed.
    QVERIFY2(!pdfinfo.isEmpty(), "pdfinfo is missing: install poppler-utils (tools/setup.sh does)");
    ScratchDir dir;
    const QString pdf = dir.filePath("landscape.pdf");
    {
        QPdfWriter writer(pdf);
        printReport(writer, prepared);
    }
    QProcess process;
    process.start(pdfinfo, {pdf});
    QVERIFY(process.waitForFinished(30000));
    const QString info = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(info.contains(QRegularExpression("Pages:\\s+3")), qPrintable(info));
    // 1123 units at 96 per inch is 1123 / 96 * 72 = 842.25 points, and 794 gives 595.5. The
    // pattern allows 841 or 842 with decimals.
    QVERIFY2(info.contains(QRegularExpression("Page size:\\s+84[12](\\.\\d+)? x 595(\\.\\d+)? pts")), qPrintable(info));
}

void TestReportLayout::layoutOnAnotherPaper_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QMarginsF>("margins");
    QTest::addColumn<int>("pages");
    QTest::addColumn<double>("scale");
    // The report's own paper: A4 portrait, margins 40, 69 rows a page.
    QTest::newRow("own paper") << QSizeF(794, 1123) << QMarginsF(40, 40, 40, 40) << 2 << 1.0;
    // Body from 90 to 794 - 40 - 24 = 730: 45 rows a page.
    QTest::newRow("landscape") << QSizeF(1123, 794) << QMarginsF(40, 40, 40, 40) << 3 << 1.0;
    // The total side margins are still 80, so the band width and the scale stay the same.
    QTest::newRow("left margin wider, right narrower") << QSizeF(794, 1123) << QMarginsF(70, 40, 10, 40) << 2 << 1.0;
    // 594 between the margins instead of 714: laid out 714 / 594 times as
    // large, body from 170.2 to 1349.9 - 120.2 - 24 = 1205.7, 73 rows a page.
    QTest::newRow("margins wider") << QSizeF(794, 1123) << QMarginsF(100, 100, 100, 100) << 2 << 594.0 / 714.0;
    // The top margin takes rows: body from 240 to 1059, 58 rows a page.
    QTest::newRow("top margin") << QSizeF(794, 1123) << QMarginsF(40, 190, 40, 40) << 2 << 1.0;
}

void TestReportLayout::layoutOnAnotherPaper()
{
    QFETCH(QSizeF, size);
    QFETCH(QMarginsF, margins);
    QFETCH(int, pages);
    QFETCH(double, scale);
    Fixture f;
    VectorRowSource source = names(100);
    const Paper paper{size, margins};
    // (it lays out again with the same measurer, which must still live)
    const FixedMeasurer measurer;
    const PreparedReport own = layoutReport(f.report, &source, measurer, printedAt);
    // A prepared report carries a callable that lays the same report out again on other paper.
    QVERIFY(own.onPaper);
    QCOMPARE(own.paper.size, f.report.pageSize);
    QCOMPARE(own.paper.margins, f.report.margins);
    QCOMPARE(own.scale, 1.0);
    // Both the re-laid-out report and the direct layout on the paper must give the same pages.
    const PreparedReport whole = own.onPaper(paper);
    const PreparedReport onDemand = layoutReportOnPaper(f.report, &source, measurer, paper, true, printedAt);
    for (const PreparedReport *prepared : {&whole, &onDemand}) {
        QCOMPARE(prepared->pageCount(), pages);
        QVERIFY(qAbs(prepared->scale - scale) < 1e-9);
        // On the paper: its size, the rows and the title at its margins.
        const QSizeF printed = prepared->pageSize * prepared->scale;
        // Page size in layout units times the scale must equal the paper size.
        QVERIFY2(qAbs(printed.width() - size.width()) < 1e-6 && qAbs(printed.height() - size.height()) < 1e-6,
                 qPrintable(QStringLiteral("%1 x %2").arg(printed.width()).arg(printed.height())));
        const Page &first = prepared->page(0);
        const std::vector<const PlacedItem *> header = itemsOf(first, BandKind::Header);
        QCOMPARE(header.size(), std::size_t(1));
        // With margins of 100, the scale is 594 / 714 ≈ 0.832. The header's left edge of about
        // 120.2 layout units comes back to 100 on paper.
        QCOMPARE(header[0]->rect.left() * prepared->scale, margins.left());
        QVERIFY(qAbs(header[0]->rect.top() * prepared->scale - margins.top()) < 1e-9);
        const std::vector<const PlacedItem *> rows = itemsOf(first, BandKind::Detail);
        QCOMPARE(rows.front()->text(), QStringLiteral("row 0"));
        QCOMPARE(rows.front()->rect.left() * prepared->scale, margins.left());
        // The page number stays where the report puts it on its band.
        const std::vector<const PlacedItem *> footer = itemsOf(first, BandKind::Footer);
        QCOMPARE(footer.size(), std::size_t(1));
        // The band starts at the margin divided by the scale, and the element keeps its own offset
        // of 600 inside the band.
        QCOMPARE(footer[0]->rect.left(), margins.left() / prepared->scale + 600);
        // The footer's top is the paper bottom, minus the bottom margin, minus the band height of
        // 24 scaled.
        QVERIFY(
            qAbs(footer[0]->rect.top() * prepared->scale - (size.height() - margins.bottom() - 24 * prepared->scale))
            < 1e-6);
    }
    // The on-demand pages must match the whole layout item for item.
    for (int p = 0; p < pages; ++p) {
        QCOMPARE(whole.page(p).items.size(), onDemand.page(p).items.size());
        for (std::size_t i = 0; i < whole.page(p).items.size(); ++i)
            QCOMPARE(describe(onDemand.page(p).items[i]), describe(whole.page(p).items[i]));
    }
    // The report's own paper lays it out as before.
    if (QTest::currentDataTag() == QLatin1String("own paper")) {
        // On the report's own paper, the re-laid-out pages must be exactly the original ones.
        for (int p = 0; p < pages; ++p) {
            QCOMPARE(whole.page(p).items.size(), own.page(p).items.size());
            for (std::size_t i = 0; i < own.page(p).items.size(); ++i)
                QCOMPARE(describe(whole.page(p).items[i]), describe(own.page(p).items[i]));
        }
    }
}

QTEST_MAIN(TestReportLayout)
#include "tst_reportlayout.moc"
