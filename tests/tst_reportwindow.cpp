// The report window: registry of output windows and the menu "Okna", the
// shared window size, the preview toolbar and pop-up menu (paging, zoom
// limits, help), and printing through the print dialogs into a PDF file.

#include "data/datamodule.h"
#include "data/formats.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "guitest.h"
#include "mainwindow/mainwindow.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "platform/windowregistry.h"
#include "reports/ui/previewtoolbar.h"
#include "reports/ui/reportpreview.h"
#include "reports/ui/reportwindow.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

// Qt Test runs these private slots in the order they are declared, with init before each slot and
// cleanup after it. As a result, every test starts with a fresh scratch home, a fresh database and
// main window, no report windows and an empty list of help topics.
class TestReportWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void registryAndWindowsMenu();
    void windowSizeIsShared();
    void windowsStillOpenAreFreedAtQuit();
    void previewCommandsInOrder();
    void pagingStopsAtTheEnds();
    void scrollingFollowsThePage();
    void zoomLimits();
    void popupActsOnItsOwnWindow();
    void resizeZoomsToPageWidth();
    void helpOpensTopic602();
    void emptyListShowsHeaderAndFooter();
    void memoHeightFollowsItsLines_data();
    void memoHeightFollowsItsLines();
    void printDialogPrintsEveryPageIntoPdf_data();
    void printDialogPrintsEveryPageIntoPdf();
    void printerThatFailsIsReported();
    void printerSetupWithoutPrinterPrintsIntoPdf();
    void fullDiskKeepsTheOldPdfAndTheNextPrintWorks();
    void failedPrintIsToldOverItsOwnWindow();
    void printsProposeTheReportsOwnFile();
    void pageSetUpIsPrinted_data();
    void pageSetUpIsPrinted();
    void ctrlWClosesTheWindow();
    void windowsOpenOnTheMainWindowsScreen_data();
    void windowsOpenOnTheMainWindowsScreen();
    void picturesAreTheProgramsOwn();

private:
    void exec(const QString &sql);
    void addDevices(int count);
    // Builds a list of the devices the way the list routines do; null when
    // an open window with the key was brought forward instead.
    TrRepo *openList(int kind, int number, const QString &caption);
    // Closes a window and frees it at once rather than at the next pass of the event loop.
    static void closeWindow(QWidget *window);
    QStringList windowsMenu() const;

    // Prints through a preview command, answering the dialogs in turn:
    // each answer gets the modal window that comes next.
    void printAnswering(TrRepo *window, const QString &caption, QList<std::function<void(QWidget *)>> answers);
    static QString pdfText(const QString &pdf);

    // A scratch folder that serves as XDG_DATA_HOME and as the folder the tests print into; init
    // creates a new one for every test.
    std::unique_ptr<ScratchDir> m_home;
    // Filled from the data module by create() in init; cleanup resets it after the data module.
    std::unique_ptr<TestDataStore> m_store;
    // init stores its address in dm and cleanup sets dm back to null once it is freed, so nothing
    // reaches a freed module through dm.
    std::unique_ptr<Tdm> m_data;
    std::unique_ptr<TsvcMainWnd> m_main;
    // The topics the help hook from init was asked for, in the order asked; tests compare the
    // whole list.
    QList<int> m_helpTopics;
};

void TestReportWindow::init()
{
    m_home = std::make_unique<ScratchDir>();
    // XDG_DATA_HOME points at the scratch folder before the data module or main window exist, so
    // whatever they write to standard data locations stays inside this test's folder.
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_helpTopics.clear();
    // Help requests are recorded instead of shown, and returning true answers every request as a
    // success.
    CoreUi::setHelp([this](int topic) {
        m_helpTopics << topic;
        return true;
    });
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    m_store = std::make_unique<TestDataStore>();
    m_store->create(*m_data);
    m_main = std::make_unique<TsvcMainWnd>();
    // 1000 × 700 is the size a report window copies when no size has been saved, as
    // windowSizeIsShared checks.
    m_main->resize(1000, 700);
    m_main->show();
    // Waiting until the window is exposed lets its size and screen settle before tests compare
    // against them.
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    // (the main window opens its own topic on an empty database)
    m_helpTopics.clear();
}

void TestReportWindow::cleanup()
{
    // A modal window for which no answer was armed fails the test here instead of blocking the
    // tests that follow.
    failUnseenModalWindows();
    // The loop runs over a copy, because freeing a window takes it out of openWindows
    // (registryAndWindowsMenu shows this).
    for (QWidget *window : QList<QWidget *>(openWindows))
        delete window;
    m_main.reset();
    m_data.reset();
    m_store.reset();
    dm = nullptr;
    // Both hooks are cleared because the error hooks capture locals of a test that has ended; a
    // later call would otherwise reach those dead locals.
    CoreUi::setHelp(nullptr);
    CoreUi::setErrorQuestion(nullptr);
}

// Runs one SQL statement on the data module's connection. On failure QVERIFY2 reports the
// statement and returns only from exec, so the calling test carries on.
void TestReportWindow::exec(const QString &sql)
{
    QSqlQuery q(m_data->db);
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

void TestReportWindow::addDevices(int count)
{
    // The recursive CTE counts i from 1 to count, so count = 3 inserts ('Stroj 1', 'S1') through
    // ('Stroj 3', 'S3') in one statement. The seed row is always produced, so count = 0 still
    // inserts one device.
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                        "INSERT INTO ZARIZENI (NAZEV, OZNACENI) SELECT 'Stroj ' || i, 'S' || i FROM n")
             .arg(count));
}

// activateWindow looks up the kind/number key. registryAndWindowsMenu shows that kind 1, number 7
// is key 65543, which is 1 × 65536 + 7.
TrRepo *TestReportWindow::openList(int kind, int number, const QString &caption)
{
    if (activateWindow(kind, number))
        return nullptr;
    // The unique_ptr owns the window until it is built and shown, so the window is freed if
    // anything before release throws.
    auto window = std::make_unique<TrRepo>(kind, number);
    window->setCaption(caption);
    window->setReportTitle(window->RLReport, caption);
    // The caption is shown as a bold label in the header band; the detail band prints NAZEV once
    // for every row of the query.
    window->addLabel(window->bandHeader, 8, 8, 12, caption)->font->setBold(true);
    window->addDBText(window->bandDetail, 20, 2, 166, QStringLiteral("NAZEV"));
    // The tests expect 'Stroj 1' first on the first page and the last device added on the last
    // page, which this ordering gives.
    window->query.setSql(QStringLiteral("SELECT NAZEV FROM ZARIZENI ORDER BY RECID"));
    window->prepareAndShow();
    // Once released, the window belongs to openWindows: it is freed when closed, at aboutToQuit,
    // or by cleanup.
    return window.release();
}

