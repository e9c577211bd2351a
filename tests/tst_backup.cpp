// The "Záloha dat" and "Obnova dat" commands of the main window, driven the
// way a user would: every question, file dialog and message is answered
// from a timer and checked for its exact wording.

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/filecopy.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "grid/dbgrid.h"
#include "mainwindow/backupcommands.h"
#include "mainwindow/mainwindow.h"
#include "platform/application.h"
#include "platform/windowregistry.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QAction>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>

namespace {

// Folder under the scratch data home that holds the program's database, as dbFile() builds the
// path; init() points XDG_DATA_HOME at the home that contains it.
const QString folderName = QStringLiteral("svc 3C7A1F52-9B4E-4D08-A6F3-2E81C5D0B97A");

// SHA-256 of the file's whole content, or an empty array when the file cannot be opened, so a
// missing file never equals a real one.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Replaces the file's content; a failed open fails the current test, and QVERIFY returns from this
// helper only.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// One line per message window: its kind as the user sees it, caption and text.
QString describe(TfDialogy *d)
{
    // Sorts a message window into a kind by its buttons: the "U K O N Č I T ?" caption marks the
    // error message; with the yes button hidden, the no button's caption gives "1" for "Storno"
    // and "2" for "Zavřít"; otherwise "3" when the yes button has the focus and "0" when not. The
    // backup question gives "3" and the restore question "0", as the data rows below expect.
    QString kind;
    if (d->lNext->text() == QStringLiteral("U K O N Č I T ?"))
        kind = "error-question";
    else if (!d->btnYOK->isVisibleTo(d))
        kind = d->btnNCan->text() == "Storno" ? "1" : d->btnNCan->text() == "Zavřít" ? "2" : "?";
    else
        kind = d->focusWidget() == d->btnYOK ? "3" : "0";
    return kind + "|" + d->windowTitle() + "|" + d->memo->toPlainText() + "|help " + QString::number(d->helpTopic());
}

// Answers the modal windows that come up, one step per window, in order.
class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;
    // The timer starts at once and checks for a new modal window every 10 ms, so the script must
    // be built before the command that opens the windows is triggered.
    explicit ModalScript(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start(10);
    }
    // Steps still waiting for a window; a test expects zero when every planned window came up.
    int unanswered() const { return int(m_steps.size()); }
    // Windows that came up after the steps ran out; each was closed with Escape.
    int unexpected() const { return m_unexpected; }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // A window already answered may come back to the front for a moment
        // (a file dialog after its overwrite question): it is not a new one.
        if (!modal || !modal->isVisible()
            || std::find(m_answered.cbegin(), m_answered.cend(), modal) != m_answered.cend())
            return;
        // Remembered by QPointer, so a window that is destroyed turns into a null entry and a new
        // window at the same address is not mistaken for it.
        m_answered << QPointer<QWidget>(modal);
        // An extra window is counted and closed with Escape from a queued call, so the modal loop
        // that shows it is already running when the key arrives.
        if (m_steps.isEmpty()) {
            ++m_unexpected;
            QMetaObject::invokeMethod(
                modal, [modal] { QTest::keyClick(modal, Qt::Key_Escape); }, Qt::QueuedConnection);
            return;
        }
        // Steps are used strictly in order, one per new window, whatever kind of window it is; a
        // step checks the kind itself.
        Step step = m_steps.takeFirst();
        // Run from the event loop, so that a step may itself wait for a window.
        QPointer<QWidget> target(modal);
        QMetaObject::invokeMethod(
            this,
            [step, target] {
                // The window may have closed between the queuing and the call; the step is then
                // skipped.
                if (target)
                    step(target);
            },
            Qt::QueuedConnection);
    }

    // Steps not yet used, front first.
    QList<Step> m_steps;
    QTimer m_timer;
    // Windows that already had their step, to tell a returning window from a new one.
    QList<QPointer<QWidget>> m_answered;
    int m_unexpected = 0;
};

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void proposedName();
    void answeringNoOpensNoFileDialog_data();
    void answeringNoOpensNoFileDialog();
    void backupWritesTheChosenFile_data();
    void backupWritesTheChosenFile();
    void backupThatFailsIsReportedAndTheDatabaseStays();
    void restoreRefusesAFileThatIsNoBackup_data();
    void restoreRefusesAFileThatIsNoBackup();
    void restoreBringsBackTheBackup();
    void backupCheckIgnoresBlanksBesideBrackets_data();
    void backupCheckIgnoresBlanksBesideBrackets();
    void killedWritesLeaveNoHiddenFilesBehind();
    void fileSizeLimitGivesAWriteError();
    void restoreWhoseSourceVanishesKeepsTheCurrentData();
    void restoreWhileAnotherProgramWritesSaysSo();

