/*
 * Runs the main window's backup and restore commands. Each command first asks a question and then
 * picks a file in a file dialog with the shared look. It then holds a BusyWindow while the data
 * module does the work, and reports either success or the caught exception. Restore also checks
 * the chosen file with backupProblems before anything is overwritten. After a successful restore
 * it closes the output windows and tells the status fields that the data were replaced.
 */
#include "mainwindow/backupcommands.h"

#include "data/datamodule.h"
#include "data/formats.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/statusfields.h"
#include "platform/application.h"
#include "platform/windowregistry.h"

#include <QCoreApplication>
#include <QFileDialog>

#include <utility>

namespace {

const int backupHelpTopic = 701;
const QString backupFilter = QStringLiteral("záloha (*.svs)");

// While a backup or restore runs: the busy text shows and every command is
// locked; afterwards the panel goes and the commands follow the connection,
// also when an error leaves the command. Reopening the tables would tell the
// main window to re-enable its commands at once, so that notice is held back
// until the end.
class BusyWindow
{
public:
    BusyWindow(TsvcMainWnd &window, const QString &text)
        : m_window(window), m_activate(std::exchange(dm->mainWindowActivate, nullptr))
    {
        CoreUi::showProgress(text);
        m_window.enableActions(false);
        // Lets the progress panel paint and the disabled commands show before the long blocking
        // call starts.
        QCoreApplication::processEvents();
    }
    ~BusyWindow()
    {
        // The callback is restored before the commands are re-enabled, so later reopenings notify
        // the window again.
        dm->mainWindowActivate = std::move(m_activate);
        CoreUi::hideProgress();
        // Commands come back only when a connection remains after the work.
        m_window.enableActions(dm->isConnected());
    }
    // Copying is forbidden: a copy would restore the callback and hide the progress a second time.
    BusyWindow(const BusyWindow &) = delete;
    BusyWindow &operator=(const BusyWindow &) = delete;

private:
    TsvcMainWnd &m_window;
    std::function<void()> m_activate;
};

// The two file dialogs share their look: the backup filter, details view,
// Qt's own dialog (so it behaves the same everywhere), help topic 701.
void prepareFileDialog(QFileDialog &dialog, const QString &name)
{
    dialog.setObjectName(name);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(backupFilter);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setSizeGripEnabled(true);
    setHelpContext(&dialog, backupHelpTopic);
}

} // namespace

QString proposedBackupName(const QDateTime &when)
{
    // Uses a 24-hour clock; for a time of 14:07 the name ends in "_1407.svs".
    return QStringLiteral("zaloha_") + when.toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral(".svs");
}

void backupCommand(TsvcMainWnd &window)
{
    QFileDialog saveDlg(&window, QStringLiteral("Vyberte cílový soubor pro zálohu"));
    prepareFileDialog(saveDlg, QStringLiteral("saveDlg"));
    saveDlg.setAcceptMode(QFileDialog::AcceptSave);
    saveDlg.setFileMode(QFileDialog::AnyFile);
    saveDlg.setDefaultSuffix(QStringLiteral("svs"));
    // The dialog is prepared with a proposed name before the question, but it is shown only after
    // the question is answered.
    saveDlg.selectFile(proposedBackupName(Formats::now()));

    if (showDialog(QStringLiteral("Zloha dat"), QStringLiteral("Chystáte se pořídit zálohu dat."), dkQuestion,
                   backupHelpTopic)
        != 6)
        return;
    // Cancelling, or accepting with no file, ends the command before anything is locked.
    if (saveDlg.exec() != QDialog::Accepted || saveDlg.selectedFiles().isEmpty())
        return;
    const QString file = saveDlg.selectedFiles().constFirst();

    // Lives to the end of the function, so the success or error message is shown while the
    // commands are still locked and the progress text still visible.
    BusyWindow busy(window, QStringLiteral("Probíhá záloha dat..."));
    try {
        // A false result shows no message; only exceptions derived from std::exception are caught
        // and reported.
        if (dm->backupTo(file)) {
            window.statusFields->backupDone();
            showDialog(QStringLiteral("Záloha dat"),
                       QStringLiteral("Záloha dat provedena v pořádku do\r\n\"") + file + QLatin1Char('"'),
                       dkInformation, 0);
        }
    } catch (const std::exception &e) {
        showErrorDialog(QStringLiteral("Záloha dat"),
                        QStringLiteral("Záloha dat do\r\n\"") + file + QStringLiteral("\"\r\nse nazdařila!"), &e, 0);
    }
}

void restoreCommand(TsvcMainWnd &window)
{
    if (showDialog(QStringLiteral("Obnova dat"), QStringLiteral("Pozor!\r\nObnova dat přepíše stávající data!"),
                   dkWarning, backupHelpTopic)
        != 6)
        return;

    QString file;
    {
        QFileDialog openDlg(&window, QStringLiteral("Vyberte zdrojový soubor pro obnovu dat"));
        prepareFileDialog(openDlg, QStringLiteral("openDlg"));
        openDlg.setAcceptMode(QFileDialog::AcceptOpen);
        openDlg.setFileMode(QFileDialog::ExistingFile);
        if (openDlg.exec() != QDialog::Accepted || openDlg.selectedFiles().isEmpty())
            return;
        file = openDlg.selectedFiles().constFirst();
    }

    // A non-empty text lists why the file is not a usable backup; the data are then left untouched
    // and nothing is locked.
    if (const QString problems = dm->backupProblems(file); !problems.isEmpty()) {
        showDialog(QStringLiteral("Obnova dat"),
                   QStringLiteral("Soubor \"") + file + QStringLiteral("\" není platná zaloha dat!\r\n") + problems,
                   dkError, 0);
        return;
    }

    BusyWindow busy(window, QStringLiteral("Probíhá obnova dat..."));
    try {
        if (dm->restoreFrom(file)) {
            // Reports and evaluations show rows of the replaced data.
            closeOutputWindows();
            window.statusFields->dataReplaced();
            showDialog(QStringLiteral("Obnova dat"),
                       QStringLiteral("Obnova dat provedena v pořádku z \"") + file + QLatin1Char('"'), dkInformation,
                       0);
        }
    } catch (const std::exception &e) {
        showErrorDialog(QStringLiteral("Obnova dat"),
                        QStringLiteral("Obnova dat z\r\n\"") + file + QStringLiteral("\"\r\nse nazdařila!"), &e, 0);
    }
}
