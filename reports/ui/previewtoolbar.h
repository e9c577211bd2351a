#pragma once

#include "reports/layout.h"

class QAction;
class QMenu;
class QPrinter;
class QToolBar;
class QWidget;
class TReportPreview;

// The preview commands of an output window, on its toolbar and in the
// preview's pop-up menu: "Předchozí strana", "Další strana", "Zvětšit",
// "Zmenšit", "Odeslat na tiskárnu", "Nastavení tiskárny", "Nápověda".
// Both places share one action per command, acting on this report and preview.
void buildPreviewToolbar(QToolBar *tool, QMenu *popup, const Report::PreparedReport *report, TReportPreview *preview);

// One command on the toolbar (picture only, caption as hint) and in the
// pop-up menu (caption and picture); an empty caption adds a separator.
QAction *addTool(QToolBar *tool, QMenu *popup, int image, const QString &caption, const QString &name);

// The printer that the print and printer set-up dialogs of every output
// window share for the whole run: it keeps the choices made there (the
// printer or the PDF file, the page set-up). It is never printed on.
QPrinter &reportPrinter();

// Asks for the printer with the print dialog (or the printer set-up dialog)
// titled with the report's title and, when confirmed, prints every page: on
// the chosen printer, or into the chosen PDF file. The dialogs offer the
// report's own paper, orientation and margins; other ones chosen there lay
// the report out on them for this print. A PDF file is proposed under the
// report's own name in the folder used last (the file of its last print
// when the report was printed last). Without a printer the printer set-up
// asks for the PDF file, and before overwriting one. A print that fails is
// reported over the window `parent` ("Tisk se nezdařil!" with the reason),
// which has the focus again afterwards, and leaves the next print working.
// False when cancelled or failed.
bool printWithDialog(QWidget *parent, const Report::PreparedReport &report, bool printerSetup);

// Writes every page of the report as a PDF file: to a temporary file beside
// `path`, renamed over it when complete, so that a failed write leaves the
// file that was there untouched. False, with the reason, when it failed.
bool writePdf(const QString &path, const Report::PreparedReport &report, QString *reason = nullptr);

// Shows the busy cursor while it lives.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Prints every page of the report on the printer as it is set.
void printOn(QPrinter &printer, const Report::PreparedReport &report);
