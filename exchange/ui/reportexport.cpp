/*
 * Turns a laid-out, prepared report into a spreadsheet sheet, and adds that export to a report
 * window's pop-up menu. sheetOf takes the detail band's data texts, ordered by their left edge, as
 * the columns. The header band's lowest labels become the column titles. It then walks every
 * placed text on every prepared page, filing detail texts by printed row and column and gathering
 * summary texts into one last row. headingColumn and sumColumn map a horizontal position on the
 * page to a column. The menu action builds the sheet only when it runs.
 */
#include "exchange/ui/reportexport.h"

#include "data/formats.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "exchange/ui/gridexport.h"
#include "platform/application.h"
#include "reports/layout.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace ReportExport {

namespace {

// Titles of the columns a list prints without a heading.
QString fallbackTitle(const QString &field)
{
    // Gives the titles columns start with; a label found over a column replaces it, and any other
    // field keeps its field name.
    if (field == QLatin1String("PRIZNAK"))
        return QStringLiteral("No");
    if (field == QLatin1String("JEDN"))
        return QStringLiteral("Jednotka");
    if (field == QLatin1String("DRUH"))
        return QStringLiteral("Druh");
    return field;
}

// The column a heading stands over: one whose width holds the heading's
// left edge (the nearest left edge among several), else the nearest.
int headingColumn(const std::vector<const Report::Element *> &columns, double left)
{
    // Expects at least one column; sheetOf returns before calling it when there are none. Example:
    // columns at 0 (width 50) and 40 (width 30) both hold left 45; their left edges lie 45 and 5
    // away, so column 1 wins. With left 200 and columns at 0 and 100, none holds it and the
    // nearest, at 100, is taken.
    int best = -1;
    for (int i = 0; i < int(columns.size()); ++i) {
        const bool holds = left >= columns[i]->left && left < columns[i]->left + columns[i]->width;
        if (holds && (best < 0 || std::abs(columns[i]->left - left) < std::abs(columns[best]->left - left)))
            best = i;
    }
    if (best >= 0)
        return best;
    best = 0;
    for (int i = 1; i < int(columns.size()); ++i)
        if (std::abs(columns[i]->left - left) < std::abs(columns[best]->left - left))
            best = i;
    return best;
}

// The column a sum stands under: the one its box overlaps most.
int sumColumn(const std::vector<const Report::Element *> &columns, const Report::Element &sum)
{
    // A box without width falls back to the heading rule on its left edge.
    if (sum.width <= 0)
        return headingColumn(columns, sum.left);
    int best = -1;
    double most = 0;
    for (int i = 0; i < int(columns.size()); ++i) {
        // Example: a sum spanning 90..130 overlaps a column spanning 0..100 by 10 and one spanning
        // 100..160 by 30, so it goes to the second. With no positive overlap anywhere, the
        // left-edge rule decides.
        const double overlap =
            std::min(sum.left + sum.width, columns[i]->left + columns[i]->width) - std::max(sum.left, columns[i]->left);
        if (overlap > most) {
            most = overlap;
            best = i;
        }
    }
    return best >= 0 ? best : headingColumn(columns, sum.left);
}

} // namespace

QString rangeText(const QString &condition)
{
    // Collects every quoted yyyy-mm-dd value in the condition, in order. Exactly two make a range,
    // the first found being the start; zero, one, or three or more give the catch-all text.
    static const QRegularExpression dates(QStringLiteral("'(\\d{4}-\\d{2}-\\d{2})'"));
    QStringList found;
    for (auto it = dates.globalMatch(condition); it.hasNext();)
        found << Formats::dottedDate(Formats::storedDate(it.next().captured(1)));
    if (found.size() != 2)
        return QStringLiteral("Období: vše");
    return QStringLiteral("Období: ") + found[0] + QStringLiteral(" - ") + found[1];
}

