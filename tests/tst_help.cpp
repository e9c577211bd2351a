// The help window over the compiled help file: every topic number the
// program uses opens a page; a missing file or an unknown topic shows nothing.

#include "data/coreui.h"
#include "dialogs/dialogy.h"
#include "guitest.h"
#include "platform/helpviewer.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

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

private:
    static THelpViewer *viewer();
    void installHelpFile();

    QTemporaryDir m_cache;
};

void TestHelp::initTestCase()
{
    qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    QFile::remove(THelpViewer::helpFilePath());
}

void TestHelp::cleanup()
{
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

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
