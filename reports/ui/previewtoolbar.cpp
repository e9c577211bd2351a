#include "reports/ui/previewtoolbar.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/filecopy.h"
#include "dialogs/questiondialog.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "reports/painter.h"
#include "reports/ui/reportpreview.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolBar>

#include <cmath>
#include <memory>
#include <optional>

namespace {

constexpr int previewHelpTopic = 602;
constexpr double zoomStep = 10;

// Keeps the shared printer until the application ends.
class PrinterHolder : public QObject
{
public:
    using QObject::QObject;
    QPrinter printer{QPrinter::HighResolution};
};

} // namespace

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

QPrinter &reportPrinter()
{
    static QPointer<PrinterHolder> holder;
    if (!holder)
        holder = new PrinterHolder(QCoreApplication::instance());
    return holder->printer;
}

void printOn(QPrinter &printer, const Report::PreparedReport &report)
{
    BusyCursor busy;
    printer.setFullPage(true);
    printer.setDocName(report.title);
    printer.setPrintRange(QPrinter::AllPages);
    Report::printReport(printer, report);
}

bool writePdf(const QString &path, const Report::PreparedReport &report, QString *reason)
{
    BusyCursor busy;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setTitle(report.title);
        writer.setCreator(QCoreApplication::applicationName());
        Report::printReport(writer, report);
    } catch (const std::exception &e) {
        if (reason)
            *reason = errorMessage(e);
        return false;
    }
    buffer.close();
    // Beside the target first, renamed over it when complete: a full disk
    // leaves the file that was there as it was.
    QString written;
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
    return settings.outputFormat() == QPrinter::PdfFormat || settings.printerName().isEmpty();
}

// The name of the report's own PDF file: its title, without the characters
// that a file name cannot hold.
QString pdfFileNameOf(const QString &title)
{
    QString name = title.trimmed();
    name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("_"));
    return (name.isEmpty() ? QStringLiteral("tisk") : name) + QStringLiteral(".pdf");
}

// The folder that the last PDF file went into in this run (empty: none yet).
QString &lastPdfFolder()
{
    static QString folder;
    return folder;
}

// The title of the report that the shared printer's file was chosen for.
QString &lastPrintedTitle()
{
    static QString title;
    return title;
}

// The PDF file proposed for a print of the report. The shared printer holds
// the file of the last print: the same report goes into the same file again;
// another report into a file of its own name, in the folder used last (the
// documents folder at first), so that no print proposes to overwrite another
// list's file.
QString proposedPdfFile(const QPrinter &settings, const QString &title)
{
    const QString last = settings.outputFileName();
    if (!last.isEmpty() && lastPrintedTitle() == title)
        return last;
    QString folder = last.isEmpty() ? lastPdfFolder() : QFileInfo(last).absolutePath();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A documents folder that was never made, or a folder removed since the
    // last print, would make the print dialog call the file write-protected.
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(pdfFileNameOf(title));
}

// Asks for the PDF file to print into, and before overwriting one; empty when cancelled.
QString askPdfFile(QWidget *parent, const QString &suggested, const QString &title)
{
    QFileDialog saveDlg(parent, title);
    saveDlg.setObjectName(QStringLiteral("pdfDlg"));
    saveDlg.setOption(QFileDialog::DontUseNativeDialog);
    saveDlg.setOption(QFileDialog::DontConfirmOverwrite);
    saveDlg.setAcceptMode(QFileDialog::AcceptSave);
    saveDlg.setFileMode(QFileDialog::AnyFile);
    saveDlg.setNameFilters({QStringLiteral("Soubory PDF (*.pdf)"), QStringLiteral("Všechny soubory (*)")});
    saveDlg.setDefaultSuffix(QStringLiteral("pdf"));
    saveDlg.setDirectory(QFileInfo(suggested).absolutePath());
    saveDlg.selectFile(QFileInfo(suggested).fileName());
    if (saveDlg.exec() != QDialog::Accepted || saveDlg.selectedFiles().isEmpty())
        return {};
    const QString file = saveDlg.selectedFiles().constFirst();
    if (QFileInfo::exists(file)
        && showDialog(title,
                      QStringLiteral("Soubor \"") + QDir::toNativeSeparators(file)
                          + QStringLiteral("\" již existuje.\r\nChcete jej přepsat?"),
                      dkQuestion, 0, parent)
               != TfDialogy::Yes)
        return {};
    return file;
}

// The paper of a page layout in report units.
Report::Paper paperOf(const QPageLayout &layout)
{
    const QSizeF size = layout.fullRect(QPageLayout::Point).size() * (Report::unitsPerInch / 72.0);
    const QMarginsF margins = layout.margins(QPageLayout::Point) * (Report::unitsPerInch / 72.0);
    return Report::Paper{size, margins};
}

// The page layout of a paper given in report units, its margins in
// millimetres as the page set-up shows them.
QPageLayout pageLayoutOf(const Report::Paper &paper)
{
    const QSizeF points = paper.size * (72.0 / Report::unitsPerInch);
    const bool landscape = points.width() > points.height();
    const QPageSize size(QSizeF(std::min(points.width(), points.height()), std::max(points.width(), points.height())),
                         QPageSize::Point, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       paper.margins * (25.4 / Report::unitsPerInch), QPageLayout::Millimeter);
}

bool samePaper(const Report::Paper &a, const Report::Paper &b)
{
    // Within a point: the dialogs round what they show.
    constexpr double tolerance = Report::unitsPerInch / 72.0;
    auto close = [](double x, double y) { return std::abs(x - y) < tolerance; };
    return close(a.size.width(), b.size.width()) && close(a.size.height(), b.size.height())
           && close(a.margins.left(), b.margins.left()) && close(a.margins.top(), b.margins.top())
           && close(a.margins.right(), b.margins.right()) && close(a.margins.bottom(), b.margins.bottom());
}

