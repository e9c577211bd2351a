/*
 * Prints a chart's page and saves its drawing as a PNG or SVG picture. The chart is a Paint
 * callback that draws into a 1123 by 700 rectangle. writePng and writeSvg write through QSaveFile,
 * so a failed write leaves any earlier file in place. savePicture asks for the path and reports
 * failures. addCommands puts the four actions on a toolbar and connects them to printing or
 * saving.
 */
#include "evaluation/ui/chartoutput.h"

#include "dialogs/questiondialog.h"
#include "exchange/ui/gridexport.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "reports/ui/previewtoolbar.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QToolBar>

namespace ChartOutput {

namespace {

QRectF pictureRect()
{
    return QRectF(0, 0, pictureWidth, pictureHeight);
}

QString notSavedText(const QString &path)
{
    return QStringLiteral("Soubor ") + QDir::toNativeSeparators(path) + QStringLiteral(" se nepodařilo uložit.\n");
}

} // namespace

bool writePng(const QString &path, const Paint &paint, QString *reason)
{
    constexpr double scale = 2;
    // Twice the size in pixels, 2246 by 1400. The painter's scale lets the callback still draw in
    // 1123 by 700 units.
    QImage image((pictureRect().size() * scale).toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter ends when this block closes, before the image is saved.
        QPainter painter(&image);
        painter.scale(scale, scale);
        paint(painter, pictureRect());
    }
    QSaveFile file(path);
    // Only a successful commit replaces the target file; a failure at any step leaves it as it
    // was.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

bool writeSvg(const QString &path, const Paint &paint, const QString &title, QString *reason)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(pictureRect().size().toSize());
        svg.setViewBox(pictureRect());
        svg.setResolution(96);
        svg.setTitle(title);
        QPainter painter;
        // On failure the write is cancelled, so the target file is not replaced.
        if (!painter.begin(&svg)) {
            file.cancelWriting();
            if (reason)
                *reason = file.errorString();
            return false;
        }
        painter.fillRect(pictureRect(), Qt::white);
        paint(painter, pictureRect());
        painter.end();
    }
    // The generator and painter have ended by now, so all their output is in the file when it is
    // committed.
    if (!file.commit()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

bool savePicture(QWidget *parent, const Paint &paint, const QString &title, const QString &fileName,
                 const QString &suffix)
{
    const bool png = suffix == QLatin1String("png");
    const QString caption = png ? QStringLiteral("Uložit obrázek PNG") : QStringLiteral("Uložit obrázek SVG");
    QFileDialog saveDlg(parent, caption);
    GridExport::prepareFileDialog(saveDlg, QStringLiteral("pictureDlg"));
    saveDlg.setNameFilters({png ? QStringLiteral("Obrázky PNG (*.png)") : QStringLiteral("Obrázky SVG (*.svg)"),
                            QStringLiteral("Všechny soubory (*)")});
    saveDlg.setAcceptMode(QFileDialog::AcceptSave);
    saveDlg.setFileMode(QFileDialog::AnyFile);
    saveDlg.setDefaultSuffix(suffix);
    saveDlg.selectFile(fileName + QLatin1Char('.') + suffix);
    // Also covers a dialog accepted without any selected file.
    if (saveDlg.exec() != QDialog::Accepted || saveDlg.selectedFiles().isEmpty())
        return false;
    const QString path = saveDlg.selectedFiles().constFirst();
    GridExport::rememberFolder(path);
    QString reason;
    bool written = false;
    {
        // The busy cursor is dropped before any error dialog appears.
        BusyCursor busy;
        written = png ? writePng(path, paint, &reason) : writeSvg(path, paint, title, &reason);
    }
    if (!written)
        showDialog(caption, notSavedText(path) + reason, dkError, 0, parent);
    return written;
}

void addAltKey(QAction *action)
{
    // Gives Alt+T for "&Tisk..."; a text without "&" gives none, and the action keeps its
    // shortcuts unchanged.
    const QKeySequence alt = QKeySequence::mnemonic(action->text());
    if (alt.isEmpty())
        return;
    QList<QKeySequence> keys = action->shortcuts();
    // Adds to the existing shortcuts, so Print's standard key stays.
    keys << alt;
    action->setShortcuts(keys);
}

Commands addCommands(QWidget *window, QToolBar *tool, const std::function<Report::PreparedReport()> &report,
                     const Paint &paint, const std::function<QString()> &title, const QString &fileName)
{
    tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // An image index below 0 gives the action no icon. The actions belong to `window`, so they are
    // freed with it.
    auto add = [&](int image, const QString &caption, const QString &name) {
        auto *action = new QAction(image >= 0 ? imageListIcon(image) : QIcon(), caption, window);
        action->setObjectName(name);
        tool->addAction(action);
        return action;
    };
    Commands commands;
    commands.print = add(8, QStringLiteral("&Tisk..."), QStringLiteral("chartPrint"));
    commands.print->setShortcut(QKeySequence(QKeySequence::Print));
    commands.printerSetup = add(3, QStringLiteral("&Nastavení tiskárny..."), QStringLiteral("chartPrinterSetup"));
    commands.savePng = add(6, QStringLiteral("Uložit &PNG..."), QStringLiteral("chartSavePng"));
    commands.saveSvg = add(6, QStringLiteral("Uložit &SVG..."), QStringLiteral("chartSaveSvg"));
    for (QAction *action : {commands.print, commands.printerSetup, commands.savePng, commands.saveSvg})
        addAltKey(action);
    QObject::connect(commands.print, &QAction::triggered, window,
                     [window, report] { guarded([&] { printWithDialog(window, report(), false); }); });
    QObject::connect(commands.printerSetup, &QAction::triggered, window,
                     [window, report] { guarded([&] { printWithDialog(window, report(), true); }); });
    QObject::connect(commands.savePng, &QAction::triggered, window, [window, paint, title, fileName] {
        // title() is also called at the moment of saving, so the picture takes the chart's current
        // title.
        guarded([&] { savePicture(window, paint, title(), fileName, QStringLiteral("png")); });
    });
    QObject::connect(commands.saveSvg, &QAction::triggered, window, [window, paint, title, fileName] {
        guarded([&] { savePicture(window, paint, title(), fileName, QStringLiteral("svg")); });
    });
    return commands;
}

} // namespace ChartOutput