void TestReportWindow::closeWindow(QWidget *window)
{
    window->close();
    // Sending the posted DeferredDelete events frees the closed window now, so a QPointer to it
    // reads null on the very next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList TestReportWindow::windowsMenu() const
{
    // One entry per open output window in the main window's mmTisky menu, in the order the windows
    // were opened.
    QStringList captions;
    for (const QAction *action : m_main->mmTisky->actions())
        captions << action->text();
    return captions;
}

void TestReportWindow::registryAndWindowsMenu()
{
    {
        // A new window's entry is "Tisk" until the list gives it its caption.
        TrRepo bare(5, 5);
        QCOMPARE(windowsMenu(), QStringList{"Tisk"});
        QCOMPARE(openWindows, QList<QWidget *>{&bare});
    }
    // Leaving the scope destroyed the window, so the destructor alone has to remove both its menu
    // entry and its registry entry.
    QVERIFY(windowsMenu().isEmpty());
    addDevices(3);
    QPointer<TrRepo> devices = openList(0, 0, QStringLiteral("Seznam zařízení"));
    QPointer<TrRepo> works = openList(1, 7, QStringLiteral("Seznam předepsaných prací A1"));
    QVERIFY(devices && works);
    // The key packs the kind above 16 bits and the number below them: 1 × 65536 + 7 = 65543.
    QCOMPARE(windowKeyOf(works), 65543);
    QCOMPARE(windowsMenu(), QStringList({"Seznam zařízení", "Seznam předepsaných prací A1"}));
    QCOMPARE(devices->windowTitle(), QStringLiteral("Seznam zařízení"));

    // Asking again brings the open window forward and builds nothing.
    devices->showMinimized();
    QVERIFY(!openList(0, 0, QStringLiteral("Seznam zařízení")));
    QVERIFY(!devices->isMinimized());
    QCOMPARE(openWindows.size(), 2);

    // The menu entry brings its window forward.
    works->showMinimized();
    // Menu entries follow the order in which windows were opened, so index 1 is works.
    m_main->mmTisky->actions().at(1)->trigger();
    QVERIFY(!works->isMinimized());
    QVERIFY(works->isVisible());

    // Closing frees the window and takes its entry out of the menu.
    closeWindow(devices);
    QVERIFY(!devices);
    QCOMPARE(windowsMenu(), QStringList({"Seznam předepsaných prací A1"}));
    QCOMPARE(openWindows, QList<QWidget *>({works.data()}));
    devices = openList(0, 0, QStringLiteral("Seznam zařízení"));
    QVERIFY(devices);
    // Reopened, the device list gets a new entry at the end of the menu rather than its old place.
    QCOMPARE(windowsMenu(), QStringList({"Seznam předepsaných prací A1", "Seznam zařízení"}));
}

void TestReportWindow::windowSizeIsShared()
{
    // Without a saved size a report window takes the main window's size ...
    QPointer<TrRepo> first = openList(0, 0, QStringLiteral("Seznam zařízení"));
    QCOMPARE(first->size(), QSize(1000, 700));
    closeWindow(first);
    // ... (the size it was closed at is kept from now on)
    QCOMPARE(m_data->iniFile->readInteger("REPORT", "width", 0), 1000);
    m_data->iniFile->writeInteger("REPORT", "width", 0);
    m_data->iniFile->writeInteger("REPORT", "height", 0);
    // ... but never less than 800 × 600.
    first = openList(0, 0, QStringLiteral("Seznam zařízení"));
    // With zeros written as the saved size, the window opens at 800 × 600 rather than at the main
    // window's 1000 × 700.
    QCOMPARE(first->size(), QSize(800, 600));

    first->resize(900, 700);
    closeWindow(first);
    QCOMPARE(m_data->iniFile->readInteger("REPORT", "width", 0), 900);
    QCOMPARE(m_data->iniFile->readInteger("REPORT", "height", 0), 700);
    // The next output window of any kind opens at that size.
    QPointer<TrRepo> next = openList(3, 2, QStringLiteral("Seznam provozních záznamů A1"));
    QCOMPARE(next->size(), QSize(900, 700));

    // A saved size larger than the screen is cut to the screen.
    closeWindow(next);
    // 20000 is larger than both screens main() sets up for the offscreen platform: 1920 × 1200 and
    // 1280 × 1024.
    m_data->iniFile->writeInteger("REPORT", "width", 20000);
    m_data->iniFile->writeInteger("REPORT", "height", 20000);
    next = openList(3, 2, QStringLiteral("Seznam provozních záznamů A1"));
    const QSize screen = next->screen()->availableSize();
    QVERIFY(next->width() <= screen.width());
    QVERIFY(next->height() <= screen.height());
}

void TestReportWindow::windowsStillOpenAreFreedAtQuit()
{
    QPointer<TrRepo> first = openList(0, 0, QStringLiteral("Seznam zařízení"));
    QPointer<TrRepo> second = openList(2, 3, QStringLiteral("Seznam provedené údržby A1"));
    second->resize(880, 640);
    // Emitting aboutToQuit by name through the meta-object runs the program's quit handling
    // without leaving the event loop or ending the test run.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit"));
    QVERIFY(!first && !second);
    QVERIFY(openWindows.isEmpty());
    QVERIFY(m_main->mmTisky->actions().isEmpty());
    // The last one freed leaves its size for the next start.
    QCOMPARE(m_data->iniFile->readInteger("REPORT", "width", 0), 880);
    QCOMPARE(m_data->iniFile->readInteger("REPORT", "height", 0), 640);
}

void TestReportWindow::previewCommandsInOrder()
{
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    // Empty strings stand for separators, because the texts lambda maps each separator to an empty
    // string.
    const QStringList expected{"Předchozí strana",    "Další strana",       "", "Zvětšit", "Zmenšit", "",
                               "Odeslat na tiskárnu", "Nastavení tiskárny", "", "Nápověda"};
    auto texts = [](const QList<QAction *> &actions) {
        QStringList found;
        for (const QAction *action : actions)
            found << (action->isSeparator() ? QString() : action->text());
        return found;
    };
    QCOMPARE(texts(window->tool->actions()), expected);
    // The pop-up menu has the same commands, then the spreadsheet export.
    QCOMPARE(texts(window->popup->actions()), expected + QStringList({QString(), QStringLiteral("Export do CSV...")}));
    for (QAction *action : window->tool->actions()) {
        if (action->isSeparator())
            continue;
        // The buttons show only icons, so the tooltip is where a command's caption appears on the
        // toolbar.
        QCOMPARE(action->toolTip(), action->text());
        QVERIFY(!action->icon().isNull());
        auto *button = qobject_cast<QToolButton *>(window->tool->widgetForAction(action));
        QVERIFY(button);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        // The pop-up menu shows the same command.
        QVERIFY(window->popup->actions().contains(action));
    }
    // The preview's context menu is the window's own popup, so a right-click and a toolbar button
    // trigger the very same QAction objects.
    QCOMPARE(window->repoPreview->popupMenu(), window->popup);
    QCOMPARE(window->centralWidget(), window->repoPreview);
}

namespace {
// Searches the popup rather than the toolbar, so 'Export do CSV...' can also be found; the first
// action whose text matches exactly is returned. When nothing matches, it warns and returns null.
QAction *command(TrRepo *window, const QString &caption)
{
    for (QAction *action : window->popup->actions())
        if (action->text() == caption)
            return action;
    qWarning("no command %s", qPrintable(caption));
    return nullptr;
}
} // namespace

void TestReportWindow::pagingStopsAtTheEnds()
{
    // 200 devices fill at least three pages, so first, middle and last pages all exist; the check
    // below enforces this.
    addDevices(200);
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    TReportPreview *preview = window->repoPreview;
    const int pages = window->prepared().pageCount();
    QVERIFY(pages >= 3);
    // The status bar tells the page in view and the page count.
    QCOMPARE(window->statusPages->text(), QStringLiteral("Strana 1 z %1").arg(pages));
    QCOMPARE(preview->currentPage(), 1);
    // 'Předchozí strana' on page 1 stays on page 1.
    command(window, "Předchozí strana")->trigger();
    QCOMPARE(preview->currentPage(), 1);
    for (int page = 2; page <= pages; ++page) {
        command(window, "Další strana")->trigger();
        QCOMPARE(preview->currentPage(), page);
        QCOMPARE(window->statusPages->text(), QStringLiteral("Strana %1 z %2").arg(page).arg(pages));
    }
    // One step past the last page keeps the last page.
    command(window, "Další strana")->trigger();
    QCOMPARE(preview->currentPage(), pages);
    command(window, "Předchozí strana")->trigger();
    QCOMPARE(preview->currentPage(), pages - 1);
    // Page Up and Page Down page as well.
    window->activateWindow();
    preview->setFocus();
    // Page Up then Page Down from pages − 1: with five pages this goes 4 → 3 → 4.
    QTest::keyClick(preview, Qt::Key_PageUp);
    QCOMPARE(preview->currentPage(), pages - 2);
    QTest::keyClick(preview, Qt::Key_PageDown);
    QCOMPARE(preview->currentPage(), pages - 1);
}

void TestReportWindow::scrollingFollowsThePage()
{
    addDevices(200);
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    TReportPreview *preview = window->repoPreview;
    const int pages = preview->pageCount();
    QScrollBar *bar = preview->verticalScrollBar();
    // pageRect counts pages from 0: putting the top of pageRect(2) at the scroll position makes
    // page 3 the current page.
    bar->setValue(int(preview->pageRect(2).top()));
    QCOMPARE(preview->currentPage(), 3);
    // At the very bottom the current page is the last one, even though that page's top may not
    // reach the top of the view.
    bar->setValue(bar->maximum());
    QCOMPARE(preview->currentPage(), pages);
    bar->setValue(0);
    QCOMPARE(preview->currentPage(), 1);
    // Paging goes on from the page the user scrolled to.
    bar->setValue(int(preview->pageRect(1).top()));
    command(window, "Další strana")->trigger();
    QCOMPARE(preview->currentPage(), 3);
}

void TestReportWindow::zoomLimits()
{
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    TReportPreview *preview = window->repoPreview;
    // The window opens at the zoom that fits one page's width, and that zoom must be larger than
    // the smallest zoom of 10.
    const double fullWidth = preview->fullWidthZoom();
    QVERIFY(fullWidth > 10);
    QCOMPARE(preview->zoom(), fullWidth);
    // 200 steps are more than enough to reach the top zoom from any starting point.
    for (int i = 0; i < 200; ++i)
        command(window, "Zvětšit")->trigger();
    // The top zoom is at least three times the page-width zoom and less than one step of 10 above
    // that. For example, a page-width zoom of 80 gives a top between 240 and 250.
    QVERIFY(preview->zoom() >= 3 * fullWidth);
    QVERIFY(preview->zoom() < 3 * fullWidth + 10);
    const double top = preview->zoom();
    command(window, "Zvětšit")->trigger();
    QCOMPARE(preview->zoom(), top);

    // Zoom steps are 10 in both directions, so one step down from the top gives top − 10.
    command(window, "Zmenšit")->trigger();
    QCOMPARE(preview->zoom(), top - 10);
    for (int i = 0; i < 200; ++i)
        command(window, "Zmenšit")->trigger();
    // Stepping down stops between 10 and 20, because a further step of 10 would go below the
    // smallest zoom of 10.
    QVERIFY(preview->zoom() >= 10);
    QVERIFY(preview->zoom() < 20);
    // From 15 a step down would go below 10: the preview keeps 15.
    QVERIFY(preview->setZoom(15));
    command(window, "Zmenšit")->trigger();
    QCOMPARE(preview->zoom(), 15.0);
    // setZoom reports whether it accepted the value; 9.99 is refused and 15 stays.
    QVERIFY(!preview->setZoom(9.99));
    QCOMPARE(preview->zoom(), 15.0);
}

void TestReportWindow::popupActsOnItsOwnWindow()
{
    addDevices(200);
    TrRepo *first = openList(0, 0, QStringLiteral("Seznam zařízení"));
    // Kind 1, number 1 is another key, so a second window is built instead of the first being
    // brought forward.
    TrRepo *second = openList(1, 1, QStringLiteral("Seznam předepsaných prací"));
    command(second, "Další strana")->trigger();
    command(second, "Zvětšit")->trigger();
    // Each window's commands act only on its own preview: second moved one page and one zoom step,
    // while first kept page 1 at page-width zoom.
    QCOMPARE(second->repoPreview->currentPage(), 2);
    QCOMPARE(first->repoPreview->currentPage(), 1);
    QCOMPARE(second->repoPreview->zoom(), second->repoPreview->fullWidthZoom() + 10);
    QCOMPARE(first->repoPreview->zoom(), first->repoPreview->fullWidthZoom());
}

void TestReportWindow::resizeZoomsToPageWidth()
{
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    const double before = window->repoPreview->zoom();
    // The window is made narrower by 150 pixels. The preview's zoom follows through the event
    // loop, which is why QTRY_VERIFY polls for the change.
    window->resize(window->width() - 150, window->height());
    QTRY_VERIFY(window->repoPreview->zoom() < before);
    QCOMPARE(window->repoPreview->zoom(), window->repoPreview->fullWidthZoom());
    // A page then fills the preview's width: no horizontal scrolling.
    QCOMPARE(window->repoPreview->horizontalScrollBar()->maximum(), 0);
}

void TestReportWindow::helpOpensTopic602()
{
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    command(window, "Nápověda")->trigger();
    // init cleared the main window's own topic, so the list holds only this request for 602.
    QCOMPARE(m_helpTopics, QList<int>{602});
    // installHelpKey on the application gives F1, pressed in the focused preview, the same topic
    // as the 'Nápověda' command.
    installHelpKey(qApp);
    window->activateWindow();
    window->repoPreview->setFocus();
    QTest::keyClick(window->repoPreview, Qt::Key_F1);
    QCOMPARE(m_helpTopics, QList<int>({602, 602}));
}

void TestReportWindow::emptyListShowsHeaderAndFooter()
{
    // No devices are added, so the detail band prints no rows.
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    const Report::PreparedReport &prepared = window->prepared();
    QCOMPARE(prepared.pageCount(), 1);
    QCOMPARE(window->statusPages->text(), QStringLiteral("Strana 1 z 1"));
    QStringList texts;
    for (const Report::PlacedItem &item : prepared.pages[0].items)
        if (item.kind == Report::PlacedItem::Text)
            texts << item.text();
    // With no rows there are exactly three texts: the caption, the footer's page number, and
    // today's date in the program's long Czech form.
    QCOMPARE(texts.size(), 3);
    QVERIFY(texts.contains("Seznam zařízení"));
    QVERIFY(texts.contains("1")); // the page number in the footer
    QVERIFY(texts.contains(Report::czechLongDate(Formats::today())));
}

void TestReportWindow::memoHeightFollowsItsLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("maxHeight");
    QTest::addColumn<int>("lines"); // the box's height in lines
    // The expected height is the text's line count plus one: an empty text has one line in all;
    // 'a\r\nb' has two lines and a height of three; 'a\n\nb' counts its empty middle line and gets
    // four.
    QTest::newRow("empty: one line") << "" << 1000.0 << 1;
    QTest::newRow("one line: two") << "a" << 1000.0 << 2;
    QTest::newRow("CR LF") << "a\r\nb" << 1000.0 << 3;
    QTest::newRow("a closing line break adds no line") << "a\r\nb\r\n" << 1000.0 << 3;
    QTest::newRow("empty lines count") << "a\n\nb" << 1000.0 << 4;
    // 500 characters are far wider than the box, yet the height counts them as a single line even
    // though wordWrap is set.
    QTest::newRow("a long line is one line") << QString(500, QLatin1Char('x')) << 1000.0 << 2;
}