private:
    void startData();
    void exec(const QString &sql);
    QString dbFile() const { return m_home->filePath(folderName + "/servisy.db3"); }
    // What the database holds, to compare before and after: the file's
    // bytes, or the server database's rows.
    QByteArray storeState() const
    {
        // On a server the comparison uses the database's rows as text; on a file, the file's hash,
        // which also catches changes no row shows.
        return m_store->onServer() ? m_store->content(dbFile()).toUtf8() : fileHash(dbFile());
    }
    ModalScript::Step answerDialog(bool yes);
    ModalScript::Step chooseFile(const QString &path);
    QStringList lockedState() const;

    // The scratch home holding the database; a new one each test, so no test sees another's data.
    std::unique_ptr<ScratchDir> m_home;
    // The scratch folder for backups and other chosen files; tests list it to prove that nothing
    // extra was written.
    std::unique_ptr<ScratchDir> m_files;
    std::unique_ptr<TestDataStore> m_store;
    std::unique_ptr<Tdm> m_data;
    std::unique_ptr<TsvcMainWnd> m_window;
    QStringList m_seen;
    // Every busy text the program showed, in order; an empty string is the one that clears it.
    QStringList m_progress;
    // Extra work a test runs at each busy text, such as removing the source file in the middle of
    // a restore.
    std::function<void(const QString &)> m_onProgress;
    // The lock state and busy text captured when the last answered message showed.
    QStringList m_stateAtMessage;
};

