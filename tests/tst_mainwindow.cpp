// Program start and the main window's life: command states, saved window
// state, captions, help at first start and the single running copy.

#include "data/datamodule.h"
#include "data/formats.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "grid/dbgrid.h"
#include "guitest.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/programrun.h"
#include "mainwindow/statusfields.h"
#include "platform/application.h"
#include "platform/singleinstance.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QAction>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QLocalServer>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QSqlQuery>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Qt Test cases that start the data module and main window and check which commands are on, what
// the saved window settings do, how column titles are cut, what the status fields show and how a
// second copy of the program is handled. Each case runs in a fresh scratch home set as
// XDG_DATA_HOME, so the ini and database files under this folder name are new every time. Most
// cases call startData before building a TsvcMainWnd, because the window reads the global dm.
// Hooks set in init record help topics and error messages, and cleanup removes them. The cases
// that run the built binary as a child process check exit codes, output and which files were left
// behind.
const QString folderName = QStringLiteral("svc 3C7A1F52-9B4E-4D08-A6F3-2E81C5D0B97A");
}

// Test class that owns the scratch home and data module for one case at a time, and counts what
// the program reports through the CoreUi hooks.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void actionListAndMenus();
    void firstStartOnEmptyDatabase();
    void commandStatesFollowTheData();
    void notConnectedLeavesOnlyRestoreHelpAndClose();
    void unreadableTablesLeaveTheDataCommandsOff();
    void startUnderAnotherProgramsLock_data();
    void startUnderAnotherProgramsLock();
    void savedWindowStateIsRestoredAndWritten();
    void maximisedWritesOnlyTheState();
    void minimisedStartKeepsDesignBounds();
    void garbageSettingsGiveDefaults();
    void firstStartOpensAtDesignSizeWithTitlesCutAtTheirEnd();
    void absurdSavedBoundsStayOnTheScreen_data();
    void absurdSavedBoundsStayOnTheScreen();
    void savedPlaceKeepsTheFrameAndStatusBarOnTheScreen_data();
    void savedPlaceKeepsTheFrameAndStatusBarOnTheScreen();
    void closingTheMainWindowEndsTheProgram();
    void windowTitlesCarryNoApplicationName();
    void statusFieldsTellWhatIsDueAndRemindOfBackup();
    void dueCountStartsOnlyAfterTheFirstPaint();
    void dueCountWaitsWhileTheDatabaseIsBusy_data();
    void dueCountWaitsWhileTheDatabaseIsBusy();
    void captionsFollowTheCurrentDevice();
    void konecClosesTheWindow();
    void runningCopyIsRaised();
    void secondStartOfTheProgramEndsWithoutTouchingData();
    void commandLineIsAnsweredWithoutDisplayOrData_data();
    void commandLineIsAnsweredWithoutDisplayOrData();
    void startWithoutDisplayIsExplained_data();
    void startWithoutDisplayIsExplained();
    void fileSizeLimitDoesNotEndTheProgram();
    void anotherUsersListenerDoesNotKeepTheProgramFromStarting();
    void socketFolderOfAnotherUserIsRefused();

private:
    // Builds the data module, makes it the global dm and creates its connection and tables; exec
    // and the window need this first.
    void startData();
    // Points at the settings file inside the program's folder under the current scratch home, so
    // it changes with every case.
    QString iniPath() const { return m_home->filePath(folderName + "/servisy.ini"); }
    // Replaces the settings file with the given text before the program reads it, creating the
    // folder if it is missing.
    void writeIni(const QString &text);
    QSettings settings() const { return QSettings(iniPath(), QSettings::IniFormat); }
    // Runs one SQL statement on the module's connection and fails the case with the statement as
    // the message.
    void exec(const QString &sql);
    // Object names of the window's enabled actions, in the order of its action list.
    QStringList enabledCommands(const TsvcMainWnd &w) const;

    // Scratch folder used as XDG_DATA_HOME; replacing it in init gives each case an empty data
    // folder.
    std::unique_ptr<ScratchDir> m_home;
    std::unique_ptr<Tdm> m_data;
    // Help topics the program asked to show, in call order.
    QList<int> m_helpTopics;
    // Number of error questions the program raised during the case.
    int m_criticalMessages = 0;
};

// Runs before each case: a new home and fresh hooks so counts from one case never reach the next.
void TestMainWindow::init()
{
    m_home = std::make_unique<ScratchDir>();
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_helpTopics.clear();
    m_criticalMessages = 0;
    // The help hook only records the topic and returns false, so no help window opens during the
    // test.
    CoreUi::setHelp([this](int topic) {
        m_helpTopics << topic;
        return false;
    });
    // Every error question is counted and answered with 7 without showing anything.
    CoreUi::setErrorQuestion([this](const QString &, const QString &, const std::exception *) {
        ++m_criticalMessages;
        return 7;
    });
}

// Runs after each case. The module is destroyed before the global dm is cleared, and the hooks are
// removed so none refers to a finished case.
void TestMainWindow::cleanup()
{
    m_data.reset();
    dm = nullptr;
    CoreUi::setHelp(nullptr);
    CoreUi::setErrorQuestion(nullptr);
    CoreUi::setQuestion(nullptr);
}

// dm is set before DataModuleCreate runs, so it already points at this module while the module is
// being created.
void TestMainWindow::startData()
{
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    m_data->DataModuleCreate();
}