void TestReportWindow::memoHeightFollowsItsLines()
{
    QFETCH(QString, text);
    QFETCH(double, maxHeight);
    QFETCH(int, lines);
    // A window kept on the stack is enough here: addMemo needs neither a query nor a shown window.
    TrRepo window(0, 0);
    // A maximum height of 1000 leaves every row in the table uncapped.
    Report::Element *memo = window.addMemo(window.bandHeader, 8, 68, 700, maxHeight, text);
    // The expected height is measured with the memo's own 8-point font, so the comparison holds
    // whatever fonts the system has.
    const double line = Report::FontMeasurer().lineHeight(*memo->font);
    QCOMPARE(memo->height, line * lines);
    QCOMPARE(memo->font->pointSizeF(), 8.0);
    QVERIFY(memo->wordWrap);
    // Never above the largest height.
    Report::Element *capped = window.addMemo(window.bandHeader, 8, 68, 700, line * 1.5, text);
    QCOMPARE(capped->height, std::min(line * 1.5, line * lines));
}

namespace {

// The text of the question dialog, closed with the answer.
std::function<void(QWidget *)> answerDialog(QString *text, bool yes)
{
    // A modal that is not a TfDialogy is closed with a warning, so the chain of answers cannot
    // hang on it.
    return [text, yes](QWidget *modal) {
        auto *dialog = qobject_cast<TfDialogy *>(modal);
        if (!dialog) {
            qWarning("not the question dialog: %s", modal->metaObject()->className());
            modal->close();
            return;
        }
        *text = dialog->memo->toPlainText();
        // A yes clicks btnYOK so the button's own handling runs; a no rejects the dialog directly.
        if (yes)
            dialog->btnYOK->click();
        else
            dialog->reject();
    };
}

// Records the modal's class name when asked (for example QPageSetupDialog or QPrintDialog) and
// then accepts it; the modal has to be a QDialog.
std::function<void(QWidget *)> accept(QString *className = nullptr)
{
    return [className](QWidget *modal) {
        if (className)
            *className = QString::fromLatin1(modal->metaObject()->className());
        qobject_cast<QDialog *>(modal)->accept();
    };
}

std::function<void(QWidget *)> chooseFile(const QString &path)
{
    return [path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            qWarning("not a file dialog: %s", modal->metaObject()->className());
            modal->close();
            return;
        }
        // The path is put into the dialog's selection and the dialog is accepted, as if the user
        // had picked that file.
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // Returns an empty array for a file that cannot be opened, so a missing file and an empty file
    // compare equal.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestReportWindow::printDialogPrintsEveryPageIntoPdf_data()
{
    QTest::addColumn<QString>("caption");
    // 'Odeslat na tiskárnu' goes through the print dialog alone; 'Nastavení tiskárny' goes through
    // the page set-up and then the file dialog it leads to.
    QTest::newRow("print") << "Odeslat na tiskárnu";
    QTest::newRow("printer set-up") << "Nastavení tiskárny";
}

void TestReportWindow::printDialogPrintsEveryPageIntoPdf()
{
    QFETCH(QString, caption);
    // The PDF's text is read back with pdftotext from the poppler tools; without that program the
    // test fails at once.
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext is missing: install poppler-utils (tools/setup.sh does)");
    addDevices(200);
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    const int pages = window->prepared().pageCount();
    // The list's own file, in the folder printed into last.
    const QString pdf = m_home->filePath("Seznam zařízení.pdf");
    // reportPrinter returns the program's printer by reference, so the output format and file set
    // here are what the dialogs start from.
    QPrinter &printer = reportPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);

    QString dialogTitle;
    // The first modal is the print dialog or the page set-up, and its title has to be the report's
    // caption.
    QList<std::function<void(QWidget *)>> answers{[&dialogTitle](QWidget *dialog) {
        dialogTitle = dialog->windowTitle();
        qobject_cast<QDialog *>(dialog)->accept();
    }};
    // The printer set-up offers the file it prints into.
    if (caption == "Nastavení tiskárny")
        answers << chooseFile(pdf);
    printAnswering(window, caption, answers);
    QCOMPARE(dialogTitle, QStringLiteral("Seznam zařízení"));
    QVERIFY(QFile::exists(pdf));

    QProcess process;
    process.start(pdftotext, {"-layout", pdf, "-"});
    QVERIFY(process.waitForFinished(30000));
    // pdftotext ends each page with a form feed. Splitting on it and skipping empty parts gives
    // one string per page, so five pages give five strings.
    const QStringList printed = QString::fromUtf8(process.readAllStandardOutput()).split('\f', Qt::SkipEmptyParts);
    QCOMPARE(printed.size(), pages);
    QVERIFY(printed.first().contains("Seznam zařízení"));
    // 'Stroj 1' must be followed by a line end or a space, so 'Stroj 10' through 'Stroj 19' cannot
    // satisfy the check.
    QVERIFY(printed.first().contains("Stroj 1\n") || printed.first().contains("Stroj 1 "));
    QVERIFY(printed.last().contains("Stroj 200"));
    QFile::remove(pdf);

    // Cancelled: nothing printed.
    whenModalShown([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->reject(); });
    command(window, caption)->trigger();
    QVERIFY(!QFile::exists(pdf));
}

void TestReportWindow::printAnswering(TrRepo *window, const QString &caption,
                                      QList<std::function<void(QWidget *)>> answers)
{
    // Each answer arms the next one before it closes its own window.
    std::function<void()> arm;
    // The list is shared, so every copy of arm takes answers from the same list, each answer
    // exactly once.
    auto pending = std::make_shared<QList<std::function<void(QWidget *)>>>(std::move(answers));
    // arm takes the first pending answer and arms it with whenModalShown. When that modal appears,
    // the handler arms the next answer before running its own, so a modal opened while an answer
    // closes its dialog already has its answer waiting. For {a, b}: a is armed, the print dialog
    // shows, b is armed, a accepts, the error dialog shows, and b answers it.
    arm = [pending, &arm] {
        if (pending->isEmpty())
            return;
        auto answer = pending->takeFirst();
        // self is a copy of arm that each handler keeps; arm itself refers to this local variable,
        // so every modal must appear while the trigger below is still running.
        auto self = arm;
        whenModalShown([answer, self](QWidget *modal) {
            self();
            answer(modal);
        });
    };
    arm();
    command(window, caption)->trigger();
}

QString TestReportWindow::pdfText(const QString &pdf)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable("pdftotext"), {"-layout", pdf, "-"});
    // When pdftotext fails, a marker text is returned. It never contains 'Stroj', so the callers'
    // contains checks fail and print the marker.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

