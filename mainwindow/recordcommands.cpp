/*
 * Carries out the main window's record commands on the global data module dm. Add and edit
 * remember the current RECID, call the caller's editor routine, and pass both the saved and the
 * remembered RECID to dm->locateRecord to reposition the table. The delete commands first check
 * dependent tables with recordExists and warn that those rows will go too. They then ask for
 * confirmation and, after deleting, refresh or recalculate what depends on the deleted row. Every
 * command except writingRefused dereferences dm directly.
 */
#include "mainwindow/recordcommands.h"

#include "data/datamodule.h"
#include "data/sqlerror.h"
#include "dialogs/questiondialog.h"

#include <QWidget>

namespace {

const QString warningTitle = QStringLiteral("Upozornění");

// 0 stands for no row, which is what an empty table gives.
qint64 currentRecid(const TTable *table)
{
    return table->isEmpty() ? 0 : table->recid();
}

} // namespace

void addRecordCommand(TTable &table, QWidget *grid, const EditRoutine &editRecord)
{
    // Taken before the editor opens, because editing may move the table's cursor.
    const qint64 remembered = currentRecid(&table);
    const qint64 saved = editRecord(true);
    if (grid)
        grid->setFocus();
    // For example, if the editor saved RECID 57 and the table was on 12, both are passed, and
    // locateRecord can fall back to 12 when the result is -1.
    dm->locateRecord(table, saved, remembered);
}

void editRecordCommand(TTable &table, QWidget *grid, const EditRoutine &editRecord, bool focusFirst)
{
    const qint64 remembered = currentRecid(&table);
    // The saved RECID is ignored, and -1 is passed below, so only the remembered row counts.
    editRecord(false);
    if (grid && focusFirst)
        grid->setFocus();
    dm->locateRecord(table, -1, remembered);
    if (grid && !focusFirst)
        grid->setFocus();
}

void deleteDevice()
{
    TTable *devices = dm->tZarizeni;
    // On an empty table there is nothing to ask or delete.
    if (devices->isEmpty())
        return;
    const qint64 device = currentRecid(devices);
    // The device's own records go with it (the database's delete trigger):
    // say so first.
    if (dm->recordExists(QStringLiteral("UKONY"), QStringLiteral("ZARID"), device)
        || dm->recordExists(QStringLiteral("PROVOZ"), QStringLiteral("ZARID"), device)) {
        const QString text = QStringLiteral("Zařízení \"") + dm->deviceTitle()
                             + QStringLiteral("\" již má pořízeny záznamy v předepsaných pracech, nebo provozních "
                                              "záznamech. Budou vymazány také.");
        // Only an explicit No cancels; any other answer goes on to the usual confirmation.
        if (showDialog(warningTitle, text, dkWarning, 0) == TfDialogy::No)
            return;
    }
    if (showDialog(QStringLiteral("Vymazat zařízení ") + dm->deviceTitle(),
                   QStringLiteral("Opravdu vymazat toto zařízení?"), dkQuestion, 0)
        == TfDialogy::Yes)
        devices->deleteRecord();
}

void deletePrescribedWork()
{
    TTable *works = dm->tUkony;
    if (works->isEmpty())
        return;
    // Read before deleting, because both dialog texts need it.
    const QString name = works->value(QStringLiteral("LUKONN")).toString();
    if (dm->recordExists(QStringLiteral("PROVED"), QStringLiteral("UKONID"), currentRecid(works))) {
        const QString text = QStringLiteral("Předepsaná práce \"") + name
                             + QStringLiteral("\" již má pořízeny záznamy v údržbě. Budou vymazány také.");
        if (showDialog(warningTitle, text, dkWarning, 0) == TfDialogy::No)
            return;
    }
    if (showDialog(QStringLiteral("Vymazat předepsanou práci"),
                   QStringLiteral("Opravdu vymazat tento záznam (") + name + QStringLiteral(") ?"), dkQuestion, 0)
        == TfDialogy::Yes) {
        works->deleteRecord();
        // Both tables are refreshed, because the PROVED rows of the deleted work disappear with
        // it.
        works->refresh();
        dm->tProved->refresh();
    }
}

void deletePerformedMaintenance()
{
    TTable *performed = dm->tProved;
    // The && short-circuits, so an empty table shows no dialog.
    if (!performed->isEmpty()
        && showDialog(QStringLiteral("Vymazat údržbu"), QStringLiteral("Opravdu vymazat vybraný záznam údržby?"),
                      dkQuestion, 0)
               == TfDialogy::Yes) {
        performed->deleteRecord();
        performed->refresh();
    }
}

void deleteOperationRecord()
{
    TTable *records = dm->tProvoz;
    if (!records->isEmpty()
        && showDialog(QStringLiteral("Vymazat provoz"), QStringLiteral("Opravdu vymazat vybraný provozní záznam?"),
                      dkQuestion, 0)
               == TfDialogy::Yes) {
        records->deleteRecord();
        // The states are recalculated because an operation record was removed.
        dm->recalcStates();
    }
}

void openDeviceDocument()
{
    const qint64 device = currentRecid(dm->tZarizeni);
    // Checked first so that a missing document and a failed open give different messages.
    if (!dm->hasDocument(device)) {
        showDialog(warningTitle, QStringLiteral("Vybrané zařízení nemá vložen žádný dokument."), dkInformation, 0);
        return;
    }
    if (!dm->openDocument(device))
        showDialog(warningTitle, QStringLiteral("Dokument se nepodařilo otevřit."), dkError, 0);
}

bool writingRefused()
{
    // Without a data module nothing is refused, and the command goes on.
    if (!dm || dm->mayWrite())
        return false;
    showDialog(QStringLiteral("Upozornění"), noWriteRightsText(), dkInformation, 0);
    return true;
}