void TestMainWindow::writeIni(const QString &text)
{
    // The folder may not exist yet on a fresh home, and the file cannot be opened without it.
    QDir().mkpath(QFileInfo(iniPath()).path());
    QFile file(iniPath());
    // A failed QVERIFY here returns only from this helper; the calling case keeps running.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

void TestMainWindow::exec(const QString &sql)
{
    // The query uses the module's own connection, so startData must have run and the data it adds
    // is visible to its tables after a refresh.
    QSqlQuery q(m_data->db);
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

QStringList TestMainWindow::enabledCommands(const TsvcMainWnd &w) const
{
    QStringList names;
    // Walks the window's action list, so the result keeps that list's order and the exact QCOMPARE
    // in firstStartOnEmptyDatabase depends on it.
    for (QAction *a : w.ac)
        if (a->isEnabled())
            names << a->objectName();
    return names;
}

// Checks the order and category of every action, a few of their texts and properties, and the menu
// bar layout.
void TestMainWindow::actionListAndMenus()
{
    startData();
    TsvcMainWnd w;
    QStringList listed;
    for (QAction *a : w.ac)
        listed << a->objectName() + ":" + TsvcMainWnd::categoryOf(a);
    QCOMPARE(listed,
             QStringList({"acPridatZ:zarizeni",   "acUpravitZ:zarizeni", "acSmazatZ:zarizeni", "acPridatU:ukony",
                          "acUpravitU:ukony",     "acSmazatU:ukony",     "acProvedP:proved",   "acProvedU:proved",
                          "acProvozP:provoz",     "acProvozU:provoz",    "acProvedX:proved",   "acProvozX:provoz",
                          "acUtypy:misc",         "acPrintZ:zarizeni",   "acResult:zarizeni",  "acDoc:zarizeni",
                          "acPrintU:ukony",       "acPrintP:provoz",     "acPrintUdr:proved",  "acPrintDet:zarizeni",
                          "acResultAll:zarizeni", "acDelFilt:misc"}));
    // acPrintDet is in the list but hidden.
    QVERIFY(!w.action("acPrintDet")->isVisible());
    QCOMPARE(w.action("acPrintP")->text(), QString("Tisk provoznách záznamů"));
    QCOMPARE(w.action("acPridatU")->toolTip(), QString("Přidat úkon"));
    QCOMPARE(w.action("acUtypy")->property("imageIndex").toInt(), 15);

    QStringList menus;
    for (QAction *m : w.menuBar()->actions())
        menus << m->text().remove('&');
    QCOMPARE(menus, QStringList({"Soubor", "Data", "Výstupy", "Okna", "Pomoc"}));
    QStringList soubor;
    for (QAction *a : w.menuBar()->actions().first()->menu()->actions())
        soubor << (a->isSeparator() ? QString("-") : a->text());
    QCOMPARE(soubor, QStringList({"&Umístění dat", "-", "Záloha dat", "Obnova dat", "-", "Konec"}));
    // The outputs submenu starts empty, and the global printsMenu and progressPanel point at this
    // window's members.
    QVERIFY(w.mmTisky->actions().isEmpty());
    QCOMPARE(printsMenu, w.mmTisky);
    QCOMPARE(progressPanel, w.panelProgress);
}

// On a fresh database the window title is the program name, the status bar shows the database path
// and help topic 1000 is asked for once.
void TestMainWindow::firstStartOnEmptyDatabase()
{
    startData();
    TsvcMainWnd w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("Torvelka"));
    QCOMPARE(w.status->text(), "   Database: " + m_data->dbPath);
    QCOMPARE(m_helpTopics, QList<int>{1000});
    // No device yet: no evaluation of one device either.
    QCOMPARE(enabledCommands(w),
             QStringList({"acPridatZ", "acUpravitZ", "acUtypy", "acPrintZ", "acDoc", "acResultAll", "acDelFilt"}));
    // Backup stays available even with no devices, and every filter label is empty.
    QVERIFY(w.mBackup->isEnabled());
    for (QLabel *label : {w.filtZar, w.filtUkon, w.filtProved, w.filtProvoz})
        QVERIFY(label->text().isEmpty());
}

// Two devices, with work and an operation record only on the second: the enabled commands change
// when the current device moves.
void TestMainWindow::commandStatesFollowTheData()
{
    startData();
    exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej')");
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1')");
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'B2')");
    exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (2, 1, 1, 1, 100)");
    exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (2, '2026-01-01', 1, 10)");
    // The device table reads again so the rows inserted directly through SQL are seen.
    m_data->tZarizeni->refresh();
    TsvcMainWnd w;
    w.show();
    QVERIFY(m_helpTopics.isEmpty()); // devices exist: no help at start

    // Device A1 (sorted first by designation): no work, no records.
    QCOMPARE(m_data->tZarizeni->value("OZNACENI").toString(), QString("A1"));
    QStringList enabled = enabledCommands(w);
    QVERIFY(enabled.contains("acSmazatZ"));
    // A1 has no work, so deleting work is off while adding and editing stay on.
    QVERIFY(enabled.contains("acPridatU") && enabled.contains("acUpravitU") && !enabled.contains("acSmazatU"));
    QVERIFY(enabled.contains("acProvozP") && !enabled.contains("acProvozX"));
    // With no work, none of the performed-work commands is on.
    QVERIFY(!enabled.contains("acProvedP") && !enabled.contains("acProvedU") && !enabled.contains("acProvedX"));

    // Moving to B2 follows the data: its work and its operation record.
    m_data->tZarizeni->next();
    QCOMPARE(m_data->tZarizeni->value("OZNACENI").toString(), QString("B2"));
    enabled = enabledCommands(w);
    QVERIFY(enabled.contains("acSmazatU") && enabled.contains("acProvozX"));
    QVERIFY(enabled.contains("acProvedP") && enabled.contains("acProvedU") && !enabled.contains("acProvedX"));
    // Each grid shows only B2's single work and single operation record.
    QCOMPARE(w.gridUkony->model()->rowCount(), 1);
    QCOMPARE(w.gridProvoz->model()->rowCount(), 1);
}