void TestReportWindow::printerThatFailsIsReported()
{
    QStringList errors;
    // Each call to the error question records the exception's text, or an empty string when there
    // is none, and returns a fixed answer without showing anything.
    CoreUi::setErrorQuestion([&errors](const QString &, const QString &, const std::exception *error) {
        errors << (error ? QString::fromUtf8(error->what()) : QString());
        return 7;
    });
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    QPrinter &printer = reportPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The folder does not exist under the scratch home, so writing the PDF fails.
    printer.setOutputFileName(m_home->filePath("no/such/folder/Seznam zařízení.pdf"));
    // Told with the reason, without offering to end the program.
    QString message;
    // The print dialog is accepted, then the question dialog that reports the failure is answered
    // no.
    printAnswering(window, "Odeslat na tiskárnu", {accept(), answerDialog(&message, false)});
    QVERIFY2(message.startsWith("Tisk se nezdařil!\n"), qPrintable(message));
    QVERIFY2(message.contains(m_home->filePath("no/such/folder/Seznam zařízení.pdf")), qPrintable(message));
    // An empty list shows that printing never went through the error question that could end the
    // program.
    QCOMPARE(errors, QStringList());
    QVERIFY(window->isVisible());
}

void TestReportWindow::printerSetupWithoutPrinterPrintsIntoPdf()
{
    QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "pdftotext is missing: install poppler-utils");
    QStringList errors;
    CoreUi::setErrorQuestion([&errors](const QString &, const QString &, const std::exception *error) {
        errors << (error ? QString::fromUtf8(error->what()) : QString());
        return 7;
    });
    addDevices(3);
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    // No printer chosen, none installed, no file named yet.
    QPrinter &printer = reportPrinter();
    // With both the file and the printer name cleared, the printer has nothing chosen, as on a
    // machine without printers that has never printed.
    printer.setOutputFileName(QString());
    printer.setPrinterName(QString());
    const QString pdf = m_home->filePath("strojni park.pdf");

    // The printer set-up first: it asks for the PDF file, as the print dialog offers one.
    QString setupDialog;
    // The set-up dialog is accepted and the file dialog it leads to is answered with pdf.
    printAnswering(window, "Nastavení tiskárny", {accept(&setupDialog), chooseFile(pdf)});
    QCOMPARE(setupDialog, QStringLiteral("QPageSetupDialog"));
    QCOMPARE(errors, QStringList());
    QVERIFY2(pdfText(pdf).contains("Stroj 3"), qPrintable(pdfText(pdf)));

    // Into a file that exists only when the user agrees.
    QFile::resize(pdf, 100);
    const QByteArray kept = contents(pdf);
    QString question;
    // Three modals come in turn: the set-up, the file dialog, and the question about the existing
    // file, answered no, so the 100 bytes stay.
    printAnswering(window, "Nastavení tiskárny", {accept(), chooseFile(pdf), answerDialog(&question, false)});
    QVERIFY2(question.contains("strojni park.pdf") && question.contains("existuje"), qPrintable(question));
    QCOMPARE(contents(pdf), kept);
    // Answered yes, the file is written again as a whole PDF.
    printAnswering(window, "Nastavení tiskárny", {accept(), chooseFile(pdf), answerDialog(&question, true)});
    QVERIFY(pdfText(pdf).contains("Stroj 3"));

    // The print dialog prints afterwards as before, into the same file, and again.
    for (int i = 0; i < 2; ++i) {
        QFile::remove(pdf);
        QString printDialog;
        // Only one modal appears, the print dialog, because the file chosen in the set-up is still
        // the printer's output.
        printAnswering(window, "Odeslat na tiskárnu", {accept(&printDialog)});
        QCOMPARE(printDialog, QStringLiteral("QPrintDialog"));
        QVERIFY2(pdfText(pdf).contains("Stroj 3"), qPrintable(pdfText(pdf)));
    }
    QCOMPARE(errors, QStringList());
}

