#pragma once

#include "exchange/csv.h"

#include <QString>

class QMenu;
class QWidget;
namespace Report {
class ReportDefinition;
struct PreparedReport;
} // namespace Report

// Export of a printed list to a spreadsheet file: the list's title and its
// date range in the first row, the column titles, the rows as the list
// prints them (the texts of its detail lines, column by column), and the
// sums of its summary band as the last row.
namespace ReportExport {

// "Období: 01.01.2026 - 31.03.2026" from the condition the date-range
// dialog gave; "Období: vše" for none.
QString rangeText(const QString &condition);

Csv::Sheet sheetOf(const Report::ReportDefinition &report, const Report::PreparedReport &prepared,
                   const QString &range);

// Adds "Export do CSV..." after the items of a report window's pop-up menu:
// it saves the report as laid out, with its date range, into the file the
// user picks. The report, its pages and the range are the window's own and
// are read when the command runs.
void addExportCommand(QWidget &window, QMenu &popup, const Report::ReportDefinition &report,
                      const Report::PreparedReport &prepared, const QString &range);

} // namespace ReportExport