// A database that has only part of the schema: the module reports one error and stays unconnected,
// and the window leaves on only restore, store, help and close.
void TestMainWindow::notConnectedLeavesOnlyRestoreHelpAndClose()
{
    // A database with only part of the schema: message 2, connection closed.
    QDir().mkpath(m_home->filePath(folderName));
    {
        // Own named connection to build the partial file before the module opens it.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "partial");
        db.setDatabaseName(m_home->filePath(folderName + "/servisy.db3"));
        QVERIFY(db.open());
        QSqlQuery(db).exec("CREATE TABLE ZARIZENI (RECID INTEGER PRIMARY KEY)");
        // The QSqlDatabase handle goes out of scope in this block before removeDatabase, as Qt
        // requires for removing a connection.
        db.close();
    }
    QSqlDatabase::removeDatabase("partial");
    startData();
    QCOMPARE(m_criticalMessages, 1);
    QVERIFY(!m_data->isConnected());
    {
        TsvcMainWnd w;
        w.show();
        // No data commands and no backup while unconnected.
        QVERIFY(enabledCommands(w).isEmpty());
        QVERIFY(!w.mBackup->isEnabled());
        QVERIFY(w.mRestore->isEnabled() && w.mClose->isEnabled() && w.mHelp->isEnabled());
        // Another store is the other way out.
        QVERIFY(w.mStore->isEnabled());
        // The resize is followed by processEvents so the new size is in effect before the window
        // is destroyed at the end of the block.
        w.resize(1000, 700);
        QApplication::processEvents();
    }
    // Closing without a database still writes the window settings.
    QCOMPARE(settings().value("svcMainWnd/Width").toInt(), 1000);
}

// The schema is changed after a first start, then the module starts again and has to cope with the
// changed table.
void TestMainWindow::unreadableTablesLeaveTheDataCommandsOff()
{
    // Every object is there, but the device table lacks a column the
    // program reads: connected, the tables not open (message 3).
    startData();
    // After the rename the device table lacks the OZNACENI column.
    exec("ALTER TABLE ZARIZENI RENAME COLUMN OZNACENI TO OZN");
    // Destroying the module closes its connection before the second start reads the changed
    // schema.
    m_data.reset();
    startData();
    QCOMPARE(m_criticalMessages, 1);
    QVERIFY(m_data->isConnected());
    QVERIFY(!m_data->tablesOpen());
    TsvcMainWnd w;
    w.show();
    QVERIFY2(enabledCommands(w).isEmpty(), qPrintable(enabledCommands(w).join(", ")));
    QVERIFY(w.mRestore->isEnabled() && w.mClose->isEnabled() && w.mHelp->isEnabled());
}

// Two ways to answer the lock question: retry after the other program finishes, or end the
// program.
void TestMainWindow::startUnderAnotherProgramsLock_data()
{
    QTest::addColumn<bool>("retry");
    QTest::newRow("tried again once the other program is done") << true;
    QTest::newRow("program ended") << false;
}

// A sqlite3 shell holds an exclusive transaction while the module starts. One question is asked,
// and the answer decides whether the start goes on or ends.
void TestMainWindow::startUnderAnotherProgramsLock()
{
    QFETCH(bool, retry);
    if (!hasShell())
        QSKIP("the sqlite3 shell is missing (tools/setup.sh installs it)");
    startData();
    // One device is stored so that the retry path can show the tables were read after the lock was
    // released.
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Traktor', 'Z1', '2000-01-01')");
    const QString file = m_data->db.databaseName();
    m_data.reset();
    // The module and dm are gone before the shell takes the lock, so the next startData is a new
    // start.
    dm = nullptr;

    ShellTransaction other;
    // EXCLUSIVE keeps the file locked against other connections until commit.
    QVERIFY(other.begin(file, "SELECT 1", "EXCLUSIVE"));
    QStringList asked;
    bool released = false;
    // In the retry row, the first question of kind dkQuestion commits the shell transaction and
    // then returns 6. The other row, and every other kind of question, gets 7.
    CoreUi::setQuestion([&](const QString &title, const QString &text, int kind, int) {
        asked << title + "\n" + text;
        if (!retry || kind != dkQuestion)
            return 7;
        released = other.commit();
        return 6;
    });
    startData();
    // Exactly one question is asked. It names another program and says nothing about restoring,
    // and no error is counted.
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains("jiný program") && !asked[0].contains("obnov", Qt::CaseInsensitive),
             qPrintable(asked[0]));
    QCOMPARE(m_criticalMessages, 0);
    QCOMPARE(m_data->terminateRequested(), !retry);
    // startUpGoesOn agrees with the answer: true only when the retry was chosen.
    QCOMPARE(startUpGoesOn(*m_data), retry);
    if (retry) {
        QVERIFY(released);
        QVERIFY(m_data->tablesOpen());
        QCOMPARE(m_data->tZarizeni->recordCount(), 1);
    } else {
        QVERIFY(!m_data->isConnected());
    }
}