// XDG_DATA_HOME is set before the store and the data module exist, because the data module makes
// its database file in that folder.
void TestBackup::init()
{
    m_home = std::make_unique<ScratchDir>();
    m_files = std::make_unique<ScratchDir>();
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_store = std::make_unique<TestDataStore>();
    m_seen.clear();
    m_progress.clear();
    m_stateAtMessage.clear();
    m_onProgress = nullptr;
    // The progress hook records every text and then runs the test's own hook, if one is set.
    CoreUi::setProgress([this](const QString &text) {
        m_progress << text;
        if (m_onProgress)
            m_onProgress(text);
    });
    CoreUi::setHelp([](int) { return false; });
    startData();
    // The window is made only after startData, so it opens on a data module that already holds the
    // two devices.
    m_window = std::make_unique<TsvcMainWnd>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestBackup::cleanup()
{
    // The window goes first, while the data module it was built on still exists; dm is then
    // cleared so nothing reaches the freed module, and the hooks are reset for the next test.
    m_window.reset();
    m_data.reset();
    dm = nullptr;
    CoreUi::setProgress(nullptr);
    CoreUi::setHelp(nullptr);
}

void TestBackup::startData()
{
    // dm is set before the store is chosen and DataModuleCreate runs, so code that uses the global
    // during start-up finds this module.
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    m_store->create(*m_data);
    QVERIFY(m_data->isConnected());
    // Two devices with fixed RECIDs 1 and 2; later tests count two rows as the state before any
    // change and store a document for device 1.
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (1, 'Traktor', 'T1'), (2, 'Bagr', 'B1')");
    // The table is refreshed because the rows were inserted behind its back with plain SQL.
    m_data->tZarizeni->refresh();
}

void TestBackup::exec(const QString &sql)
{
    // Runs on the data module's own connection, so the rows are seen by the program at once; a
    // failure fails the test and shows the statement.
    QSqlQuery q(m_data->db);
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

// The commands' lock and the busy text at the moment a message shows.
QStringList TestBackup::lockedState() const
{
    // Three entries: the backup command's state, the add-device command's state standing for the
    // other commands, and the last busy text, or an empty string when none was shown.
    return {m_window->mBackup->isEnabled() ? "backup enabled" : "backup disabled",
            m_window->action("acPridatZ")->isEnabled() ? "commands enabled" : "commands disabled",
            m_progress.isEmpty() ? QString() : m_progress.last()};
}

ModalScript::Step TestBackup::answerDialog(bool yes)
{
    // The step records the message and the lock state at that moment, then clicks yes or no; a
    // window of another kind is recorded by class name and closed with Escape.
    return [this, yes](QWidget *w) {
        auto *d = qobject_cast<TfDialogy *>(w);
        if (!d) {
            m_seen << QString("not a message: ") + w->metaObject()->className();
            QTest::keyClick(w, Qt::Key_Escape);
            return;
        }
        m_seen << describe(d);
        m_stateAtMessage = lockedState();
        (yes ? d->btnYOK : d->btnNCan)->click();
    };
}

ModalScript::Step TestBackup::chooseFile(const QString &path)
{
    return [this, path](QWidget *w) {
        // Records the dialog's name, caption, mode, filters, default suffix, file mode, help
        // context and view as one line. For a save dialog it adds a second line about the proposed
        // name. An empty path cancels the dialog.
        auto *d = qobject_cast<QFileDialog *>(w);
        if (!d) {
            m_seen << QString("not a file dialog: ") + w->metaObject()->className();
            QTest::keyClick(w, Qt::Key_Escape);
            return;
        }
        const bool save = d->acceptMode() == QFileDialog::AcceptSave;
        m_seen << QString("%1|%2|%3|filters %4|suffix %5|mode %6|help %7|%8")
                      .arg(d->objectName(), d->windowTitle(), save ? "save" : "open", d->nameFilters().join(';'),
                           d->defaultSuffix())
                      .arg(int(d->fileMode()))
                      .arg(helpContextOf(d))
                      .arg(d->viewMode() == QFileDialog::Detail ? "detail" : "list");
        if (save) {
            const QString proposed = d->selectedFiles().value(0);
            // The proposed name must end in zaloha_ plus eight digits, an underscore, four digits
            // and .svs, since the clock of the run is not known to this check.
            m_seen << (QRegularExpression("/zaloha_\\d{8}_\\d{4}\\.svs$").match(proposed).hasMatch()
                           ? QString("proposed name ok")
                           : "proposed " + proposed);
        }
        if (path.isEmpty()) {
            QMetaObject::invokeMethod(d, "reject");
            return;
        }
        // Typed into the name box, as a user would.
        d->setDirectory(QFileInfo(path).path());
        auto *name = d->findChild<QLineEdit *>("fileNameEdit");
        if (!name) {
            m_seen << "no file name box";
            QMetaObject::invokeMethod(d, "reject");
            return;
        }
        name->setText(QFileInfo(path).fileName());
        // Accepting a save dialog on an existing file brings the overwrite question, which comes
        // as the next modal window.
        QMetaObject::invokeMethod(d, "accept");
    };
}

void TestBackup::proposedName()
{
    // Seconds are dropped, not rounded: 09:05:59 gives 0905.
    QCOMPARE(proposedBackupName(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 59))), QString("zaloha_20240315_0905.svs"));
    QCOMPARE(proposedBackupName(QDateTime(QDate(2025, 12, 1), QTime(23, 0))), QString("zaloha_20251201_2300.svs"));
}

void TestBackup::answeringNoOpensNoFileDialog_data()
{
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("question");
    QTest::newRow("backup") << true << "3|   Zloha dat|Chystáte se pořídit zálohu dat.|help 701";
    QTest::newRow("restore") << false << "0|   Obnova dat|Pozor!\nObnova dat přepíše stávající data!|help 701";
}

