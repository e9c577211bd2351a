// The main window's print commands: each opens its list for the current
// rows, or brings the list's open window to the front.

#include "data/datamodule.h"
#include "evaluation/ui/resultwindow.h"
#include "mainwindow/mainwindow.h"
#include "reports/ui/reportwindow.h"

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