// Every saved bound and pane size is applied when the window opens. After a splitter is dragged,
// the new size is what gets written.
void TestMainWindow::savedWindowStateIsRestoredAndWritten()
{
    writeIni("[svcMainWnd]\nstate=0\nLeft=30\nTop=40\nWidth=1100\nHeight=760\npanLeft=420\npanLBottom=300\n"
             "panRDetail=280\neTxt=70\nePozn=60\nePoznUkony=90\nePoznProved=55\n");
    startData();
    {
        TsvcMainWnd w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(1100, 760));
        QCOMPARE(w.paneSize("panLeft"), 420);
        QCOMPARE(w.paneSize("panLBottom"), 300);
        QCOMPARE(w.paneSize("panRDetail"), 280);
        QCOMPARE(w.paneSize("eTxt"), 70);
        QCOMPARE(w.paneSize("ePozn"), 60);
        QCOMPARE(w.paneSize("ePoznUkony"), 90);
        QCOMPARE(w.paneSize("ePoznProved"), 55);
        // The user drags a splitter; that size is what the file keeps.
        QList<int> sizes = w.splitter1->sizes();
        // Moving 30 pixels from the second pane to the first: panLeft 420 + 30 is written as 450.
        w.splitter1->setSizes({sizes[0] + 30, sizes[1] - 30});
    }
    // The window was destroyed when its block ended, so the file now holds what it wrote on
    // closing.
    QSettings s = settings();
    QCOMPARE(s.value("svcMainWnd/state").toInt(), 0);
    QCOMPARE(s.value("svcMainWnd/Width").toInt(), 1100);
    QCOMPARE(s.value("svcMainWnd/Height").toInt(), 760);
    QCOMPARE(s.value("svcMainWnd/panLeft").toInt(), 450);
    QCOMPARE(s.value("svcMainWnd/eTxt").toInt(), 70);
    QCOMPARE(s.value("svcMainWnd/ePoznProved").toInt(), 55);
}

// Maximising writes state 2 but keeps the bounds from before, and writes no pane keys it did not
// read.
void TestMainWindow::maximisedWritesOnlyTheState()
{
    writeIni("[svcMainWnd]\nstate=0\nLeft=30\nTop=40\nWidth=1100\nHeight=760\npanLeft=420\n");
    startData();
    {
        TsvcMainWnd w;
        w.show();
        w.setWindowState(Qt::WindowMaximized);
        QApplication::processEvents();
    }
    QSettings s = settings();
    QCOMPARE(s.value("svcMainWnd/state").toInt(), 2);
    QCOMPARE(s.value("svcMainWnd/Width").toInt(), 1100);
    QCOMPARE(s.value("svcMainWnd/panLeft").toInt(), 420);
    // eTxt was never in the file and the maximised window does not add it.
    QVERIFY(!s.contains("svcMainWnd/eTxt"));

    // The next start opens maximised and does not read the bounds.
    TsvcMainWnd again;
    QVERIFY(again.windowState() & Qt::WindowMaximized);
}

// State 1 opens minimised at 913 × 600, ignoring the 1100 × 760 in the file.
void TestMainWindow::minimisedStartKeepsDesignBounds()
{
    writeIni("[svcMainWnd]\nstate=1\nLeft=30\nTop=40\nWidth=1100\nHeight=760\n");
    startData();
    TsvcMainWnd w;
    QVERIFY(w.windowState() & Qt::WindowMinimized);
    QCOMPARE(w.size(), QSize(913, 600));
}

// Values that are not numbers, or are empty, give a normal window of 800 × 600 with the left pane
// within one pixel of 400.
void TestMainWindow::garbageSettingsGiveDefaults()
{
    writeIni("[svcMainWnd]\nstate=zz\nLeft=x\nWidth=\nHeight=1e9x\npanLeft=wide\n");
    startData();
    TsvcMainWnd w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowStates());
    QCOMPARE(w.size(), QSize(800, 600));
    QVERIFY(qAbs(w.paneSize("panLeft") - 400) <= 1);
}

// With no settings file the window opens at least at the design size. Each grid title either fits
// whole or is cut at its end and ends in an ellipsis.
void TestMainWindow::firstStartOpensAtDesignSizeWithTitlesCutAtTheirEnd()
{
    startData();
    TsvcMainWnd w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The working area under the menu is at least the designed 913 × 600.
    QVERIFY2(w.width() >= 913 && w.height() - w.menuBar()->height() >= 600,
             qPrintable(QString("%1 x %2").arg(w.width()).arg(w.height())));

    // A title that does not fit its column keeps its beginning and ends in
    // "…"; every other title shows whole.
    const QChar ellipsis(0x2026);
    for (TDBGrid *grid : {w.gridZarizeni, w.gridProvoz, w.gridUkony, w.gridProvedeno}) {
        for (int column = 0; column < grid->model()->columnCount(); ++column) {
            const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
            const QString shown = grid->shownTitle(column);
            // Room for a title is the section width less titleMargin on both sides.
            const int room = grid->horizontalHeader()->sectionSize(column) - 2 * TDBGrid::titleMargin;
            const QFontMetrics metrics(grid->titleFont(column));
            // The shown title must always fit its room, whether it was cut or not.
            QVERIFY2(metrics.horizontalAdvance(shown) <= room, qPrintable(grid->objectName() + ": " + shown));
            if (metrics.horizontalAdvance(title) <= room)
                QCOMPARE(shown, title);
            else
                QVERIFY2(shown.endsWith(ellipsis) && title.startsWith(shown.chopped(1)),
                         qPrintable(grid->objectName() + ": " + shown));
        }
    }
    // "Počáteční stav [km]" is wider than its fixed 80 pixels.
    const QString start = w.gridZarizeni->shownTitle(4);
    // Column 4 of the device grid must be cut after at least its first five letters.
    QVERIFY2(start.startsWith(QString("Počát")) && start.endsWith(ellipsis), qPrintable(start));
    // At the design size the stretched titles show whole.
    for (int column : {1, 2, 5})
        QCOMPARE(w.gridZarizeni->shownTitle(column), w.gridZarizeni->columnSpecs()[column].title);
    for (int column : {0, 1, 2, 3})
        QCOMPARE(w.gridProvoz->shownTitle(column), w.gridProvoz->columnSpecs()[column].title);
    QCOMPARE(w.gridUkony->shownTitle(1), QString("Opakování"));
    QCOMPARE(w.gridProvedeno->shownTitle(0), QString("Provedeno"));
}

