/*
 * Runs the calendar export command. It checks for a database connection, asks for the target file
 * through the grid export's shared file dialog, and writes the calendar while a progress guard and
 * a wait cursor are shown. It then reports in a dialog either the number of events written or the
 * reason for failure.
 */
#include "exchange/ui/calendarexport.h"

#include "data/datamodule.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "exchange/calendar.h"
#include "exchange/ui/gridexport.h"
#include "platform/application.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QScopeGuard>

namespace CalendarExport {

QString commandCaption()
{
    return QStringLiteral("Export termínů do kalendáře...");
}

QString commandHint()
{
    return QStringLiteral("Uložit termíny předepsaných prací všech zařízení do souboru kalendáře (iCalendar, .ics)");
}

bool exportCalendar(QWidget *parent)
{
    // Without a connected data module there is nothing to evaluate, so the command does nothing
    // and returns false.
    if (!dm || !dm->isConnected())
        return false;
    QFileDialog saveDlg(parent, QStringLiteral("Export termínů do kalendáře"));
    GridExport::prepareFileDialog(saveDlg, QStringLiteral("calendarDlg"));
    // These settings come after prepareFileDialog, so they replace its CSV name filters and help
    // topic with the calendar's own.
    saveDlg.setNameFilters({QStringLiteral("Kalendář iCalendar (*.ics)"), QStringLiteral("Všechny soubory (*)")});
    setHelpContext(&saveDlg, helpTopic);
    saveDlg.setAcceptMode(QFileDialog::AcceptSave);
    saveDlg.setFileMode(QFileDialog::AnyFile);
    saveDlg.setDefaultSuffix(QStringLiteral("ics"));
    saveDlg.selectFile(QStringLiteral("terminy-udrzby.ics"));
    if (saveDlg.exec() != QDialog::Accepted || saveDlg.selectedFiles().isEmpty())
        return false;
    const QString path = saveDlg.selectedFiles().constFirst();
    // The folder is remembered as soon as a file is chosen, so it is kept even when the write then
    // fails.
    GridExport::rememberFolder(path);

    QString reason;
    int count = 0;
    bool written = false;
    {
        CoreUi::ProgressGuard busy(QStringLiteral("Probíhá export..."));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The scope guard restores the cursor when the block ends, including when writeFile
        // throws.
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        written = Calendar::writeFile(dm->db, path, &reason, &count);
    }
    // The evaluation wrote the works' active flags: the grid shows them.
    if (dm->tUkony->isOpen() && dm->tUkony->state() == TTable::State::Browse)
        dm->tUkony->refresh();
    if (!written) {
        showDialog(QStringLiteral("Export termínů do kalendáře"),
                   QStringLiteral("Soubor ") + QDir::toNativeSeparators(path)
                       + QStringLiteral(" se nepodařilo uložit.\n") + reason,
                   dkError);
        return false;
    }
    showDialog(QStringLiteral("Export termínů do kalendáře"), Calendar::writtenMessage(count, path), dkInformation);
    return true;
}

} // namespace CalendarExport
