#include "reports/previewtoolbar.h"

#include "data/svcdm.h"
#include "platform/dmui.h"
#include "platform/imagelist.h"
#include "reports/painter.h"
#include "reports/reportpreview.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>
#include <QToolBar>

#include <memory>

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

bool printWithDialog(QWidget *parent, const Report::PreparedReport &report, bool printerSetup)
{
    QPrinter &printer = reportPrinter();
    if (printerSetup) {
        QPageSetupDialog dialog(&printer, parent);
        dialog.setWindowTitle(report.title);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(report.title);
        // The whole report is printed.
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    printOn(printer, report);
    return true;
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
    QObject::connect(print, &QAction::triggered, preview, [preview, report] {
        guarded([&] { printWithDialog(preview->window(), *report, false); });
    });
    QObject::connect(setup, &QAction::triggered, preview, [preview, report] {
        guarded([&] { printWithDialog(preview->window(), *report, true); });
    });
    QObject::connect(help, &QAction::triggered, preview, [] {
        bool callHelp = true;
        if (dm)
            dm->appHelp(1, previewHelpTopic, callHelp);
        else
            openHelpTopic(previewHelpTopic);
    });
}