// Saved bounds at the extremes of int, and a place off the screen.
void TestMainWindow::absurdSavedBoundsStayOnTheScreen_data()
{
    QTest::addColumn<QString>("bounds");
    QTest::newRow("largest integers") << "Left=2147483647\nTop=2147483647\nWidth=2147483647\nHeight=2147483647";
    QTest::newRow("smallest integers") << "Left=-2147483648\nTop=-2147483648\nWidth=-2147483648\nHeight=0";
    QTest::newRow("off the screen") << "Left=5000\nTop=-900\nWidth=1000\nHeight=700";
}

// Whatever the saved bounds, the window opens with its corner on the screen, no larger than the
// screen's available area and no smaller than its minimum, and it writes back bounds that satisfy
// the same rules.
void TestMainWindow::absurdSavedBoundsStayOnTheScreen()
{
    QFETCH(QString, bounds);
    writeIni("[svcMainWnd]\nstate=0\n" + bounds + "\n");
    startData();
    QRect area;
    {
        TsvcMainWnd w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The area is copied out so the file can be checked after the window is destroyed.
        area = w.screen()->availableGeometry();
        QVERIFY(area.contains(w.pos()));
        QVERIFY(w.width() <= area.width() && w.height() <= area.height());
        QVERIFY(w.width() >= w.minimumWidth() && w.height() >= w.minimumHeight());
    }
    // What is written back is what was shown, so the next start is sane too.
    QSettings s = settings();
    QVERIFY(s.value("svcMainWnd/Width").toInt() <= area.width());
    QVERIFY(s.value("svcMainWnd/Height").toInt() <= area.height());
    // The written corner lies inside the area, so the next start from this file starts on the
    // screen.
    QVERIFY(area.contains(QPoint(s.value("svcMainWnd/Left").toInt(), s.value("svcMainWnd/Top").toInt())));
}

// Saved places pushed toward or past the bottom right corner.
void TestMainWindow::savedPlaceKeepsTheFrameAndStatusBarOnTheScreen_data()
{
    QTest::addColumn<QString>("bounds");
    QTest::newRow("huge left and top") << "Left=2000000000\nTop=2000000000\nWidth=1000\nHeight=700";
    QTest::newRow("largest integers") << "Left=2147483647\nTop=2147483647\nWidth=2147483647\nHeight=2147483647";
    QTest::newRow("bottom right corner") << "Left=1900\nTop=1070\nWidth=1000\nHeight=700";
}

// With the frame counted, the whole window and its status bar stay inside the available area.
void TestMainWindow::savedPlaceKeepsTheFrameAndStatusBarOnTheScreen()
{
    QFETCH(QString, bounds);
    writeIni("[svcMainWnd]\nstate=0\n" + bounds + "\n");
    startData();
    TsvcMainWnd w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect area = w.screen()->availableGeometry();
    // Without a frame, frameGeometry would equal geometry and the check could not tell the two
    // apart, so the case fails early.
    QVERIFY2(w.frameGeometry() != w.geometry(), "the test screen gives windows no frame");
    QVERIFY2(area.contains(w.frameGeometry()), qPrintable(QString("%1,%2 %3x%4")
                                                              .arg(w.frameGeometry().x())
                                                              .arg(w.frameGeometry().y())
                                                              .arg(w.frameGeometry().width())
                                                              .arg(w.frameGeometry().height())));
    // Status bar rectangle in global coordinates, built from its top-left corner and its size.
    const QRect statusBar(w.statusBar()->mapToGlobal(QPoint(0, 0)), w.statusBar()->size());
    QVERIFY(area.contains(statusBar));
}

// runMainWindow returns once the main window closes, even with another top-level window of the
// program still open. That window is deleted and the state is written.
void TestMainWindow::closingTheMainWindowEndsTheProgram()
{
    startData();
    QPointer<QWidget> other;
    bool timedOut = false;
    // Five seconds, then quit, so a loop that does not end on its own cannot hang the whole test
    // run.
    QTimer safety; // ends the loop if closing the main window does not
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, qApp, [&timedOut] {
        timedOut = true;
        QCoreApplication::quit();
    });
    safety.start(5000);
    {
        TsvcMainWnd w;
        // Another window of ours (the help window, an output window) stays open.
        other = new QWidget;
        other->setWindowTitle("Nápověda");
        other->show();
        // The close is queued so it happens inside the loop started by runMainWindow.
        QTimer::singleShot(100, &w, [&w] { w.close(); });
        runMainWindow(*qApp, w);
    }
    QVERIFY(!timedOut);
    // QPointer becomes null only when the other window has been deleted.
    QVERIFY(other.isNull()); // closed and gone with the main window
    QVERIFY(settings().contains("svcMainWnd/state"));
}

// setUpApplication sets the name to Torvelka and leaves the display name unset. Qt then derives
// the display name from the application name, so changing the name changes the display name too.
void TestMainWindow::windowTitlesCarryNoApplicationName()
{
    // Qt appends an application display name set on purpose to every window
    // title (" — Torvelka"); the program sets none, so the display name keeps
    // following the application name and titles stay exactly their own.
    const QString name = QCoreApplication::applicationName();
    setUpApplication(*qApp);
    QCOMPARE(QCoreApplication::applicationName(), QString("Torvelka"));
    QCoreApplication::setApplicationName("JinyNazev");
    QCOMPARE(QGuiApplication::applicationDisplayName(), QString("JinyNazev"));
    // The test's own name is put back, and quit-on-last-window is set to Qt's default, so later
    // cases run as before.
    QCoreApplication::setApplicationName(name);
    qApp->setQuitOnLastWindowClosed(true);
}