void TestBackup::answeringNoOpensNoFileDialog()
{
    QFETCH(bool, backup);
    QFETCH(QString, question);
    // Read before the question; the second reading below is taken with the database closed, and
    // both must match.
    const QByteArray before = storeState();
    // Only the question is answered, with no; any file dialog that came up after it would count as
    // unexpected.
    ModalScript script({answerDialog(false)});
    (backup ? m_window->mBackup : m_window->mRestore)->trigger();
    QCOMPARE(m_seen, QStringList{question});
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(m_progress.isEmpty());
    QVERIFY(m_window->mBackup->isEnabled());
    QCOMPARE(m_data->tZarizeni->recordCount(), 2);
    m_data->disconnectDatabase();
    QCOMPARE(storeState(), before);
}

void TestBackup::backupWritesTheChosenFile_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written"); // empty: no file
    QTest::addColumn<bool>("existing");
    // The save dialog's default suffix turns the typed "mine" into "mine.svs".
    QTest::newRow("name without extension") << "mine"
                                            << "mine.svs" << false;
    QTest::newRow("existing file, overwrite confirmed") << "old.svs"
                                                        << "old.svs" << true;
    // Empty typed name: chooseFile cancels the dialog, so nothing is written and no final message
    // shows.
    QTest::newRow("file dialog cancelled") << ""
                                           << "" << false;
}