void TestReportWindow::fullDiskKeepsTheOldPdfAndTheNextPrintWorks()
{
    QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "pdftotext is missing: install poppler-utils");
    addDevices(50);
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    QDir folder(m_home->filePath("tisky"));
    QVERIFY(folder.mkpath("."));
    const QString pdf = folder.filePath("Seznam zařízení.pdf");
    {
        // An older file of 1000 'x' bytes, which a failed print has to leave exactly as it is.
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1000, 'x'));
    }
    QPrinter &printer = reportPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);

    // A disk that takes no file larger than 2 kB: the PDF cannot be written.
    struct rlimit before
    { };
    // RLIMIT_FSIZE caps the size of any file this process writes; the current limit is saved so it
    // can be restored.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // 2048 bytes is more than the 1000-byte old file but too little for the PDF of 50 devices.
    small.rlim_cur = 2048;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    printAnswering(window, "Odeslat na tiskárnu", {accept(), answerDialog(&message, false)});
    // The limit and the signal are restored right after printing, before any QVERIFY could return
    // from the test with them still in force.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);

    QVERIFY2(message.startsWith("Tisk se nezdařil!\n"), qPrintable(message));
    // The message has to carry the system's text for EFBIG, as strerror gives it in the current
    // locale.
    QVERIFY2(message.contains(QString::fromLocal8Bit(strerror(EFBIG))), qPrintable(message));
    // The file that was there is untouched, nothing is left beside it.
    QCOMPARE(contents(pdf), QByteArray(1000, 'x'));
    // Hidden files are listed too, so any partly written file left beside the PDF would show up
    // here.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{"Seznam zařízení.pdf"});

    // The next print works.
    printAnswering(window, "Odeslat na tiskárnu", {accept()});
    QVERIFY2(pdfText(pdf).contains("Stroj 50"), qPrintable(pdfText(pdf)));
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{"Seznam zařízení.pdf"});
}

