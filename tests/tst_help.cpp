// The help window over the compiled help file: every topic number the
// program uses opens a page; a missing file or an unknown topic shows nothing.
// Its index, its search through every page and the finding of a text on the
// page shown.

#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "guitest.h"
#include "platform/helpfinding.h"
#include "platform/helpviewer.h"
#include "scratchdir.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

class TestHelp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void withoutHelpFileNothingShows();
    void everyTopicOpensItsPage_data();
    void everyTopicOpensItsPage();
    void unknownTopicShowsNothing();
    void helpFromAModalWindowIsUsable();
    void keysCloseTheHelp_data();
    void keysCloseTheHelp();
    void indexOpensTheKeywordsPage_data();
    void indexOpensTheKeywordsPage();
    void indexIsInCzechOrder();
    void searchFindsPagesByTheirWords_data();
    void searchFindsPagesByTheirWords();
    void findOnThePageGoesRoundAndCloses();

private:
    static THelpViewer *viewer();
    static QString shownPage();
    // Types the text key by key (Czech letters too, which QTest::keyClicks refuses).
    static void typeText(QWidget *widget, const QString &text);
    // The help window open at the topic, active, so that its keys work.
    THelpViewer *openActive(int topic);
    void installHelpFile();

    ScratchDir m_cache;
};

void TestHelp::initTestCase()
{
    qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    QFile::remove(THelpViewer::helpFilePath());
}

void TestHelp::cleanup()
{
    failUnseenModalWindows();
    QList<QPointer<THelpViewer>> viewers;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<THelpViewer *>(w))
            viewers << v;
    for (const QPointer<THelpViewer> &v : viewers)
        delete v.data();
    QFile::remove(THelpViewer::helpFilePath());
}

THelpViewer *TestHelp::viewer()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<THelpViewer *>(w); v && v->isVisible())
            return v;
    return nullptr;
}

QString TestHelp::shownPage()
{
    return viewer()->findChild<QTextBrowser *>("helpBrowser")->toPlainText();
}

void TestHelp::typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        platformKeyClick(widget, c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown, QString(c));
}

THelpViewer *TestHelp::openActive(int topic)
{
    installHelpFile();
    if (!THelpViewer::showTopic(topic))
        return nullptr;
    THelpViewer *v = viewer();
    QApplication::setActiveWindow(v);
    return QTest::qWaitForWindowActive(v) ? v : nullptr;
}

void TestHelp::installHelpFile()
{
    QFile::remove(THelpViewer::helpFilePath());
    QVERIFY(QFile::copy(HELP_FILE, THelpViewer::helpFilePath()));
}

void TestHelp::withoutHelpFileNothingShows()
{
    QVERIFY(!THelpViewer::showTopic(2));
    QVERIFY(!THelpViewer::showTopic(1000));
    QVERIFY(!viewer());
}

void TestHelp::everyTopicOpensItsPage_data()
{
    QTest::addColumn<int>("topic");
    QTest::addColumn<QString>("heading");
    QTest::newRow("0: contents") << 0 << "Torvelka – evidence údržby strojů a vozidel";
    QTest::newRow("1") << 1 << "Torvelka – evidence údržby strojů a vozidel";
    QTest::newRow("2") << 2 << "Hlavní okno a zařízení";
    QTest::newRow("3") << 3 << "Provozní záznamy";
    QTest::newRow("4") << 4 << "Předepsané práce";
    QTest::newRow("5") << 5 << "Provedená údržba";
    QTest::newRow("100") << 100 << "Okna pro zápis údajů";
    QTest::newRow("200") << 200 << "Okna pro zápis údajů";
    QTest::newRow("300") << 300 << "Okna pro zápis údajů";
    QTest::newRow("400") << 400 << "Okna pro zápis údajů";
    QTest::newRow("500") << 500 << "Okna pro zápis údajů";
    QTest::newRow("601") << 601 << "Vyhodnocení údržby a význam barev";
    QTest::newRow("602") << 602 << "Tisk a náhled sestav";
    QTest::newRow("701") << 701 << "Záloha a obnova dat";
    QTest::newRow("702") << 702 << "Databáze na serveru a více pracovních stanic";
    QTest::newRow("801") << 801 << "Výměna dat s tabulkovým procesorem (CSV)";
    QTest::newRow("802") << 802 << "Termíny údržby v kalendáři";
    QTest::newRow("1000") << 1000 << "Začínáme";
    QTest::newRow("1001") << 1001 << "Tisk a náhled sestav";
}

void TestHelp::everyTopicOpensItsPage()
{
    QFETCH(int, topic);
    QFETCH(QString, heading);
    installHelpFile();
    QVERIFY(THelpViewer::showTopic(topic));
    THelpViewer *v = viewer();
    QVERIFY(v);
    auto *browser = v->findChild<QTextBrowser *>("helpBrowser");
    QVERIFY(browser);
    QVERIFY2(browser->toPlainText().startsWith(heading), qPrintable(browser->toPlainText().left(80)));
}

