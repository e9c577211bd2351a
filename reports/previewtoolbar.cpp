/*
 * Connects the report preview to printing: tool bar and pop-up menu commands for paging, zoom,
 * printing and help, and the printing path behind them. One shared QPrinter, kept under the
 * application object, holds the choices made in the print and page set-up dialogs. printWithDialog
 * shows one of those dialogs on it and then either writes a PDF through writePdf or copies the
 * settings to a new printer for the job. Both paths end in Report::printReport, and failures of a
 * job are reported in an error dialog and in the function's result.
 */
#include "reports/previewtoolbar.h"

#include "data/apperror.h"
#include "data/filecopy.h"
#include "data/svcdm.h"
#include "dialogs/dialogy.h"
#include "platform/dmui.h"
#include "platform/imagelist.h"
#include "reports/painter.h"
#include "reports/reportpreview.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>
#include <QToolBar>

#include <memory>

namespace {

constexpr int previewHelpTopic = 602;
// Each zoom command moves the preview's zoom by this amount.
constexpr double zoomStep = 10;

// Keeps the shared printer until the application ends.
class PrinterHolder : public QObject
{
public:
    using QObject::QObject;
    // HighResolution makes the printer paint at the device's own resolution.
    QPrinter printer{QPrinter::HighResolution};
};

} // namespace

BusyCursor::BusyCursor()
{
    // Qt keeps override cursors on a stack, so nested BusyCursor objects restore in turn.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

QPrinter &reportPrinter()
{
    // QPointer drops back to null if the holder is deleted with its parent, so a later call makes
    // a new holder instead of using a dangling pointer.
    static QPointer<PrinterHolder> holder;
    if (!holder)
        holder = new PrinterHolder(QCoreApplication::instance());
    return holder->printer;
}

void printOn(QPrinter &printer, const Report::PreparedReport &report)
{
    BusyCursor busy;
    // With a full page, the painter's origin is the paper's corner, where printReport draws the
    // pages.
    printer.setFullPage(true);
    printer.setDocName(report.title);
    printer.setPrintRange(QPrinter::AllPages);
    Report::printReport(printer, report);
}

bool writePdf(const QString &path, const Report::PreparedReport &report, QString *reason)
{
    BusyCursor busy;
    // The document is built in memory, so a failure inside printReport leaves no partial file on
    // disk.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        // The writer lives only inside the try block, so it is gone before the buffer is closed
        // and its bytes are written out.
        QPdfWriter writer(&buffer);
        // At 1200 dpi the painter scale is 12.5 dots per report unit.
        writer.setResolution(1200);
        writer.setTitle(report.title);
        writer.setCreator(QCoreApplication::applicationName());
        Report::printReport(writer, report);
    } catch (const std::exception &e) {
        // The reason is optional: with a null pointer the message is dropped.
        if (reason)
            *reason = errorMessage(e);
        return false;
    }
    buffer.close();
    // Beside the target first, renamed over it when complete: a full disk
    // leaves the file that was there as it was.
    QString written;
    // Whatever writeReplacing puts in `written` is appended under the message that names the file.
    if (!FileCopy::writeReplacing(path, buffer.data(), &written)) {
        if (reason)
            *reason = QStringLiteral("Soubor \"") + QDir::toNativeSeparators(path)
                      + QStringLiteral("\" se nepodařilo zapsat.\n") + written;
        return false;
    }
    return true;
}

