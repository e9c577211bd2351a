#pragma once

// Draws laid-out pages: on the preview, a printer, a PDF file or an image.

#include "reports/layout.h"

#include <QImage>

class QPagedPaintDevice;
class QPainter;

namespace Report {

// Draws one page; the painter's coordinates are report units (the caller
// scales from report units to the device). Fonts are drawn at their size
// on the page whatever the device's resolution.
void paintPage(QPainter &painter, const Page &page);

// Prints every page of the report on the device (a printer or a PDF
// writer): pages of the report's paper and orientation, without margins
// (the margins are in the pages).
// Throws AppError("Tisk se nezdařil!") when the device does not take a page.
void printReport(QPagedPaintDevice &device, const PreparedReport &report);

// One page as an image at the given resolution (white paper).
QImage renderPage(const PreparedReport &report, int page, double dotsPerInch = unitsPerInch);

} // namespace Report