void TestReportWindow::failedPrintIsToldOverItsOwnWindow()
{
    TrRepo *devices = openList(0, 0, QStringLiteral("Seznam zařízení"));
    TrRepo *works = openList(1, 7, QStringLiteral("Seznam předepsaných prací S1"));
    // devices has to be the active window when printing starts, and qWaitForWindowActive confirms
    // that it is.
    QApplication::setActiveWindow(devices);
    QVERIFY(QTest::qWaitForWindowActive(devices));
    QPrinter &printer = reportPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_home->filePath("no/such/folder/seznam.pdf"));
    QWidget *messageOwner = nullptr;
    QString message;
    printAnswering(devices, "Odeslat na tiskárnu",
                   {[works](QWidget *dialog) {
                        qobject_cast<QDialog *>(dialog)->accept();
                        // Meanwhile the window system activates another window.
                        QApplication::setActiveWindow(works);
                    },
                    [&](QWidget *modal) {
                        // The question dialog's parent is the window it is shown over.
                        messageOwner = modal->parentWidget();
                        answerDialog(&message, false)(modal);
                    }});
    QVERIFY2(message.startsWith("Tisk se nezdařil!\n"), qPrintable(message));
    // Over the window that printed, which has the focus again: the next
    // Ctrl+P prints its own report.
    QCOMPARE(messageOwner, devices);
    // QTRY_COMPARE polls, because activation returns to devices through the event loop.
    QTRY_COMPARE(QApplication::activeWindow(), devices);
}

namespace {

// The file the print dialog offers (it shows the printer's file), accepted.
std::function<void(QWidget *)> acceptOffered(QString *offered)
{
    return [offered](QWidget *modal) {
        *offered = reportPrinter().outputFileName();
        qobject_cast<QDialog *>(modal)->accept();
    };
}

// The file the file dialog offers; cancelled.
std::function<void(QWidget *)> cancelOffered(QString *offered)
{
    return [offered](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            qWarning("not a file dialog: %s", modal->metaObject()->className());
            modal->close();
            return;
        }
        *offered = dialog->selectedFiles().value(0);
        dialog->reject();
    };
}

} // namespace

void TestReportWindow::printsProposeTheReportsOwnFile()
{
    addDevices(2);
    TrRepo *devices = openList(0, 0, QStringLiteral("Seznam zařízení"));
    TrRepo *works = openList(1, 7, QStringLiteral("Seznam předepsaných prací S1"));
    QDir folder(m_home->filePath("tisky"));
    QVERIFY(folder.mkpath("."));
    QPrinter &printer = reportPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The device list goes into a file the user names.
    const QString named = folder.filePath("stroje.pdf");
    // The device list is printed into stroje.pdf inside tisky, which makes tisky the folder used
    // last.
    printAnswering(devices, "Nastavení tiskárny", {accept(), chooseFile(named)});
    QVERIFY(QFile::exists(named));
    const QByteArray kept = contents(named);

    // Another list, either way: its own name, in the folder used last.
    QString offered;
    // works has never printed, so it is offered its caption plus .pdf in tisky; printing there
    // leaves stroje.pdf as it was.
    printAnswering(works, "Odeslat na tiskárnu", {acceptOffered(&offered)});
    QCOMPARE(offered, folder.filePath("Seznam předepsaných prací S1.pdf"));
    QVERIFY(QFile::exists(offered));
    QCOMPARE(contents(named), kept);
    // works printed last, so devices now counts as another list and is offered its own caption
    // rather than stroje.pdf.
    printAnswering(devices, "Nastavení tiskárny", {accept(), cancelOffered(&offered)});
    QCOMPARE(offered, folder.filePath("Seznam zařízení.pdf"));
    // The same list again: the file it went into.
    printAnswering(works, "Nastavení tiskárny", {accept(), cancelOffered(&offered)});
    QCOMPARE(offered, folder.filePath("Seznam předepsaných prací S1.pdf"));

    // The folder used last is gone: the print dialog would call a file there
    // write-protected, so another list is proposed in the home folder.
    QVERIFY(folder.removeRecursively());
    const QByteArray home = qgetenv("HOME");
    // HOME points at the scratch folder until the dialog has been answered, so the home folder in
    // the proposal is known; it is restored afterwards.
    qputenv("HOME", m_home->path().toUtf8());
    // The dialog is rejected: only the proposed file is read, and nothing is printed.
    printAnswering(devices, "Odeslat na tiskárnu", {[&offered](QWidget *modal) {
                       offered = reportPrinter().outputFileName();
                       qobject_cast<QDialog *>(modal)->reject();
                   }});
    qputenv("HOME", home);
    QCOMPARE(offered, QDir(m_home->path()).filePath("Seznam zařízení.pdf"));
}