void TestHelp::unknownTopicShowsNothing()
{
    installHelpFile();
    QVERIFY(!THelpViewer::showTopic(9999));
    QVERIFY(!viewer());
    // An open window stays on its page when an unknown topic is asked for.
    QVERIFY(THelpViewer::showTopic(3));
    QVERIFY(!THelpViewer::showTopic(9999));
    QVERIFY(viewer());
    QVERIFY(viewer()->findChild<QTextBrowser *>("helpBrowser")->toPlainText().startsWith("Provozní záznamy"));
}

namespace {
// Follows what Qt tells a window about modal windows blocking it.
class BlockWatcher : public QObject
{
public:
    bool blocked = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            blocked = true;
        else if (event->type() == QEvent::WindowUnblocked)
            blocked = false;
        return false;
    }
};
} // namespace

void TestHelp::helpFromAModalWindowIsUsable()
{
    installHelpFile();
    CoreUi::setHelp(&THelpViewer::showTopic);
    // The help window is open already (topic 1000 at a first start)...
    QVERIFY(THelpViewer::showTopic(1000));
    BlockWatcher watcher;
    viewer()->installEventFilter(&watcher);
    bool blockedWhileAsked = true;
    QString page;
    whenModalShown([&](QWidget *modal) {
        auto *question = qobject_cast<TfDialogy *>(modal);
        // ...and the user asks for help from the question that now waits.
        question->btnHlp->click();
        QApplication::processEvents();
        blockedWhileAsked = watcher.blocked;
        page = viewer()->findChild<QTextBrowser *>("helpBrowser")->toPlainText().left(40);
        question->btnNCan->click();
    });
    showDialog("Záloha dat", "Přejete si zálohovat data?", dkQuestion, 701);
    QVERIFY(page.startsWith("Záloha a obnova dat"));
    QVERIFY(!blockedWhileAsked);
    QVERIFY(viewer());
    QVERIFY(!watcher.blocked);
    CoreUi::setHelp(nullptr);
}

void TestHelp::keysCloseTheHelp_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
}

void TestHelp::keysCloseTheHelp()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    installHelpFile();
    QVERIFY(THelpViewer::showTopic(3));
    QPointer<THelpViewer> v = viewer();
    QVERIFY(v);
    QApplication::setActiveWindow(v);
    QVERIFY(QTest::qWaitForWindowActive(v));
    auto *browser = v->findChild<QTextBrowser *>("helpBrowser");
    browser->setFocus();
    QTest::keyClick(browser, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QApplication::processEvents();
    QVERIFY(!viewer());
    // Closed like the close box: the next topic opens a new window.
    QVERIFY(THelpViewer::showTopic(3));
    QVERIFY(viewer());
}

void TestHelp::indexOpensTheKeywordsPage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("heading");
    QTest::newRow("a whole keyword") << "Záloha a obnova dat"
                                     << "Záloha a obnova dat";
    QTest::newRow("its beginning, small letters") << "zápis d"
                                                  << "Klávesy a filtry";
    QTest::newRow("a word inside a keyword") << "tachometru"
                                             << "Okna pro zápis údajů";
}

void TestHelp::indexOpensTheKeywordsPage()
{
    QFETCH(QString, typed);
    QFETCH(QString, heading);
    THelpViewer *v = openActive(1000);
    QVERIFY(v);
    auto *pane = v->findChild<THelpIndexPane *>();
    QVERIFY(pane);
    // The keywords are read in the background.
    QTRY_VERIFY_WITH_TIMEOUT(pane->lbIndex->model()->rowCount() > 20, 20000);
    typeText(pane->eIndex, typed);
    QTest::keyClick(pane->eIndex, Qt::Key_Return);
    QVERIFY2(shownPage().startsWith(heading), qPrintable(shownPage().left(60)));
}

void TestHelp::indexIsInCzechOrder()
{
    THelpViewer *v = openActive(1);
    QVERIFY(v);
    auto *pane = v->findChild<THelpIndexPane *>();
    QTRY_VERIFY_WITH_TIMEOUT(pane->lbIndex->model()->rowCount() > 20, 20000);
    QStringList keywords;
    for (int row = 0; row < pane->lbIndex->model()->rowCount(); ++row)
        keywords << pane->lbIndex->model()->index(row, 0).data().toString();
    // Č follows C, before D and E; Ř follows R (so "Zař" after "Záp").
    QVERIFY2(keywords.indexOf("Číselník úkonů") < keywords.indexOf("Export a import CSV"),
             qPrintable(keywords.join(", ")));
    QCOMPARE(keywords.last(), QString("Zařízení"));
}