// Prints on a printer of its own for this job, set like the shared one, so
// that a job that fails leaves nothing behind for the next.
void printOnPrinter(const QPrinter &settings, const Report::PreparedReport &report)
{
    QPrinter job(QPrinter::HighResolution);
    job.setPrinterName(settings.printerName());
    job.setCopyCount(settings.copyCount());
    job.setCollateCopies(settings.collateCopies());
    job.setDuplex(settings.duplex());
    job.setColorMode(settings.colorMode());
    job.setPageOrder(settings.pageOrder());
    if (!job.isValid())
        throw AppError(QStringLiteral("Tiskárna \"") + settings.printerName() + QStringLiteral("\" není dostupná."));
    try {
        printOn(job, report);
    } catch (const std::exception &) {
        throw AppError(QStringLiteral("Tiskárna \"") + settings.printerName() + QStringLiteral("\" tisk nepřijala."));
    }
}

} // namespace

namespace {

// What the dialogs set for the print and what it writes: false when cancelled.
bool askForPrint(QWidget *parent, QPrinter &settings, const QString &title, bool printerSetup)
{
    if (printerSetup) {
        QPageSetupDialog dialog(&settings, parent);
        dialog.setWindowTitle(title);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // Without a printer, the page set-up prints into a PDF file as the print dialog offers.
        if (printsToFile(settings)) {
            const QString file = askPdfFile(parent, proposedPdfFile(settings, title), title);
            if (file.isEmpty())
                return false;
            settings.setOutputFileName(file);
        }
        return true;
    }
    // The print dialog shows the file it proposes when it prints into one.
    if (printsToFile(settings))
        settings.setOutputFileName(proposedPdfFile(settings, title));
    QPrintDialog dialog(&settings, parent);
    dialog.setWindowTitle(title);
    // The whole report is printed.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

bool printWithDialog(QWidget *parent, const Report::PreparedReport &report, bool printerSetup)
{
    // The shared printer only keeps the choices made in the dialogs; every
    // job prints on a device of its own. The dialogs offer the report's own
    // paper, orientation and margins, so that a print left as offered looks
    // as the preview.
    QPrinter &settings = reportPrinter();
    settings.setDocName(report.title);
    if (report.onPaper)
        settings.setPageLayout(pageLayoutOf(report.paper));
    if (!askForPrint(parent, settings, report.title, printerSetup))
        return false;
    lastPrintedTitle() = report.title;

    // Another paper, orientation or margins chosen: the report is laid out on them.
    std::optional<Report::PreparedReport> onChosenPaper;
    const Report::Paper chosen = paperOf(settings.pageLayout());
    if (report.onPaper && !samePaper(chosen, report.paper)) {
        BusyCursor busy;
        onChosenPaper = report.onPaper(chosen);
    }
    const Report::PreparedReport &printed = onChosenPaper ? *onChosenPaper : report;

    QString reason;
    bool done = true;
    if (printsToFile(settings)) {
        const QString file = settings.outputFileName();
        done = !file.isEmpty() && writePdf(file, printed, &reason);
        if (file.isEmpty())
            reason = QStringLiteral("Není zadán soubor PDF.");
        if (done)
            lastPdfFolder() = QFileInfo(file).absolutePath();
    } else {
        try {
            printOnPrinter(settings, printed);
        } catch (const std::exception &e) {
            done = false;
            reason = errorMessage(e);
        }
    }
    if (!done) {
        // Over the window that printed, which has the focus again afterwards:
        // its next print is of its own report.
        showDialog(report.title, QStringLiteral("Tisk se nezdařil!\r\n") + reason, dkError, 0, parent);
        if (parent) {
            parent->window()->raise();
            parent->window()->activateWindow();
        }
    }
    return done;
}

QAction *addTool(QToolBar *tool, QMenu *popup, int image, const QString &caption, const QString &name)
{
    if (caption.isEmpty()) {
        tool->addSeparator();
        popup->addSeparator();
        return nullptr;
    }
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

    QObject::connect(previous, &QAction::triggered, preview, [preview] {
        if (preview->currentPage() > 1)
            preview->setCurrentPage(preview->currentPage() - 1);
    });
    QObject::connect(next, &QAction::triggered, preview, [preview] {
        if (preview->currentPage() < preview->pageCount())
            preview->setCurrentPage(preview->currentPage() + 1);
    });
    QObject::connect(zoomIn, &QAction::triggered, preview, [preview] {
        if (preview->zoom() < 3 * preview->fullWidthZoom())
            preview->setZoom(preview->zoom() + zoomStep);
    });
    QObject::connect(zoomOut, &QAction::triggered, preview, [preview] {
        if (preview->zoom() > TReportPreview::minimumZoom)
            preview->setZoom(preview->zoom() - zoomStep);
    });
    QObject::connect(print, &QAction::triggered, preview,
                     [preview, report] { guarded([&] { printWithDialog(preview->window(), *report, false); }); });
    QObject::connect(setup, &QAction::triggered, preview,
                     [preview, report] { guarded([&] { printWithDialog(preview->window(), *report, true); }); });
    QObject::connect(help, &QAction::triggered, preview, [] {
        bool callHelp = true;
        if (dm)
            dm->appHelp(1, previewHelpTopic, callHelp);
        else
            openHelpTopic(previewHelpTopic);
    });
}