void TestBackup::backupWritesTheChosenFile()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(bool, existing);
    if (existing)
        writeFile(m_files->filePath(typed), "older backup");
    const QString file = m_files->filePath(written);

    // Steps follow the windows in their order of appearance: question, file dialog, the overwrite
    // question for an existing file, then the success message when a file is written.
    QList<ModalScript::Step> steps{answerDialog(true),
                                   chooseFile(typed.isEmpty() ? QString() : m_files->filePath(typed))};
    if (existing)
        steps << [this](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            m_seen << (box ? "asked before overwriting" : QString("no overwrite question"));
            if (box)
                box->button(QMessageBox::Yes)->click();
            else
                QTest::keyClick(w, Qt::Key_Escape);
        };
    if (!written.isEmpty())
        steps << answerDialog(false);
    ModalScript script(steps);
    m_window->mBackup->trigger();

    QStringList expected{
        "3|   Zloha dat|Chystáte se pořídit zálohu dat.|help 701",
        "saveDlg|Vyberte cílový soubor pro zálohu|save|filters záloha (*.svs)|suffix svs|mode 0|help 701|detail",
        "proposed name ok"};
    if (existing)
        expected << "asked before overwriting";
    if (!written.isEmpty())
        expected << "2|   Záloha dat|Záloha dat provedena v pořádku do\n\"" + file + "\"|help 0";
    QCOMPARE(m_seen, expected);
    QCOMPARE(script.unanswered(), 0);
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(m_window->mBackup->isEnabled());
    QVERIFY(m_window->action("acPridatZ")->isEnabled());
    QVERIFY(m_data->isConnected());
    if (written.isEmpty()) {
        QVERIFY(m_progress.isEmpty());
        // A cancelled backup must leave no file, hidden ones included.
        QCOMPARE(QDir(m_files->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    // While the success message is up, the commands are still locked and the busy text still
    // shows; it is cleared only afterwards.
    QCOMPARE(m_stateAtMessage, QStringList({"backup disabled", "commands disabled", "Probíhá záloha dat..."}));
    QCOMPARE(m_progress, QStringList({"Probíhá záloha dat...", QString()}));
    // Exactly the written file and no hidden temporary file next to it.
    QCOMPARE(QDir(m_files->path()).entryList(QDir::Files | QDir::Hidden), QStringList{written});
    QVERIFY(m_data->isValidBackup(file));
    QVERIFY(!databaseContent(file).isEmpty());
    // The backup holds the same rows as the database it was taken from.
    QCOMPARE(m_store->fileContent(file), m_store->content(dbFile()));
}

void TestBackup::backupThatFailsIsReportedAndTheDatabaseStays()
{
    // Nobody can write below a regular file, not even root.
    writeFile(m_files->filePath("plain.txt"), "x");
    // The name asks for a file inside "plain.txt", which is a regular file, so the write must
    // fail.
    const QString file = m_files->filePath("plain.txt/zaloha.svs");
    // Yes ("end the program") in the error message is not acted on.
    ModalScript script({answerDialog(true), chooseFile(file), answerDialog(true)});
    m_window->mBackup->trigger();
    // Index 3 follows the question, the save dialog line and the proposed name line.
    QCOMPARE(m_seen.value(3), "error-question|   Záloha dat|Záloha dat do\n\"" + file
                                  + "\"\nse nazdařila!\n_____________________\n\nZáloha se nezdařila!|help 0");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(m_progress, QStringList({"Probíhá záloha dat...", QString()}));
    // The yes clicked in the error message asks to end the program, and the module must not take
    // it up.
    QVERIFY(!m_data->terminateRequested());
    QVERIFY(m_data->isConnected());
    QCOMPARE(m_data->tZarizeni->recordCount(), 2);
    QVERIFY(m_window->mBackup->isEnabled());
    QVERIFY(m_window->action("acPridatZ")->isEnabled());
    // No half-written file and no hidden leftover beside the blocking file.
    QCOMPARE(QDir(m_files->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"plain.txt"});
}

void TestBackup::restoreRefusesAFileThatIsNoBackup_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text file") << "text";
    // Half of a real backup's bytes: the start looks like a database, but the file is incomplete.
    QTest::newRow("truncated backup") << "truncated";
}

void TestBackup::restoreRefusesAFileThatIsNoBackup()
{
    QFETCH(QString, kind);
    const QString file = m_files->filePath("chosen.svs");
    if (kind == "text") {
        writeFile(file, "plain text, not a database\n");
    } else {
        QVERIFY(m_data->backupTo(m_files->filePath("full.svs")));
        QFile full(m_files->filePath("full.svs"));
        QVERIFY(full.open(QIODevice::ReadOnly));
        writeFile(file, full.read(full.size() / 2));
    }
    // The state is read with the database closed; the connection, tables and commands are brought
    // back before the restore runs.
    m_data->disconnectDatabase();
    const QByteArray before = storeState();
    m_data->connectDatabase();
    m_data->openTables();
    m_window->enableActions(true);

    ModalScript script({answerDialog(true), chooseFile(file), answerDialog(true)});
    m_window->mRestore->trigger();
    // An open dialog has no proposed-name line, so the refusal is at index 2; file mode 1 means an
    // existing file must be chosen.
    QCOMPARE(m_seen.value(1), QString("openDlg|Vyberte zdrojový soubor pro obnovu dat|open|filters záloha "
                                      "(*.svs)|suffix |mode 1|help 701|detail"));
    // The message says why, on a line of its own.
    const QString refusal = "1|   Obnova dat|Soubor \"" + file + "\" není platná zaloha dat!\n";
    // Beyond the fixed first line, more than five characters of reason must follow before the help
    // part.
    QVERIFY2(m_seen.value(2).startsWith(refusal) && m_seen.value(2).endsWith("|help 0")
                 && m_seen.value(2).size() > refusal.size() + QString("|help 0").size() + 5,
             qPrintable(m_seen.value(2)));
    QCOMPARE(script.unexpected(), 0);
    QVERIFY(m_progress.isEmpty());
    QCOMPARE(m_data->tZarizeni->recordCount(), 2);
    QVERIFY(m_window->mBackup->isEnabled());
    m_data->disconnectDatabase();
    QCOMPARE(storeState(), before);
}

void TestBackup::backupCheckIgnoresBlanksBesideBrackets_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("valid");
    QTest::newRow("no blank before a bracket") << "VARCHAR (64)"
                                               << "VARCHAR(64)" << true;
    QTest::newRow("no blanks inside brackets") << "NAZVYUK ( RECID"
                                               << "NAZVYUK(RECID" << true;
    QTest::newRow("another length") << "VARCHAR (64)"
                                    << "VARCHAR (65)" << false;
}