namespace {

// The printer set in the dialogs writes a PDF file (also when no printer is installed).
bool printsToFile(const QPrinter &settings)
{
    // An empty printer name counts as printing to a file.
    return settings.outputFormat() == QPrinter::PdfFormat || settings.printerName().isEmpty();
}

// Asks for the PDF file to print into, and before overwriting one; empty when cancelled.
QString askPdfFile(QWidget *parent, const QPrinter &settings, const QString &title)
{
    QFileDialog saveDlg(parent, title);
    saveDlg.setObjectName(QStringLiteral("pdfDlg"));
    saveDlg.setOption(QFileDialog::DontUseNativeDialog);
    // The overwrite question is asked below, in the program's own dialog.
    saveDlg.setOption(QFileDialog::DontConfirmOverwrite);
    saveDlg.setAcceptMode(QFileDialog::AcceptSave);
    saveDlg.setFileMode(QFileDialog::AnyFile);
    saveDlg.setNameFilters({QStringLiteral("Soubory PDF (*.pdf)"), QStringLiteral("Všechny soubory (*)")});
    saveDlg.setDefaultSuffix(QStringLiteral("pdf"));
    // The last file chosen is kept in the shared printer, so it is offered again next time.
    QString suggested = settings.outputFileName();
    if (suggested.isEmpty()) {
        QString name = title;
        // Characters not allowed in Windows file names become underscores, so a title "Seznam 1/2"
        // suggests "Seznam 1_2.pdf" in the documents folder.
        name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("_"));
        suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                        .filePath(name + QStringLiteral(".pdf"));
    }
    saveDlg.setDirectory(QFileInfo(suggested).absolutePath());
    saveDlg.selectFile(QFileInfo(suggested).fileName());
    if (saveDlg.exec() != QDialog::Accepted || saveDlg.selectedFiles().isEmpty())
        return {};
    const QString file = saveDlg.selectedFiles().constFirst();
    // Any answer but Yes returns empty, the same as Cancel.
    if (QFileInfo::exists(file)
        && showDialog(title,
                      QStringLiteral("Soubor \"") + QDir::toNativeSeparators(file)
                          + QStringLiteral("\" již existuje.\r\nChcete jej přepsat?"),
                      dkQuestion)
               != TfDialogy::Yes)
        return {};
    return file;
}

// Prints on a printer of its own for this job, set like the shared one, so
// that a job that fails leaves nothing behind for the next.
void printOnPrinter(const QPrinter &settings, const Report::PreparedReport &report)
{
    // Only the dialog choices are copied; printReport sets the page size, orientation and margins
    // itself.
    QPrinter job(QPrinter::HighResolution);
    job.setPrinterName(settings.printerName());
    job.setCopyCount(settings.copyCount());
    job.setCollateCopies(settings.collateCopies());
    job.setDuplex(settings.duplex());
    job.setColorMode(settings.colorMode());
    job.setPageOrder(settings.pageOrder());
    // An invalid printer (a name that no installed printer has) fails before anything is painted.
    if (!job.isValid())
        throw AppError(QStringLiteral("Tiskárna \"") + settings.printerName() + QStringLiteral("\" není dostupná."));
    try {
        printOn(job, report);
    } catch (const std::exception &) {
        throw AppError(QStringLiteral("Tiskárna \"") + settings.printerName()
                       + QStringLiteral("\" tisk nepřijala."));
    }
}

} // namespace