// One device with one work due and another due in 70 days. The due field shows the counts and the
// nearest date in its tooltip, and clicking it runs acResultAll. With devices and no backup, the
// backup reminder shows until a backup is recorded.
void TestMainWindow::statusFieldsTellWhatIsDueAndRemindOfBackup()
{
    startData();
    exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('STK')");
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Traktor', 'Z1', '2000-01-01')");
    exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (1, 1, 1, 3, 10)");
    // 1000 km with 300 km in the last 30 days: due in 70 days.
    exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej')");
    exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (1, 1, 2, 1, 1000)");
    // The operation record is dated 29 days before today's date from Formats, so the nearest date
    // in the tooltip moves with the calendar.
    exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, '"
         + Formats::today().addDays(-29).toString("yyyy-MM-dd") + "', 1, 300)");
    m_data->tZarizeni->refresh();
    TsvcMainWnd w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QPushButton *due = w.statusFields->dueField();
    // QTRY because the count finishes after the window is shown, not during show.
    QTRY_COMPARE(due->text(), QString("Údržba: 1 k provedení, 0 se blíží"));
    QVERIFY2(due->toolTip().contains("\nnejbližší: " + Formats::today().addDays(70).toString("dd.MM.yyyy")
                                     + " Olej – Traktor Z1"),
             qPrintable(due->toolTip()));
    QVERIFY(due->isVisible());
    QSignalSpy all(w.action("acResultAll"), &QAction::triggered);
    due->click();
    QCOMPARE(all.count(), 1);

    // Devices and never a backup: the reminder shows, and leads to the backup.
    QPushButton *backup = w.statusFields->backupField();
    QVERIFY(backup->isVisible());
    QCOMPARE(backup->text(), QString("Záloha: žádná"));
    // backupDone hides the reminder and stores today's date under zaloha/Posledni.
    w.statusFields->backupDone();
    QVERIFY(!backup->isVisible());
    QCOMPARE(settings().value("zaloha/Posledni").toString(), Formats::today().toString("yyyy-MM-dd"));
}

namespace {

// Notes whether the status bar's due count had started when the first paint
// of a window's widgets arrived.
class FirstPaintWatch : public QObject
{
public:
    // Installed on the whole application so paint events of every child widget pass through it; it
    // must exist before show.
    FirstPaintWatch(TsvcMainWnd &window) : m_window(window) { qApp->installEventFilter(this); }
    // Removing the filter in the destructor stops it from reaching the window after either is
    // gone.
    ~FirstPaintWatch() override { qApp->removeEventFilter(this); }
    bool painted = false;
    bool countStartedBeforePaint = false;

protected:
    // Acts only on the first paint event of a widget whose top-level window is the watched one,
    // and records whether the status fields' counter existed then.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == &m_window) {
            painted = true;
            countStartedBeforePaint = m_window.statusFields->counter() != nullptr;
        }
        // Returns false so every event still reaches its widget.
        return false;
    }

private:
    TsvcMainWnd &m_window;
};

} // namespace

// The due count must not start before anything of the window is painted, and once painting has
// started the count still ends with the right text.
void TestMainWindow::dueCountStartsOnlyAfterTheFirstPaint()
{
    startData();
    exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('STK')");
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Traktor', 'Z1', '2000-01-01')");
    exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (1, 1, 1, 3, 10)");
    m_data->tZarizeni->refresh();
    TsvcMainWnd w;
    FirstPaintWatch watch(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(watch.painted);
    QVERIFY(!watch.countStartedBeforePaint);
    // Drawn: the count follows on its own.
    QTRY_COMPARE(w.statusFields->dueField()->text(), QString("Údržba: 1 k provedení, 0 se blíží"));
}

void TestMainWindow::dueCountWaitsWhileTheDatabaseIsBusy_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("not writable") << false;
    QTest::newRow("locked by another program") << true;
}

// While the database is busy the due field says it will evaluate later, without a modal message.
// Once the database is free, a later try shows the count.
void TestMainWindow::dueCountWaitsWhileTheDatabaseIsBusy()
{
    QFETCH(bool, locked);
    if (locked && !hasShell())
        QSKIP("the sqlite3 shell is missing (tools/setup.sh installs it)");
    startData();
    exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('STK'), ('Revize')");
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Traktor', 'Z1', '2000-01-01')");
    // Work 1 is repeated (flag 1), work 2 is one-off (flag 2).
    exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (1, 1, 1, 3, 10), (1, 2, 2, 3, 30)");
    // A performed one-off work: the count writes its flag. (Locked, the
    // count cannot even read.)
    if (!locked)
        exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 2, '2001-01-01')");
    // Enough rows for the other program's changes to reach the file.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
         "INSERT INTO PROVOZ (ZARID, DATUM, POPIS, JEDNOTKA, HODNOTA) "
         "SELECT 1, '2024-01-01', printf('%050d', i), 1, i FROM n");
    m_data->tZarizeni->refresh();
    TsvcMainWnd w;
    // Retries every 50 ms, so a freed database is counted quickly.
    w.statusFields->setRetryInterval(50);
    ShellTransaction shell;
    // Locked row: the shell updates every operation record inside an open transaction;
    // not-writable row: query_only makes every write fail.
    if (locked)
        QVERIFY(shell.begin(m_data->db.databaseName(), "UPDATE PROVOZ SET POPIS = 'jiný program ' || RECID"));
    else
        exec("PRAGMA query_only = ON");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QPushButton *due = w.statusFields->dueField();
    // 20-second timeouts leave room for the slow 3000-row update in the shell.
    QTRY_COMPARE_WITH_TIMEOUT(due->text(), QString("Databáze je zaneprázdněná, vyhodnotím později"), 20000);
    QVERIFY(due->isVisible());
    // Busy is shown only in the field: no modal dialog appears.
    QVERIFY(!QApplication::activeModalWidget());
    // Free again: the next try counts.
    if (locked)
        QVERIFY2(shell.commit(), qPrintable(shell.errors()));
    else
        exec("PRAGMA query_only = OFF");
    // Once the database is free, the locked row counts both works as due. In the other row the
    // performed one-off work leaves only one.
    QTRY_COMPARE_WITH_TIMEOUT(
        due->text(),
        locked ? QString("Údržba: 2 k provedení, 0 se blíží") : QString("Údržba: 1 k provedení, 0 se blíží"), 20000);
}