// Valid when only the blanks next to brackets differ from the program's own statement; a changed
// column length makes the backup invalid and its problems name the table.
void TestBackup::backupCheckIgnoresBlanksBesideBrackets()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, valid);
    // A backup written by another tool: the catalogue table's statement in
    // its own layout.
    const QString file = m_files->filePath("zaloha.svs");
    QVERIFY(m_data->backupTo(file));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other-tool");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // writable_schema lets the stored CREATE text of NAZVYUK be changed directly, as another
        // tool's layout would store it.
        QVERIFY(q.exec("PRAGMA writable_schema = ON"));
        QVERIFY(q.prepare("UPDATE sqlite_master SET sql = replace(sql, ?, ?) WHERE name = 'NAZVYUK'"));
        q.addBindValue(from);
        q.addBindValue(to);
        QVERIFY(q.exec());
        // One changed row proves that the replaced text was really found in the statement.
        QCOMPARE(q.numRowsAffected(), 1);
        q.finish();
        db.close();
    }
    // Removed only after the block, once the last handle to the connection has gone.
    QSqlDatabase::removeDatabase("other-tool");
    QCOMPARE(m_data->isValidBackup(file), valid);
    QCOMPARE(m_data->backupProblems(file).contains("NAZVYUK"), !valid);
}