bool printWithDialog(QWidget *parent, const Report::PreparedReport &report, bool printerSetup)
{
    // The shared printer only keeps the choices made in the dialogs; every
    // job prints on a device of its own.
    QPrinter &settings = reportPrinter();
    settings.setDocName(report.title);
    if (printerSetup) {
        QPageSetupDialog dialog(&settings, parent);
        dialog.setWindowTitle(report.title);
        // Cancel returns false without a message.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // Without a printer, the page set-up prints into a PDF file as the print dialog offers.
        if (printsToFile(settings)) {
            const QString file = askPdfFile(parent, settings, report.title);
            if (file.isEmpty())
                return false;
            settings.setOutputFileName(file);
        }
    } else {
        QPrintDialog dialog(&settings, parent);
        dialog.setWindowTitle(report.title);
        // The whole report is printed.
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    QString reason;
    bool printed = true;
    if (printsToFile(settings)) {
        // With no file name, writePdf is not called, and the failure gets a reason of its own.
        printed = !settings.outputFileName().isEmpty() && writePdf(settings.outputFileName(), report, &reason);
        if (settings.outputFileName().isEmpty())
            reason = QStringLiteral("Není zadán soubor PDF.");
    } else {
        try {
            printOnPrinter(settings, report);
        } catch (const std::exception &e) {
            printed = false;
            reason = errorMessage(e);
        }
    }
    // A single error dialog serves both paths: the fixed message followed by the reason.
    if (!printed)
        showDialog(report.title, QStringLiteral("Tisk se nezdařil!\r\n") + reason, dkError);
    return printed;
}

QAction *addTool(QToolBar *tool, QMenu *popup, int image, const QString &caption, const QString &name)
{
    // An empty caption adds a separator to both the tool bar and the menu and returns null, which
    // the callers ignore.
    if (caption.isEmpty()) {
        tool->addSeparator();
        popup->addSeparator();
        return nullptr;
    }
    // The action is owned by the tool bar and shared with the menu, so either one runs the same
    // connections.
    auto *action = new QAction(imageListIcon(image), caption, tool);
    action->setObjectName(name);
    action->setToolTip(caption);
    tool->addAction(action);
    popup->addAction(action);
    return action;
}

void buildPreviewToolbar(QToolBar *tool, QMenu *popup, const Report::PreparedReport *report, TReportPreview *preview)
{
    tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QAction *previous = addTool(tool, popup, 9, QStringLiteral("Předchozí strana"), QStringLiteral("previousPage"));
    QAction *next = addTool(tool, popup, 10, QStringLiteral("Další strana"), QStringLiteral("nextPage"));
    addTool(tool, popup, -1, QString(), QString());
    QAction *zoomIn = addTool(tool, popup, 17, QStringLiteral("Zvětšit"), QStringLiteral("zoomIn"));
    QAction *zoomOut = addTool(tool, popup, 18, QStringLiteral("Zmenšit"), QStringLiteral("zoomOut"));
    addTool(tool, popup, -1, QString(), QString());
    QAction *print = addTool(tool, popup, 8, QStringLiteral("Odeslat na tiskárnu"), QStringLiteral("printReport"));
    QAction *setup = addTool(tool, popup, 3, QStringLiteral("Nastavení tiskárny"), QStringLiteral("printerSetup"));
    addTool(tool, popup, -1, QString(), QString());
    QAction *help = addTool(tool, popup, 16, QStringLiteral("Nápověda"), QStringLiteral("previewHelp"));
    // Keys for the window's commands (F1 is the window's own help key).
    previous->setShortcut(QKeySequence(Qt::Key_PageUp));
    next->setShortcut(QKeySequence(Qt::Key_PageDown));
    zoomIn->setShortcut(QKeySequence(QKeySequence::ZoomIn));
    zoomOut->setShortcut(QKeySequence(QKeySequence::ZoomOut));
    print->setShortcut(QKeySequence(QKeySequence::Print));

    // Each connection has the preview as its context, so it is dropped when the preview is
    // destroyed. Pages count from 1, so Previous stops at page 1 and Next stops at pageCount.
    QObject::connect(previous, &QAction::triggered, preview, [preview] {
        if (preview->currentPage() > 1)
            preview->setCurrentPage(preview->currentPage() - 1);
    });
    QObject::connect(next, &QAction::triggered, preview, [preview] {
        if (preview->currentPage() < preview->pageCount())
            preview->setCurrentPage(preview->currentPage() + 1);
    });
    QObject::connect(zoomIn, &QAction::triggered, preview, [preview] {
        // The limit is checked before the step, so the zoom can pass it by up to one step: with a
        // full-width zoom of 100, a zoom of 295 goes to 305.
        if (preview->zoom() < 3 * preview->fullWidthZoom())
            preview->setZoom(preview->zoom() + zoomStep);
    });
    QObject::connect(zoomOut, &QAction::triggered, preview, [preview] {
        // The zoom can likewise end below minimumZoom by less than one step.
        if (preview->zoom() > TReportPreview::minimumZoom)
            preview->setZoom(preview->zoom() - zoomStep);
    });
    // The report is captured as a pointer, so the PreparedReport must outlive the preview's
    // actions.
    QObject::connect(print, &QAction::triggered, preview, [preview, report] {
        guarded([&] { printWithDialog(preview->window(), *report, false); });
    });
    QObject::connect(setup, &QAction::triggered, preview, [preview, report] {
        guarded([&] { printWithDialog(preview->window(), *report, true); });
    });
    QObject::connect(help, &QAction::triggered, preview, [] {
        bool callHelp = true;
        // Without dm, the help topic is opened directly.
        if (dm)
            dm->appHelp(1, previewHelpTopic, callHelp);
        else
            openHelpTopic(previewHelpTopic);
    });
}
