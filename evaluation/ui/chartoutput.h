#pragma once

// What the chart windows share: the commands that print a chart (through
// the print route of every output window, to a printer or a PDF file) and
// save it as a PNG or SVG picture, on a toolbar of the window.

#include "reports/layout.h"

#include <QString>

#include <functional>

class QAction;
class QPainter;
class QRectF;
class QToolBar;
class QWidget;

namespace ChartOutput {

using Paint = std::function<void(QPainter &painter, const QRectF &rect)>;

// The size of a saved picture in report units: a landscape page's width.
constexpr double pictureWidth = 1123;
constexpr double pictureHeight = 700;

// The picture files: PNG at twice the screen's resolution, SVG as drawn.
// A failed write leaves the file that was there untouched; false with
// the reason.
bool writePng(const QString &path, const Paint &paint, QString *reason = nullptr);
bool writeSvg(const QString &path, const Paint &paint, const QString &title, QString *reason = nullptr);

// Asks for a file and saves the chart into it ("png" or "svg"); tells the
// user when the file could not be written. False when cancelled or failed.
bool savePicture(QWidget *parent, const Paint &paint, const QString &title, const QString &fileName,
                 const QString &suffix);

// Alt and the letter marked with "&" in the action's text run it, also on
// a toolbar (whose buttons show the text without its mark).
void addAltKey(QAction *action);

// The commands "Tisk...", "Nastavení tiskárny...", "Uložit PNG...",
// "Uložit SVG..." on the toolbar, with their Alt letters; `report` gives
// the page to print when asked.
struct Commands
{
    QAction *print = nullptr;
    QAction *printerSetup = nullptr;
    QAction *savePng = nullptr;
    QAction *saveSvg = nullptr;
};
Commands addCommands(QWidget *window, QToolBar *tool, const std::function<Report::PreparedReport()> &report,
                     const Paint &paint, const std::function<QString()> &title, const QString &fileName);

} // namespace ChartOutput