void TestBackup::killedWritesLeaveNoHiddenFilesBehind()
{
    // What killed writes left: of the backup and of an exported file, and
    // names that are not the program's or belong to other files.
    const QStringList stale{".zaloha.svs.part-0123456789ab", ".terminy.ics.write-a1b2c3d4e5f6"};
    // Each of these differs from a stale name in one way: a suffix that is not hex, a longer
    // suffix, another base name, the backup's suffix kind on the exported file, or no leading dot.
    // These must survive both writes.
    const QStringList others{".zaloha.svs.part-notours", ".zaloha.svs.part-0123456789abc",
                             ".jina.svs.part-0123456789ab", ".terminy.ics.part-0123456789ab",
                             "zaloha.svs.part-0123456789ab"};
    // Every name gets the same filler content.
    for (const QString &name : stale + others)
        writeFile(m_files->filePath(name), "partial");
    // Both writes clean up beside their target: the stale names must go and every other name must
    // stay.
    QVERIFY(m_data->backupTo(m_files->filePath("zaloha.svs")));
    QString reason;
    QVERIFY2(FileCopy::writeReplacing(m_files->filePath("terminy.ics"), "BEGIN:VCALENDAR\r\n", &reason),
             qPrintable(reason));
    QStringList expected = others + QStringList{"zaloha.svs", "terminy.ics"};
    expected.sort();
    QStringList present = QDir(m_files->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    present.sort();
    QCOMPARE(present, expected);
}

void TestBackup::fileSizeLimitGivesAWriteError()
{
    // A server's backup is written by SQLite into a new file, and SQLite
    // keeps no reason of the system for that write: the user gets its words.
    if (m_store->onServer())
        QSKIP("on a server the refused write is told in SQLite's words");
    // As the program does at its start; without it the limit's signal would
    // end this test at the first write beyond it.
    FileCopy::reportFileSizeLimitAsError();
    // The local file gets a 100000-byte blob, so the backup is far larger than the limit set
    // below.
    exec(m_store->onServer() ? "INSERT INTO ZARIZENI (NAZEV, OZNACENI, TXT) VALUES ('Velký', 'V1', repeat('0', 100000))"
                             : "INSERT INTO ZARIZENI (NAZEV, OZNACENI, TXT) VALUES ('Velký', 'V1', zeroblob(100000))");
    struct rlimit before;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit limited = before;
    // A 16 KiB soft limit on the size of files this process writes; both the 64 KiB export and the
    // backup are larger.
    limited.rlim_cur = 16 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Puts the old limit back if a check returns early; the explicit reset below does it before
    // the checks run.
    const auto unlimit = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &before); });

    QString reason;
    const bool written =
        FileCopy::writeReplacing(m_files->filePath("terminy.ics"), QByteArray(64 * 1024, 'x'), &reason);
    bool backedUp = true;
    QString backupError;
    // The backup may fail by its result or by an AppError; the message of the error is kept for
    // the check.
    try {
        backedUp = m_data->backupTo(m_files->filePath("zaloha.svs"));
    } catch (const AppError &e) {
        backedUp = false;
        backupError = e.message();
    }
    setrlimit(RLIMIT_FSIZE, &before);

    QVERIFY(!written);
    QVERIFY2(!reason.isEmpty(), "the write error has no reason");
    QVERIFY(!backedUp);
    QVERIFY2(backupError.startsWith("Záloha se nezdařila!\r\nSoubor zálohy nelze zapsat: byl by větší"),
             qPrintable(backupError));
    // Nothing half-written stays, hidden or not.
    QCOMPARE(QDir(m_files->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestBackup::restoreBringsBackTheBackup()
{
    const QString doc = m_files->filePath("navod.pdf");
    writeFile(doc, "document bytes");
    // The document for device 1 is stored before the backup and deleted after it, so only a real
    // restore brings it back.
    QVERIFY(m_data->storeDocument(1, doc));
    const QString file = m_files->filePath("zaloha.svs");
    QVERIFY(m_data->backupTo(file));
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (3, 'Jeřáb', 'J1')");
    QVERIFY(m_data->deleteDocument(1));
    m_data->tZarizeni->refresh();
    // After the backup the grid shows three devices; the restore must bring it back to two.
    QCOMPARE(m_window->gridZarizeni->model()->rowCount(), 3);
    // An evaluation of the data that the restore replaces.
    m_window->action("acResultAll")->trigger();
    // One evaluation window is open on the data about to be replaced.
    QCOMPARE(openWindows.size(), 1);
    const QPointer<QWidget> evaluation = openWindows.constFirst();
    // Cleared so that only the restore's busy texts are compared.
    m_progress.clear();

    ModalScript script({answerDialog(true), chooseFile(file), answerDialog(false)});
    m_window->mRestore->trigger();
    // Windows that show data of the replaced database are gone; the
    // evaluation asked for again is built from the restored data.
    QVERIFY(openWindows.isEmpty());
    // The window may be destroyed later from the event loop, so the check is retried until it is
    // gone.
    QTRY_VERIFY(evaluation.isNull());
    // Index 2 follows the question and the open dialog line.
    QCOMPARE(m_seen.value(2), "2|   Obnova dat|Obnova dat provedena v pořádku z \"" + file + "\"|help 0");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(m_stateAtMessage, QStringList({"backup disabled", "commands disabled", "Probíhá obnova dat..."}));
    QCOMPARE(m_progress, QStringList({"Probíhá obnova dat...", QString()}));
    QVERIFY(m_window->mBackup->isEnabled());
    QVERIFY(m_window->action("acPridatZ")->isEnabled());
    QCOMPARE(m_data->tZarizeni->recordCount(), 2);
    QCOMPARE(m_window->gridZarizeni->model()->rowCount(), 2);
    QVERIFY(m_data->hasDocument(1));
    // After the restore the database holds the same rows as the backup file.
    QCOMPARE(m_store->content(dbFile()), m_store->fileContent(file));
    m_window->action("acResultAll")->trigger();
    QCOMPARE(openWindows.size(), 1);
    // Closes the new evaluation window so it does not outlive this test's data module.
    closeOutputWindows();
}

void TestBackup::restoreWhoseSourceVanishesKeepsTheCurrentData()
{
    const QString file = m_files->filePath("zaloha.svs");
    QVERIFY(m_data->backupTo(file));
    exec("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (3, 'Jeřáb', 'J1')");
    m_data->tZarizeni->refresh();
    m_data->disconnectDatabase();
    // The state is read with the database closed, then the connection, tables and commands are
    // restored before the command runs.
    const QByteArray current = storeState();
    m_data->connectDatabase();
    m_data->openTables();
    m_window->enableActions(true);
    // The file goes away after it was found valid, before it is copied.
    m_onProgress = [file](const QString &text) {
        if (text == "Probíhá obnova dat...")
            QFile::remove(file);
    };

    ModalScript script({answerDialog(true), chooseFile(file), answerDialog(false)});
    m_window->mRestore->trigger();
    // The restore ends in the error message, and its yes button is not clicked.
    QCOMPARE(m_seen.value(2), "error-question|   Obnova dat|Obnova dat z\n\"" + file
                                  + "\"\nse nazdařila!\n_____________________\n\nObnova se nezdařila!|help 0");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(m_progress, QStringList({"Probíhá obnova dat...", QString()}));
    // The current database was never touched and is open again.
    QVERIFY(m_data->isConnected());
    // Three devices, including the one added after the backup: the current data is still there.
    QCOMPARE(m_data->tZarizeni->recordCount(), 3);
    QCOMPARE(m_window->gridZarizeni->model()->rowCount(), 3);
    QVERIFY(m_window->mBackup->isEnabled() && m_window->mRestore->isEnabled());
    if (!m_store->onServer()) {
        // Only the database file and its settings file may remain in the folder.
        const QStringList left = QDir(QFileInfo(dbFile()).path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(left.contains("servisy.db3"));
        for (const QString &name : left)
            QVERIFY2(name == "servisy.db3" || name == "servisy.ini", qPrintable(name)); // no copy left behind
    }
    m_data->disconnectDatabase();
    QCOMPARE(storeState(), current);
}

void TestBackup::restoreWhileAnotherProgramWritesSaysSo()
{
    // The sqlite3 shell's lock on the database file.
    FILE_EDITION_ONLY();
    if (!hasShell())
        QSKIP("the sqlite3 shell is missing (tools/setup.sh installs it)");
    // 3000 rows with 50-character descriptions, so that the shell's update spills over its
    // two-page cache into the file and takes the exclusive lock.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
         "INSERT INTO PROVOZ (ZARID, DATUM, POPIS, JEDNOTKA, HODNOTA) "
         "SELECT 1, '2024-01-01', printf('%050d', i), 1, i FROM n");
    const QString file = m_files->filePath("zaloha.svs");
    QVERIFY(m_data->backupTo(file));
    ShellTransaction shell;
    // The shell holds its transaction open through the whole restore.
    QVERIFY(shell.begin(dbFile(), "UPDATE PROVOZ SET POPIS = 'jiný program ' || RECID"));

    ModalScript script({answerDialog(true), chooseFile(file), answerDialog(false)});
    m_window->mRestore->trigger();
    // The message adds a line saying another program uses the database.
    QCOMPARE(m_seen.value(2), "error-question|   Obnova dat|Obnova dat z\n\"" + file
                                  + "\"\nse nazdařila!\n_____________________\n\nObnova se nezdařila!\n"
                                    "Databázi právě používá jiný program. Ukončete ho a obnovu opakujte.|help 0");
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(m_progress, QStringList({"Probíhá obnova dat...", QString()}));
    // The program goes on with the data it shows.
    QVERIFY(m_data->isConnected());
    QCOMPARE(m_window->gridZarizeni->model()->rowCount(), 2);
    QVERIFY(m_window->mBackup->isEnabled());
    QVERIFY(m_window->action("acPridatZ")->isEnabled());
    // The shell's transaction was left intact and can still commit after the failed restore.
    QVERIFY2(shell.commit(), qPrintable(shell.errors()));
}

// The test binary's entry point runs every slot of TestBackup in order, with init and cleanup
// around each one.
QTEST_MAIN(TestBackup)
#include "tst_backup.moc"