// The device caption appears in the result menus, the three grids' headers and the add-maintenance
// menu and tool tip.
void TestMainWindow::captionsFollowTheCurrentDevice()
{
    startData();
    exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Výměna oleje')");
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Traktor', 'Z1')");
    // Both devices share name and designation. last() selects the second, and its caption must end
    // in (2).
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Traktor', 'Z1')");
    exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (2, 1, 1, 1, 100)");
    // Both tables are read again so the work name and the new devices appear.
    m_data->tNazvyUk->refresh();
    m_data->tZarizeni->refresh();
    TsvcMainWnd w;
    w.show();
    m_data->tZarizeni->last();
    QCOMPARE(m_data->deviceTitle(), QString("Traktor Z1  (2)"));
    QCOMPARE(w.menuResult->text(), QString("Vyhodnocení udržby:Traktor Z1  (2)"));
    QCOMPARE(w.menuResult2->text(), w.menuResult->text());
    QCOMPARE(w.gridProvoz->model()->headerData(4, Qt::Horizontal).toString(), QString("Traktor Z1  (2)"));
    QCOMPARE(w.gridProvedeno->model()->headerData(1, Qt::Horizontal).toString(), QString("Traktor Z1  (2)"));
    QCOMPARE(w.gridUkony->model()->headerData(0, Qt::Horizontal).toString(), QString("Traktor Z1  (2)"));
    QCOMPARE(w.menuAddUdrzba->text(), QString("Přidat záznam údržby: Traktor Z1  (2): Výměna oleje"));
    QCOMPARE(w.toolAddUdrzba->toolTip(), w.menuAddUdrzba->text());
}

// The Konec action hides the window.
void TestMainWindow::konecClosesTheWindow()
{
    startData();
    TsvcMainWnd w;
    w.show();
    QVERIFY(w.isVisible());
    w.mClose->trigger();
    QVERIFY(!w.isVisible());
}

// A second TSingleInstance with the same name reaches the listening first one. The window
// connected to its signal leaves the minimised state. A name nobody listens on returns false
// within 200 ms.
void TestMainWindow::runningCopyIsRaised()
{
    startData();
    // The process id in the name keeps this listener apart from other test runs and from the real
    // program.
    const QString title = "TorvelkaTest-" + QString::number(QCoreApplication::applicationPid());
    TSingleInstance first(title);
    QVERIFY(first.listen());
    TsvcMainWnd w;
    connect(&first, &TSingleInstance::raiseRequested, &w, &TsvcMainWnd::restoreAndRaise);
    w.show();
    w.setWindowState(Qt::WindowMinimized);
    QSignalSpy raised(&first, &TSingleInstance::raiseRequested);

    TSingleInstance second(title);
    QVERIFY(second.notifyRunningCopy());
    QTRY_COMPARE(raised.count(), 1);
    QVERIFY(!(w.windowState() & Qt::WindowMinimized));

    TSingleInstance nobody("TorvelkaNobody-" + QString::number(QCoreApplication::applicationPid()));
    QVERIFY(!nobody.notifyRunningCopy(200));
}

