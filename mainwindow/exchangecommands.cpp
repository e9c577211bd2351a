// The main window's spreadsheet commands: "Export do CSV..." at the end of
// each grid's pop-up menu, and "Import z CSV..." in the menu "Data".

#include "data/datamodule.h"
#include "exchange/ui/calendarexport.h"
#include "exchange/ui/gridexport.h"
#include "exchange/ui/importpreview.h"
#include "grid/dbgrid.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/recordcommands.h"
#include "mainwindow/statusfields.h"
#include "platform/application.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>

namespace {
const QString exportCaption = GridExport::commandCaption();
const QString exportHint = GridExport::commandHint();
} // namespace

void TsvcMainWnd::createExchangeCommands()
{
    struct Export
    {
        const char *name;
        QMenu *menu;
        TDBGrid *grid;
        const char *file;
    };
    const Export exports[] = {
        {"acExportZ", popupZ, gridZarizeni, "zarizeni.csv"},
        {"acExportPz", popupPz, gridProvoz, "provoz.csv"},
        {"acExportU", popupU, gridUkony, "predepsane-prace.csv"},
        {"acExportPd", popupPd, gridProvedeno, "udrzba.csv"},
    };
    for (const Export &e : exports) {
        auto *a = new QAction(exportCaption, this);
        a->setObjectName(QString::fromLatin1(e.name));
        a->setToolTip(exportHint);
        a->setStatusTip(exportHint);
        e.menu->addSeparator();
        e.menu->addAction(a);
        e.menu->setToolTipsVisible(true);
        TDBGrid *grid = e.grid;
        const QString file = QString::fromLatin1(e.file);
        connect(a, &QAction::triggered, this,
                [this, grid, file] { guarded([this, grid, file] { GridExport::exportGrid(grid, file, this); }); });
    }

    auto *import = new QAction(QStringLiteral("Import z CSV..."), this);
    import->setObjectName(QStringLiteral("acImport"));
    import->setToolTip(QStringLiteral("Přidat zařízení nebo provozní záznamy ze souboru CSV"));
    import->setStatusTip(import->toolTip());
    // Not one of the action list's commands; it is available exactly when
    // the catalogue command is (whenever a database is connected).
    QAction *catalogue = action(QStringLiteral("acUtypy"));
    import->setEnabled(catalogue->isEnabled());
    connect(catalogue, &QAction::enabledChanged, import, &QAction::setEnabled);
    connect(import, &QAction::triggered, this, [this] {
        guarded([this] {
            if (!writingRefused())
                acImportExecute();
        });
    });
    for (QAction *menu : menuBar()->actions()) {
        if (menu->menu() && menu->text().remove(QLatin1Char('&')) == QLatin1String("Data")) {
            menu->menu()->addSeparator();
            menu->menu()->addAction(import);
        }
    }

    // The due dates of all devices for a calendar program, at the end of
    // the menu "Výstupy"; available when the evaluation of all devices is.
    auto *calendar = new QAction(CalendarExport::commandCaption(), this);
    calendar->setObjectName(QStringLiteral("acExportCal"));
    calendar->setToolTip(CalendarExport::commandHint());
    calendar->setStatusTip(calendar->toolTip());
    QAction *resultAll = action(QStringLiteral("acResultAll"));
    calendar->setEnabled(resultAll->isEnabled());
    connect(resultAll, &QAction::enabledChanged, calendar, &QAction::setEnabled);
    connect(calendar, &QAction::triggered, this, [this] { guarded([this] { CalendarExport::exportCalendar(this); }); });
    for (QAction *menu : menuBar()->actions()) {
        if (menu->menu() && menu->text().remove(QLatin1Char('&')) == QStringLiteral("Výstupy")) {
            menu->menu()->addSeparator();
            menu->menu()->addAction(calendar);
        }
    }
}

void TsvcMainWnd::acImportExecute()
{
    QFileDialog openDlg(this, QStringLiteral("Import z CSV"));
    GridExport::prepareFileDialog(openDlg, QStringLiteral("importDlg"));
    openDlg.setAcceptMode(QFileDialog::AcceptOpen);
    openDlg.setFileMode(QFileDialog::ExistingFile);
    if (openDlg.exec() != QDialog::Accepted || openDlg.selectedFiles().isEmpty())
        return;
    const QString path = openDlg.selectedFiles().constFirst();
    GridExport::rememberFolder(path);
    importFrom(path);
}

bool TsvcMainWnd::importFrom(const QString &path)
{
    // Operation records of a file that does not say their device go to the
    // current device.
    std::optional<qint64> current;
    if (!dm->tZarizeni->isEmpty())
        current = dm->tZarizeni->value(QStringLiteral("RECID")).toLongLong();
    Exchange::ImportResult result;
    const bool added = TfImport::importFile(path, current, this, &result);
    if (added) {
        dm->tZarizeni->refresh();
        dm->tProvoz->refresh();
        updateActions();
        // New devices and running states change what is due: the devices
        // that got rows are counted again.
        if (statusFields)
            statusFields->devicesChanged(result.newDevices + result.devicesWithRecords);
    }
    return added;
}
