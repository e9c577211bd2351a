// The registry of open output windows: keys, registration for the window's
// lifetime, and bringing an open window forward instead of building another.

#include "platform/windowregistry.h"

#include <QWidget>
#include <QtTest>

class TestWindowRegistry : public QObject
{
    Q_OBJECT

private slots:
    void windowKey_data();
    void windowKey();
    void windowsLeaveTheListWhenDestroyed();
    void activateFindsTheFirstWindowWithTheKey();
};

// Each row's key equals kind × 65536 + number in 32 bits: kind 8 with 1234 gives 524288 + 1234 =
// 525522; kind 1 with number 65536 gives 131072, the key of kind 2 with number 0; kind 32768 gives
// 2^31, which wraps to INT_MIN.
void TestWindowRegistry::windowKey_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<qint32>("key");
    QTest::newRow("evaluation of all devices") << 8 << 0 << qint32(524288);
    QTest::newRow("device list") << 0 << 0 << qint32(0);
    QTest::newRow("device detail") << 0 << 1 << qint32(1);
    QTest::newRow("evaluation of device 1234") << 8 << 1234 << qint32(525522);
    QTest::newRow("a number past 65535 runs into the kind") << 1 << 65536 << qint32(131072);
    QTest::newRow("wraps at 32 bits") << 32768 << 0 << qint32(INT_MIN);
}

void TestWindowRegistry::windowKey()
{
    QFETCH(int, kind);
    QFETCH(int, number);
    QTEST(::windowKey(kind, number), "key");
}

void TestWindowRegistry::windowsLeaveTheListWhenDestroyed()
{
    // The shared list must start empty, so no earlier test may leave a registered widget alive;
    // registration appends in call order.
    QVERIFY(openWindows.isEmpty());
    auto *a = new QWidget;
    auto *b = new QWidget;
    registerOutputWindow(a, 1, 0);
    registerOutputWindow(b, 8, 5);
    QCOMPARE(openWindows, QList<QWidget *>({a, b}));
    QCOMPARE(windowKeyOf(b), ::windowKey(8, 5));
    delete a;
    QCOMPARE(openWindows, QList<QWidget *>({b}));
    delete b;
    QVERIFY(openWindows.isEmpty());
    // Once its widget is gone, a key no longer activates anything.
    QVERIFY(!activateWindow(8, 5));
}

void TestWindowRegistry::activateFindsTheFirstWindowWithTheKey()
{
    QWidget report, first, second;
    registerOutputWindow(&report, 2, 7);
    registerOutputWindow(&first, 8, 3);
    registerOutputWindow(&second, 8, 3);
    // The first match is minimized and the second shown, so the checks below tell which one
    // activation picked and that it restores a minimized window.
    first.showMinimized();
    second.show();
    QVERIFY(activateWindow(8, 3));
    QVERIFY(first.isVisible());
    QVERIFY(!first.isMinimized());
    QVERIFY(!report.isVisible());
    // Neither the right kind with another number nor the right number with another kind is enough.
    QVERIFY(!activateWindow(8, 4));
    QVERIFY(!activateWindow(3, 7));

    // The works list of device 65536 shares its key with the performed
    // maintenance of no device, and still is another window.
    QWidget works;
    registerOutputWindow(&works, 1, 65536);
    QCOMPARE(windowKeyOf(&works), ::windowKey(2, 0));
    // Activation compares kind and number, not only the combined key.
    QVERIFY(!activateWindow(2, 0));
    QVERIFY(activateWindow(1, 65536));
}

QTEST_MAIN(TestWindowRegistry)
#include "tst_windowregistry.moc"