Csv::Sheet sheetOf(const Report::ReportDefinition &report, const Report::PreparedReport &prepared, const QString &range)
{
    // The title, then the range when one is given, fill the sheet's header lines.
    Csv::Sheet sheet;
    sheet.header << report.title;
    if (!range.isEmpty())
        sheet.header << range;

    // The detail band's data texts, left to right, are the columns.
    std::vector<const Report::Element *> columns;
    // Maps an element's index in the detail band to its column position, because placed items name
    // their element by that index.
    std::map<int, int> columnOfElement;
    for (int i = 0; i < int(report.detail.elements.size()); ++i) {
        const Report::Element *e = report.detail.elements[i].get();
        if (e->kind == Report::ElementKind::DataText)
            columns.push_back(e);
    }
    std::sort(columns.begin(), columns.end(),
              [](const Report::Element *a, const Report::Element *b) { return a->left < b->left; });
    for (int i = 0; i < int(report.detail.elements.size()); ++i) {
        const auto found = std::find(columns.begin(), columns.end(), report.detail.elements[i].get());
        if (found != columns.end())
            columnOfElement[i] = int(found - columns.begin());
    }
    // With no data texts the sheet has only its header lines.
    if (columns.empty())
        return sheet;

    // Headings: the header band's lowest row of labels, each over the
    // column nearest to it.
    QStringList titles;
    for (const Report::Element *column : columns)
        titles << fallbackTitle(column->field);
    // Only labels at the greatest top position count as headings, so captions stacked above them
    // are skipped. Without labels nothing matches, and the fallback titles stay.
    double headingTop = -1;
    for (const auto &e : report.header.elements)
        if (e->kind == Report::ElementKind::Label)
            headingTop = std::max(headingTop, e->top);
    std::vector<bool> named(columns.size(), false);
    for (const auto &e : report.header.elements) {
        if (e->kind != Report::ElementKind::Label || e->top != headingTop)
            continue;
        const int column = headingColumn(columns, e->left);
        // Example: two labels over the same column give the title "first / second", in the order
        // the header band lists them.
        titles[column] = named[column] ? titles[column] + QStringLiteral(" / ") + e->text : e->text;
        named[column] = true;
    }
    sheet.rows << titles;

    // The rows as printed.
    std::map<int, QStringList> rows;
    QStringList sums;
    for (int pageIndex = 0; pageIndex < prepared.pageCount(); ++pageIndex) {
        for (const Report::PlacedItem &item : prepared.page(pageIndex).items) {
            if (item.kind != Report::PlacedItem::Text)
                continue;
            if (item.band == Report::BandKind::Detail && item.row >= 0) {
                const auto column = columnOfElement.find(item.element);
                if (column == columnOfElement.end())
                    continue;
                // Keyed by printed row, so rows come out in row order whatever page they lie on.
                // Each row is padded to the column count before its cell is set.
                QStringList &row = rows[item.row];
                while (row.size() < int(columns.size()))
                    row << QString();
                // A text wrapped over several lines becomes one cell, its lines joined with
                // spaces.
                row[column->second] = item.lines.join(QLatin1Char(' ')).trimmed();
            } else if (item.band == Report::BandKind::Summary && item.element >= 0
                       && item.element < int(report.summary.elements.size())) {
                // Sums: the first label leads the row, the others stand
                // under the column nearest to them.
                while (sums.size() < int(columns.size()))
                    sums << QString();
                const QString text = item.lines.join(QLatin1Char(' ')).trimmed();
                if (text.isEmpty())
                    continue;
                // Summary element 0 always leads the row in the first column; the others go where
                // their box overlaps most.
                const int column = item.element == 0 ? 0 : sumColumn(columns, *report.summary.elements[item.element]);
                // Texts that land in the same column are joined with "; ".
                sums[column] = sums[column].isEmpty() ? text : sums[column] + QStringLiteral("; ") + text;
            }
        }
    }
    for (auto &[index, row] : rows)
        sheet.rows << row;
    // The sums row is added only when the pages carried summary text items.
    if (!sums.isEmpty())
        sheet.rows << sums;
    return sheet;
}

// The lambda keeps references to the report, its pages and the range, read when the command runs.
// The action is parented to the window and is destroyed with it.
void addExportCommand(QWidget &window, QMenu &popup, const Report::ReportDefinition &report,
                      const Report::PreparedReport &prepared, const QString &range)
{
    auto *a = new QAction(QStringLiteral("Export do CSV..."), &window);
    a->setObjectName(QStringLiteral("acExportList"));
    const QString hint =
        QStringLiteral("Uložit řádky sestavy s obdobím a součty do souboru CSV pro tabulkový procesor");
    a->setToolTip(hint);
    a->setStatusTip(hint);
    popup.addSeparator();
    popup.addAction(a);
    popup.setToolTipsVisible(true);
    QObject::connect(a, &QAction::triggered, &window, [&window, &report, &prepared, &range] {
        guarded([&window, &report, &prepared, &range] {
            QFileDialog saveDlg(&window, QStringLiteral("Export do CSV"));
            GridExport::prepareFileDialog(saveDlg, QStringLiteral("exportDlg"));
            saveDlg.setAcceptMode(QFileDialog::AcceptSave);
            saveDlg.setFileMode(QFileDialog::AnyFile);
            saveDlg.setDefaultSuffix(QStringLiteral("csv"));
            // The suggested name is the report's title with the csv suffix.
            saveDlg.selectFile(report.title + QStringLiteral(".csv"));
            if (saveDlg.exec() != QDialog::Accepted || saveDlg.selectedFiles().isEmpty())
                return;
            const QString path = saveDlg.selectedFiles().constFirst();
            // The folder is remembered as soon as a file is chosen, even if writing it then fails.
            GridExport::rememberFolder(path);
            QString reason;
            // The sheet is built at this moment, from the pages as they stand.
            if (!Csv::writeFile(path, sheetOf(report, prepared, range), &reason))
                showDialog(QStringLiteral("Export do CSV"),
                           QStringLiteral("Soubor ") + QDir::toNativeSeparators(path)
                               + QStringLiteral(" se nepodařilo uložit.\n") + reason,
                           dkError);
        });
    });
}

} // namespace ReportExport