void TestHelp::searchFindsPagesByTheirWords_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("page"); // a page found; empty: none
    QTest::newRow("a word") << "obnova"
                            << "Záloha a obnova dat";
    QTest::newRow("without diacritics") << "zaloha obnova"
                                        << "Záloha a obnova dat";
    QTest::newRow("beginnings of words") << "kalkul"
                                         << "Klávesy a filtry";
    QTest::newRow("every word on the page") << "stav tachometru motohodin"
                                            << "Okna pro zápis údajů";
    // Characters that the search engine reads as its own syntax are no words.
    QTest::newRow("with punctuation") << "Shift+F3."
                                      << "Klávesy a filtry";
    QTest::newRow("nowhere") << "karburátor"
                             << "";
}

void TestHelp::searchFindsPagesByTheirWords()
{
    QFETCH(QString, typed);
    QFETCH(QString, page);
    THelpViewer *v = openActive(1);
    QVERIFY(v);
    auto *pane = v->findChild<THelpSearchPane *>();
    QVERIFY(pane);
    // Choosing the tab puts the keys into its entry.
    v->findChild<QTabWidget *>("helpSidebar")->setCurrentWidget(pane);
    QCOMPARE(QApplication::focusWidget(), pane->eSearch);
    typeText(pane->eSearch, typed);
    QTest::keyClick(pane->eSearch, Qt::Key_Return);
    // The pages are indexed in the background first; a search asked for
    // meanwhile is answered when they are.
    if (page.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(pane->lStatus->text(), QString("Nic nenalezeno."), 20000);
        QCOMPARE(pane->lbResults->count(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(pane->lbResults->count() > 0, 20000);
    const QList<QListWidgetItem *> found = pane->lbResults->findItems(page, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // Enter on a result opens its page with the searched word selected.
    pane->lbResults->setCurrentItem(found.first());
    pane->lbResults->setFocus();
    QTest::keyClick(pane->lbResults, Qt::Key_Return);
    QVERIFY2(shownPage().startsWith(page), qPrintable(shownPage().left(60)));
    const QString selected = v->findChild<QTextBrowser *>("helpBrowser")->textCursor().selectedText();
    QVERIFY2(THelpSearchPane::wordsOf(typed).contains(selected, Qt::CaseInsensitive), qPrintable(selected));
}

void TestHelp::findOnThePageGoesRoundAndCloses()
{
    // The keys page names "Ctrl+F" in three places.
    THelpViewer *v = openActive(1);
    QVERIFY(v);
    auto *browser = v->findChild<QTextBrowser *>("helpBrowser");
    browser->setSource(QUrl("qthelp://cz.torvelka.help/doc/klavesy.html"));
    QTRY_VERIFY(shownPage().startsWith("Klávesy a filtry"));
    const int occurrences = int(shownPage().count("Ctrl+F"));
    QVERIFY(occurrences >= 2);
    auto *bar = v->findChild<THelpFindBar *>();
    QVERIFY(bar && !bar->isVisible());

    QTest::keyClick(browser, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->eFind);
    QTest::keyClicks(bar->eFind, "ctrl+f");
    QCOMPARE(browser->textCursor().selectedText(), QString("Ctrl+F"));
    const int first = browser->textCursor().selectionStart();
    // Enter goes on to the next, past the last back to the first.
    QList<int> starts{first};
    for (int i = 1; i <= occurrences; ++i) {
        QTest::keyClick(bar->eFind, Qt::Key_Return);
        starts << browser->textCursor().selectionStart();
    }
    QCOMPARE(starts.last(), first);
    QVERIFY(std::is_sorted(starts.begin(), starts.end() - 1));
    QVERIFY(starts[1] > first);
    // Shift+Enter (and Shift+F3) go back: from the first to the last.
    QTest::keyClick(bar->eFind, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(browser->textCursor().selectionStart(), starts[occurrences - 1]);
    QTest::keyClick(bar->eFind, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(browser->textCursor().selectionStart(), starts[occurrences - 2]);
    QVERIFY(!bar->lNotFound->isVisible());

    // A text the page does not hold is told, and the selection stays.
    QTest::keyClicks(bar->eFind, "xyz");
    QVERIFY(bar->lNotFound->isVisible());
    QCOMPARE(browser->textCursor().selectionStart(), starts[occurrences - 2]);

    // Esc closes the bar only; the window stays, the page gets the keys.
    QTest::keyClick(bar->eFind, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QVERIFY(viewer());
    QCOMPARE(QApplication::focusWidget(), browser);
    // F3 opens it again with what it held.
    QTest::keyClick(browser, Qt::Key_F3);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->eFind->text(), QString("ctrl+fxyz"));
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