namespace {

// The size of the first page of a PDF file in points, and its page count.
QSizeF pdfPageSize(const QString &pdf, int *pages)
{
    QProcess process;
    // pdfinfo prints lines such as 'Page size: W x H pts' and 'Pages: N'. A missing match gives an
    // empty size or a page count of -1; a run that does not finish within 30 s gives an empty size
    // and leaves *pages unchanged.
    process.start(QStandardPaths::findExecutable("pdfinfo"), {pdf});
    if (!process.waitForFinished(30000))
        return {};
    const QString info = QString::fromUtf8(process.readAllStandardOutput());
    const QRegularExpressionMatch size = QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+) pts").match(info);
    const QRegularExpressionMatch count = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    if (pages)
        *pages = count.hasMatch() ? count.captured(1).toInt() : -1;
    return size.hasMatch() ? QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble()) : QSizeF();
}

// Where the first word "Stroj" starts on the first page, in points from the page's left edge.
double leftOfFirstDevice(const QString &pdf)
{
    QProcess process;
    // -bbox writes each word with its box as XHTML, and -f 1 -l 1 keeps to page 1. The first word
    // that is exactly 'Stroj' gives its xMin, or -1 when there is none.
    process.start(QStandardPaths::findExecutable("pdftotext"), {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    if (!process.waitForFinished(30000))
        return -1;
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    const QRegularExpressionMatch word = QRegularExpression("<word xMin=\"([\\d.]+)\"[^>]*>Stroj</word>").match(html);
    return word.hasMatch() ? word.captured(1).toDouble() : -1;
}

} // namespace

void TestReportWindow::pageSetUpIsPrinted_data()
{
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<double>("leftMargin"); // millimetres; below 0: as offered
    // Left as offered: A4 portrait with margins of 10 mm, as the preview shows.
    QTest::newRow("as offered") << false << -1.0;
    QTest::newRow("landscape") << true << -1.0;
    QTest::newRow("left margin of 30 mm") << false << 30.0;
    QTest::newRow("landscape, left margin of 30 mm") << true << 30.0;
}

void TestReportWindow::pageSetUpIsPrinted()
{
    QFETCH(bool, landscape);
    QFETCH(double, leftMargin);
    QVERIFY2(!QStandardPaths::findExecutable("pdfinfo").isEmpty(), "pdfinfo is missing: install poppler-utils");
    // 120 devices span several pages, enough that landscape, with fewer rows per page, needs more
    // of them.
    addDevices(120);
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    const int ownPages = window->prepared().pageCount();
    QPrinter &printer = reportPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = m_home->filePath("seznam.pdf");
    QString setUp;
    auto choose = [&](QWidget *modal) {
        setUp = QString::fromLatin1(modal->metaObject()->className());
        if (landscape) {
            // The radio button, the unit combo box and the margin spin box are found by their
            // object names inside Qt's page set-up dialog.
            auto *button = modal->findChild<QRadioButton *>("landscape");
            QVERIFY2(button, "no landscape button in the page set-up");
            button->click();
        }
        if (leftMargin >= 0) {
            auto *unit = modal->findChild<QComboBox *>("unitCombo");
            QVERIFY2(unit && unit->currentText().contains("mm", Qt::CaseInsensitive),
                     qPrintable(unit ? unit->currentText() : QString("no unit")));
            auto *margin = modal->findChild<QDoubleSpinBox *>("leftMargin");
            QVERIFY2(margin, "no left margin in the page set-up");
            margin->setValue(leftMargin);
            // setValue does not emit editingFinished, so it is emitted here the way a finished
            // edit would emit it.
            margin->editingFinished();
        }
        qobject_cast<QDialog *>(modal)->accept();
    };
    // choose answers the page set-up, and chooseFile answers the file dialog that follows it.
    printAnswering(window, "Nastavení tiskárny", {choose, chooseFile(pdf)});
    QCOMPARE(setUp, QStringLiteral("QPageSetupDialog"));

    int pages = 0;
    const QSizeF size = pdfPageSize(pdf, &pages);
    // A4: 595.28 x 841.89 points.
    const QSizeF a4 = landscape ? QSizeF(841.89, 595.28) : QSizeF(595.28, 841.89);
    QVERIFY2(qAbs(size.width() - a4.width()) < 1 && qAbs(size.height() - a4.height()) < 1,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    // A landscape page holds fewer rows.
    if (landscape)
        QVERIFY2(pages > ownPages, qPrintable(QStringLiteral("%1 pages, %2 in the preview").arg(pages).arg(ownPages)));
    // The names stand 20 units right of the left margin; a paper narrower
    // between its margins than the list's 714 units is drawn smaller.
    const double mm = 96 / 25.4;
    const double margin = (leftMargin >= 0 ? leftMargin : 10) * mm;
    // 1122.5 and 793.7 are the long and short sides of A4 in these 96-per-inch units, the page's
    // width in landscape and in portrait.
    const double between = (landscape ? 1122.5 : 793.7) - margin - 10 * mm;
    const double expected = (margin + 20 * std::min(1.0, between / 714)) * 72 / 96;
    const double left = leftOfFirstDevice(pdf);
    QVERIFY2(qAbs(left - expected) < 1, qPrintable(QStringLiteral("%1, not %2").arg(left).arg(expected)));
    const QString text = pdfText(pdf);
    QVERIFY(text.contains("Stroj 1\n") || text.contains("Stroj 1 "));
    QVERIFY(text.contains("Stroj 120"));
    // Left as offered, the print is the preview's pages.
    if (!landscape && leftMargin < 0) {
        QCOMPARE(pages, ownPages);
        const QString preview = m_home->filePath("preview.pdf");
        QVERIFY(writePdf(preview, window->prepared()));
        QCOMPARE(text, pdfText(preview));
        QCOMPARE(leftOfFirstDevice(preview), left);
    }
}

void TestReportWindow::ctrlWClosesTheWindow()
{
    QPointer<TrRepo> window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->repoPreview->setFocus();
    QTest::keyClick(window->repoPreview, Qt::Key_W, Qt::ControlModifier);
    // Ctrl+W leaves the deletion for later; sending the DeferredDelete events frees the window
    // before the checks run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
    QVERIFY(openWindows.isEmpty());
    QCOMPARE(windowsMenu(), QStringList());
}

void TestReportWindow::windowsOpenOnTheMainWindowsScreen_data()
{
    QTest::addColumn<int>("screen");
    QTest::newRow("the first screen") << 0;
    // Screen 1 is the 1280 × 1024 screen that main() places to the right of the 1920 × 1200 one.
    QTest::newRow("the second screen, smaller") << 1;
}

void TestReportWindow::windowsOpenOnTheMainWindowsScreen()
{
    QFETCH(int, screen);
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Two screens exist only with the offscreen configuration that main() writes; any other set-up
    // fails here.
    QVERIFY2(screens.size() == 2, "the test's screen configuration has two screens");
    // The main window fills its screen; the output windows take its size.
    const QRect area = screens[screen]->availableGeometry();
    // The main window fills its screen's available area, and QTRY_COMPARE waits until it is
    // reported on that screen.
    m_main->setGeometry(area);
    QTRY_COMPARE(m_main->screen(), screens[screen]);
    QList<QWidget *> windows{openList(0, 0, QStringLiteral("Seznam zařízení")),
                             openList(1, 1, QStringLiteral("Seznam předepsaných prací A1"))};
    for (QWidget *window : windows) {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // frameGeometry includes the title bar and borders, so the whole window has to lie within
        // the main window's screen.
        QVERIFY2(area.contains(window->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                        .arg(window->frameGeometry().x())
                                                                        .arg(window->frameGeometry().y())
                                                                        .arg(window->width())
                                                                        .arg(window->height())));
    }
}

void TestReportWindow::picturesAreTheProgramsOwn()
{
    // main() put an icon theme in place whose pictures are red squares.
    const QImage themed = QIcon::fromTheme("document-print").pixmap(24).toImage();
    // Before anything else, this confirms the red theme is in use: a themed icon is red at its
    // centre pixel (12, 12).
    QVERIFY2(!themed.isNull() && QColor(themed.pixel(12, 12)) == QColor(Qt::red), "the red theme is in place");
    QSet<QByteArray> seen;
    // Every picture in the image list is compared with the red picture and with all earlier
    // pictures by raw ARGB32 bytes. Converting first makes equal images equal byte for byte.
    for (int index = 0; index < imageListCount; ++index) {
        const QIcon icon = imageListIcon(index);
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!image.isNull());
        // Not the theme's picture, and a picture of its own.
        QVERIFY2(image != themed.convertToFormat(QImage::Format_ARGB32), qPrintable(QString::number(index)));
        const QByteArray bits(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        QVERIFY2(!seen.contains(bits), qPrintable(QString::number(index)));
        seen.insert(bits);
    }
    // The main window's commands and the report toolbar show them.
    TrRepo *window = openList(0, 0, QStringLiteral("Seznam zařízení"));
    // Picture 8 of the image list appears both on the preview's print command and on the main
    // window's acPrintZ.
    QCOMPARE(command(window, "Odeslat na tiskárnu")->icon().pixmap(24).toImage(),
             imageListIcon(8).pixmap(24).toImage());
    QCOMPARE(m_main->action("acPrintZ")->icon().pixmap(24).toImage(), imageListIcon(8).pixmap(24).toImage());
}

int main(int argc, char **argv)
{
    // A screen large enough for the window sizes the tests ask for, and a
    // smaller second one to the right of it.
    ScratchDir screenDir;
    // Only on the offscreen platform, whose configfile option reads the screens from the JSON
    // written here: two screens side by side at 96 dpi.
    if (qgetenv("QT_QPA_PLATFORM").startsWith("offscreen")) {
        const QString config = screenDir.filePath("screen.json");
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens":[{"name":"s","x":0,"y":0,"width":1920,"height":1200,"logicalDpi":96},)"
                       R"({"name":"t","x":1920,"y":0,"width":1280,"height":1024,"logicalDpi":96}]})");
        // The file is closed, and so written out, before the platform reads it when the
        // application is built.
        file.close();
        // The platform is chosen when the application object is built, so QT_QPA_PLATFORM has to
        // be set before TApplication.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
    }
    TApplication app(argc, argv);
    // An icon theme that has the usual names, all as red squares: the
    // program's pictures must not come from it.
    const QString theme = screenDir.filePath("icons/red");
    // A theme needs an index.theme that names its folders; a single fixed 24 × 24 actions folder
    // is enough here.
    QDir().mkpath(theme + "/24x24/actions");
    QFile index(theme + "/index.theme");
    if (index.open(QIODevice::WriteOnly))
        index.write("[Icon Theme]\nName=red\nDirectories=24x24/actions\n\n[24x24/actions]\nSize=24\nType=Fixed\n");
    index.close();
    QImage red(24, 24, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // Red PNGs under common freedesktop icon names, so any picture the program took from the theme
    // by one of these names would come out red.
    for (const char *name : {"dialog-ok",         "list-remove",   "list-add",     "configure",      "document-edit",
                             "view-statistics",   "document-save", "process-stop", "document-print", "go-up",
                             "go-down",           "go-previous",   "go-next",      "go-last",        "document-open",
                             "view-list-details", "help-contents", "zoom-in",      "zoom-out",       "window-close",
                             "edit-clear"})
        red.save(theme + "/24x24/actions/" + name + ".png");
    // The search path and the theme name make the red theme the one QIcon::fromTheme uses.
    QIcon::setThemeSearchPaths({screenDir.filePath("icons")});
    QIcon::setThemeName("red");
    TestReportWindow test;
    // screenDir stays alive for the whole run, because the screen configuration and the theme
    // files are in it.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reportwindow.moc"