// Runs the built program twice with different homes. The second start exits with 0 without
// creating its data folder, and the first keeps running.
void TestMainWindow::secondStartOfTheProgramEndsWithoutTouchingData()
{
    // A copy the user runs on this machine would take the first start's place.
    if (TSingleInstance(QString::fromLatin1(TsvcMainWnd::applicationTitle)).notifyRunningCopy(200))
        QSKIP("a copy of the program is already running for this user");
    ScratchDir firstHome, secondHome;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", firstHome.path());
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(TORVELKA_BINARY, {});
    QVERIFY(first.waitForStarted());
    const QString firstDb = firstHome.filePath(folderName + "/servisy.db3");
    // The first process's database file shows it got past its start; the 500 ms that follow give
    // it time to listen.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(firstDb), 10000);
    QTest::qWait(500); // let it start listening

    env.insert("XDG_DATA_HOME", secondHome.path());
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(TORVELKA_BINARY, {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    // The second home has no program folder at all.
    QVERIFY(!QFileInfo::exists(secondHome.filePath(folderName)));
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

// Each row gives the arguments, the exit status, and a text expected in the standard output and in
// the error output; an empty text matches any output.
void TestMainWindow::commandLineIsAnsweredWithoutDisplayOrData_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output"); // a text the standard output holds
    QTest::addColumn<QString>("error"); // a text the error output holds

    QTest::newRow("--help") << QStringList{"--help"} << 0 << "-v, --version"
                            << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "-v, --version"
                        << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "Torvelka " TORVELKA_VERSION "\n"
                               << "";
    // The Qt option and its value are skipped, so the -v after them is still read as the version
    // option.
    QTest::newRow("-v after a Qt option")
        << QStringList{"-style", "fusion", "-v"} << 0 << "Torvelka " TORVELKA_VERSION "\n"
        << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << ""
                                    << "bogus";
    QTest::newRow("unknown beside --help") << QStringList{"--help", "-x"} << 1 << ""
                                           << "'x'";
    // A server string holding a password is refused with status 1 and a message about the process
    // list.
    QTest::newRow("server string with a password")
        << QStringList{"--server", "host=db.example dbname=servis password=tajne"} << 1 << ""
        << "Heslo na příkazovém řádku by viděli ostatní uživatelé v seznamu procesů.";
}

// Command-line answers come with no display and no data. Afterwards nothing may be written
// anywhere in a fresh home, hidden files and subfolders included.
void TestMainWindow::commandLineIsAnsweredWithoutDisplayOrData()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, error);

    // A terminal without a desktop (ssh): no display of any kind, a home of
    // its own that must stay empty.
    ScratchDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing every display variable would make any start of the GUI fail, so a passing row shows
    // the answer came first.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(TORVELKA_BINARY, arguments);
    QVERIFY(program.waitForFinished(10000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == status, qPrintable(QString::number(program.exitCode()) + "\n" + out + err));
    QVERIFY2(out.contains(output), qPrintable(out));
    QVERIFY2(err.contains(error), qPrintable(err));
    // On failure the standard output stays empty.
    if (status != 0)
        QVERIFY(out.isEmpty());

    QStringList written;
    // Lists every entry under the scratch home, hidden ones and subfolders included.
    for (QDirIterator it(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        written << it.next();
    QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
}

// Either no display at all, or a display name that nothing answers.
void TestMainWindow::startWithoutDisplayIsExplained_data()
{
    QTest::addColumn<QString>("display");
    QTest::newRow("no display") << "";
    QTest::newRow("display that does not answer") << ":4711";
}

// Without a working display the program exits with 1 and one message on the error output. It
// writes nothing to the standard output and creates no data folder.
void TestMainWindow::startWithoutDisplayIsExplained()
{
    QFETCH(QString, display);
    ScratchDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    // The xcb platform is forced, so the given display is really tried.
    if (!display.isEmpty()) {
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
    }
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(TORVELKA_BINARY, {});
    QVERIFY(program.waitForFinished(20000));
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 1, qPrintable(QString::number(program.exitCode()) + "\n" + err));
    QVERIFY2(err.startsWith("Torvelka: program nelze spustit, protože nenašel žádný displej"), qPrintable(err));
    QVERIFY(program.readAllStandardOutput().isEmpty());
    QVERIFY(!QFileInfo::exists(home.filePath("data")));
}

// Runs the program with a 4096-byte file size limit on the offscreen platform.
void TestMainWindow::fileSizeLimitDoesNotEndTheProgram()
{
    // A limit far below the size of a new database: the first write beyond
    // it fails, and the program tells the user (here: waits at the message)
    // instead of being ended by the limit's signal.
    ScratchDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    QProcess program;
    program.setProcessEnvironment(env);
    // Runs in the child before the program starts: only the soft limit is lowered, the hard limit
    // stays as it was.
    program.setChildProcessModifier([] {
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    program.start(TORVELKA_BINARY, {});
    QVERIFY(program.waitForStarted());
    // Within 4 seconds the program either ends normally or is still running; ending by a signal
    // fails the NormalExit check.
    const bool ended = program.waitForFinished(4000);
    if (ended) {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    } else {
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        program.waitForFinished();
    }
}

// A listener owned by the test sits at the name the program would use in the shared temporary
// folder. The program must still start and listen in a folder of its own that allows no group or
// other access.
void TestMainWindow::anotherUsersListenerDoesNotKeepTheProgramFromStarting()
{
    // Somebody listens first where every user of the machine can create a
    // socket, under the name the program would look for there.
    ScratchDir shared;
    ScratchDir home;
    QLocalServer squatter;
    QVERIFY(squatter.listen(shared.filePath("Torvelka-" + QString::number(::getuid()))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", home.path());
    // No runtime folder, so the socket has to go under TMPDIR, which is the shared scratch folder
    // here.
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", shared.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(TORVELKA_BINARY, {});
    QVERIFY(program.waitForStarted());
    // The program comes up (it makes its database), not ending at once.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.filePath(folderName + "/servisy.db3"))
                                 || program.state() == QProcess::NotRunning,
                             10000);
    QCOMPARE(program.state(), QProcess::Running);
    // It listens in a folder of its own, which nobody else may enter.
    const QString folder = shared.filePath("torvelka-" + QString::number(::getuid()));
    QTRY_VERIFY(QFileInfo::exists(folder + "/Torvelka"));
    // None of the six group and other permission bits may be set on the private folder.
    QCOMPARE(QFileInfo(folder).permissions()
                 & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                    | QFile::ExeOther),
             QFile::Permissions());
    program.kill();
    program.waitForFinished();
}

// As root, both candidate folders are given to another user. serverName returns empty, and listen
// and notifyRunningCopy fail. Once the runtime folder belongs to this user again, it is used.
void TestMainWindow::socketFolderOfAnotherUserIsRefused()
{
    if (::getuid() != 0)
        QSKIP("only root can give a folder to another user");
    ScratchDir shared;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmp = qgetenv("TMPDIR");
    // The guard writes both variables back when the case ends, even after a failed check.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("TMPDIR", tmp);
    });
    // A runtime folder and the private folder's name, both taken by another user.
    QVERIFY(QDir().mkdir(shared.filePath("runtime")));
    const QString own = shared.filePath("torvelka-" + QString::number(::getuid()));
    QVERIFY(QDir().mkdir(own));
    for (const QString &folder : {shared.filePath("runtime"), own}) {
        // Mode 0700 but a different owner: only ownership separates these folders from acceptable
        // ones.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared.filePath("runtime")));
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    // Neither the runtime folder nor the private folder under TMPDIR is taken, so there is no
    // name.
    QCOMPARE(TSingleInstance::serverName("Torvelka"), QString());
    TSingleInstance refused("Torvelka");
    QVERIFY(!refused.listen());
    QVERIFY(!refused.notifyRunningCopy(200));

    // The user's own runtime folder is taken as it is.
    QVERIFY(::chown(QFile::encodeName(shared.filePath("runtime")).constData(), ::getuid(), ::getgid()) == 0);
    QCOMPARE(TSingleInstance::serverName("Torvelka"), shared.filePath("runtime") + "/Torvelka");
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
