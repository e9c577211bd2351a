// The main window's print commands: each opens its list for the current
// rows, or brings the list's open window to the front.

#include "data/datamodule.h"
#include "evaluation/ui/devicechartwindow.h"
#include "evaluation/ui/monthsaheadwindow.h"
#include "evaluation/ui/resultwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "reports/ui/reportwindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace {

// The RECID of a table's current row; 0 for an empty table.
qint64 currentRecid(const TTable *table)
{
    return table->isEmpty() ? 0 : table->recid();
}

} // namespace

void TsvcMainWnd::acPrintZExecute()
{
    TrRepo::printDevices(0, 0);
}

void TsvcMainWnd::acPrintDetExecute()
{
    TrRepo::printDeviceDetail(0, 1);
}

// The per-device lists: one window per list and device, whichever row of
// the device's tables is current.
void TsvcMainWnd::acPrintUExecute()
{
    TrRepo::printWorks(1, int(currentRecid(dm->tZarizeni)));
}

void TsvcMainWnd::acPrintUdrExecute()
{
    TrRepo::printPerformed(2, int(currentRecid(dm->tZarizeni)));
}

void TsvcMainWnd::acPrintPExecute()
{
    TrRepo::printOperations(3, int(currentRecid(dm->tZarizeni)));
}

void TsvcMainWnd::acResultExecute()
{
    TfResult::showDevice(currentRecid(dm->tZarizeni));
}

void TsvcMainWnd::acResultAllExecute()
{
    TfResult::showAllDevices();
}

// The charts, after the evaluations in the menu "Výstupy": the current
// device's chart (also on the device grid's toolbar, available when its
// evaluation is) and the months ahead of the devices the device grid shows
// (available when the evaluation of all devices is).
void TsvcMainWnd::createChartCommands()
{
    auto command = [this](const QString &name, const QString &caption, QAction *follows) {
        auto *chart = new QAction(programIcon(QStringLiteral("chart")), caption, this);
        chart->setObjectName(name);
        chart->setToolTip(caption);
        chart->setStatusTip(caption);
        chart->setEnabled(follows->isEnabled());
        connect(follows, &QAction::enabledChanged, chart, &QAction::setEnabled);
        return chart;
    };
    QAction *deviceChart =
        command(QStringLiteral("acChart"), QStringLiteral("Graf provozu zařízení"), action(QStringLiteral("acResult")));
    connect(deviceChart, &QAction::triggered, this,
            [this] { guarded([] { TfDeviceChart::showDevice(currentRecid(dm->tZarizeni)); }); });
    QAction *months = command(QStringLiteral("acMonths"), QStringLiteral("Výhled údržby na 12 měsíců"),
                              action(QStringLiteral("acResultAll")));
    connect(months, &QAction::triggered, this, [this] { guarded([] { TfMonthsAhead::showFleet(); }); });

    QAction *resultAll = action(QStringLiteral("acResultAll"));
    for (QAction *menu : menuBar()->actions()) {
        if (menu->menu() && menu->text().remove(QLatin1Char('&')) == QStringLiteral("Výstupy")) {
            const QList<QAction *> entries = menu->menu()->actions();
            const qsizetype at = entries.indexOf(resultAll);
            QAction *before = at >= 0 && at + 1 < entries.size() ? entries[at + 1] : nullptr;
            menu->menu()->insertAction(before, deviceChart);
            menu->menu()->insertAction(before, months);
        }
    }
    // On the device grid's toolbar, beside the evaluation of all devices.
    const QList<QAction *> tools = toolLU->actions();
    const qsizetype at = tools.indexOf(resultAll);
    toolLU->insertAction(at >= 0 && at + 1 < tools.size() ? tools[at + 1] : nullptr, deviceChart);
}
