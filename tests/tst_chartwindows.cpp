// The chart windows: opened from the menu "Výstupy" and the device grid's
// toolbar, one per device (or one for the fleet), closed by Esc; printed
// through the print route into a PDF file, also after a failed print;
// saved as PNG and SVG; zoomed by the wheel; and a month of the months
// ahead listed in its grid, exported and printed.

#include "data/datamodule.h"
#include "data/formats.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "evaluation/ui/chartoutput.h"
#include "evaluation/ui/chartview.h"
#include "evaluation/ui/devicechartwindow.h"
#include "evaluation/ui/monthsaheadwindow.h"
#include "exchange/ui/gridexport.h"
#include "grid/dbgrid.h"
#include "guitest.h"
#include "mainwindow/mainwindow.h"
#include "platform/windowregistry.h"
#include "reports/chartpainter.h"
#include "reports/ui/previewtoolbar.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QToolBar>
#include <QtTest>

namespace {

const QDate today(2026, 12, 16);

QString day(int offset)
{
    return Formats::toStoredDate(today.addDays(offset));
}

// Builds an answer for `answering` that, on a file dialog, selects `path` and accepts it through a
// queued-style meta call; any other modal window is closed, so an unexpected one ends the wait
// instead of blocking the test.
std::function<void(QWidget *)> chooseFile(const QString &path)
{
    return [path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

std::function<void(QWidget *)> accept()
{
    // Accepts whatever modal appears. It assumes a QDialog, so it is only used where the first
    // modal is known to be a dialog.
    return [](QWidget *modal) { qobject_cast<QDialog *>(modal)->accept(); };
}

// Copies the memo text of a TfDialogy message into `*text` and rejects it, so the test can check
// the wording. Any other modal is closed and `*text` stays untouched.
std::function<void(QWidget *)> answerDialog(QString *text)
{
    return [text](QWidget *modal) {
        auto *dialog = qobject_cast<TfDialogy *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        *text = dialog->memo->toPlainText();
        dialog->reject();
    };
}

// Answers the modal windows in turn while `action` runs.
void answering(QAction *action, QList<std::function<void(QWidget *)>> answers)
{
    // `arm` arms the first pending answer before the action is triggered. Each answer re-arms the
    // next one before handling its own modal, so a modal opened while the current one is being
    // answered is still caught. The chain refers to the local `arm`, so every answer must come
    // while `action->trigger()` is running.
    std::function<void()> arm;
    auto pending = std::make_shared<QList<std::function<void(QWidget *)>>>(std::move(answers));
    arm = [pending, &arm] {
        if (pending->isEmpty())
            return;
        auto answer = pending->takeFirst();
        auto self = arm;
        whenModalShown([answer, self](QWidget *modal) {
            self();
            answer(modal);
        });
    };
    arm();
    action->trigger();
}

// Extracts the PDF's text with pdftotext in layout mode to standard output, waiting up to 30
// seconds. On failure it returns a marker string, so the callers' `contains` checks fail and print
// that marker instead of an empty text.
QString pdfText(const QString &pdf)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable("pdftotext"), {"-layout", pdf, "-"});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Finds the registered window with the key of `kind` and `number`. It yields null when none is
// open or when the window is not a `Window`; `number` is narrowed to int to match `windowKey`.
template <typename Window>
Window *openWindowOf(int kind, qint64 number)
{
    for (QWidget *window : openWindows)
        if (windowKeyOf(window) == windowKey(kind, int(number)))
            return qobject_cast<Window *>(window);
    return nullptr;
}

} // namespace

class TestChartWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandsOpenOneWindowEach_data();
    void commandsOpenOneWindowEach();
    void chartPrintsIntoPdfAlsoAfterAFailedPrint();
    void picturesSaved_data();
    void picturesSaved();
    void wheelZoomsInTime();
    void clickedMonthListsItsWorks();

private:
    QAction *mainAction(const QString &name) const;
    QAction *windowAction(QWidget *window, const QString &name) const;
    qint64 deviceId(const QString &designation) const;

    std::unique_ptr<ScratchDir> m_home;
    std::unique_ptr<TestDataStore> m_store;
    std::unique_ptr<Tdm> m_data;
    std::unique_ptr<TsvcMainWnd> m_main;
    QStringList m_errors;
};

// Each test gets a fresh scratch home and database. Every error question is recorded in `m_errors`
// (an empty entry when there is no exception), and each test ends by requiring that list to be
// empty.
void TestChartWindows::init()
{
    m_home = std::make_unique<ScratchDir>();
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_errors.clear();
    CoreUi::setErrorQuestion([this](const QString &, const QString &, const std::exception *error) {
        m_errors << (error ? QString::fromUtf8(error->what()) : QString());
        return 7;
    });
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    m_store = std::make_unique<TestDataStore>();
    m_store->create(*m_data);
    QSqlQuery q(m_data->db);
    auto exec = [&q](const QString &sql) { QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + ": " + sql)); };
    exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej'), ('STK'), ('Brzdy')");
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP, POCATEKK) VALUES ('Traktor', 'T1', '2020-01-01', 0), "
         "('Auto', 'A2', '2020-01-01', 0)");
    const qint64 t1 = deviceId("T1");
    const qint64 a2 = deviceId("A2");
    exec(
        QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, POPIS) VALUES (%1, '%2', 1, 600, 'Jaro'), "
                       "(%1, '%3', 1, 300, 'Léto'), (%4, '%3', 1, 50, NULL)")
            .arg(t1)
            .arg(day(-200), day(-20))
            .arg(a2));
    // T1: Olej in km (900 of 1000 used: approaching), STK in 40 days,
    // Brzdy over its limit. A2: Olej in km, far ahead.
    exec(
        QStringLiteral("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, NASLED2, NASLED) VALUES "
                       "(%1, 1, 1, 1, 1000, NULL, NULL), (%1, 3, 2, 3, 0, '%3', '%4'), (%1, 1, 3, 1, 500, NULL, NULL), "
                       "(%2, 1, 1, 1, 1000, NULL, NULL)")
            .arg(t1)
            .arg(a2)
            .arg(day(20), day(40)));
    // The rows were inserted with raw SQL, so both tables are refreshed before the main window
    // reads them.
    m_data->tNazvyUk->refresh();
    m_data->tZarizeni->refresh();
    m_main = std::make_unique<TsvcMainWnd>();
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    // Making T1 the current device is what lets the device chart command open T1's window, as
    // `commandsOpenOneWindowEach` expects.
    QVERIFY(m_data->tZarizeni->locate(t1));
}

void TestChartWindows::cleanup()
{
    // Unanswered modal windows are failed first, then chart windows are deleted before the main
    // window and the data module they depend on. The loop walks a copy, so deletions that change
    // `openWindows` don't disturb it.
    failUnseenModalWindows();
    for (QWidget *window : QList<QWidget *>(openWindows))
        delete window;
    m_main.reset();
    m_data.reset();
    m_store.reset();
    dm = nullptr;
    CoreUi::setErrorQuestion(nullptr);
}

qint64 TestChartWindows::deviceId(const QString &designation) const
{
    QSqlQuery q(m_data->db);
    q.prepare("SELECT RECID FROM ZARIZENI WHERE OZNACENI=?");
    q.addBindValue(designation);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

QAction *TestChartWindows::mainAction(const QString &name) const
{
    return m_main->findChild<QAction *>(name);
}

QAction *TestChartWindows::windowAction(QWidget *window, const QString &name) const
{
    return window->findChild<QAction *>(name);
}

void TestChartWindows::commandsOpenOneWindowEach_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("onDeviceToolbar");
    // Only the device chart sits on the device grid's toolbar; the months-ahead window covers the
    // fleet and is keyed by number 0.
    QTest::newRow("device chart") << "acChart" << TfDeviceChart::windowKind << true;
    QTest::newRow("months ahead") << "acMonths" << TfMonthsAhead::windowKind << false;
}

void TestChartWindows::commandsOpenOneWindowEach()
{
    QFETCH(QString, command);
    QFETCH(int, kind);
    QFETCH(bool, onDeviceToolbar);
    QAction *action = mainAction(command);
    QVERIFY(action);
    // In the menu "Výstupy", and the device chart on the device grid's toolbar.
    bool inMenu = false;
    for (QAction *menu : m_main->menuBar()->actions())
        if (menu->menu() && menu->text().remove('&') == QStringLiteral("Výstupy"))
            inMenu = menu->menu()->actions().contains(action);
    QVERIFY(inMenu);
    QCOMPARE(m_main->toolLU->actions().contains(action), onDeviceToolbar);

    const qint64 number = kind == TfDeviceChart::windowKind ? deviceId("T1") : 0;
    action->trigger();
    QPointer<QWidget> window = openWindowOf<QWidget>(kind, number);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!window->isModal());
    // Asked again: the same window, in front.
    const qsizetype open = openWindows.size();
    m_main->activateWindow();
    action->trigger();
    QCOMPARE(openWindows.size(), open);
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Every command of its toolbar has an Alt letter of its own.
    QList<QKeySequence> altKeys;
    for (QAction *entry : window->findChild<QToolBar *>("tool")->actions()) {
        // Only visible, titled entries with an `&` letter are checked. Each must carry its Alt
        // mnemonic as a shortcut, and no two may share one.
        if (entry->isSeparator() || entry->text().isEmpty() || !entry->isVisible() || !entry->text().contains('&'))
            continue;
        const QKeySequence alt = QKeySequence::mnemonic(entry->text());
        QVERIFY2(entry->shortcuts().contains(alt), qPrintable(entry->text()));
        QVERIFY2(!altKeys.contains(alt), qPrintable(entry->text()));
        altKeys << alt;
    }
    QVERIFY(altKeys.size() >= 5);
    QCOMPARE(m_errors, QStringList());
    // Esc closes it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(), Qt::Key_Escape);
    QTRY_VERIFY(!window);
}

void TestChartWindows::chartPrintsIntoPdfAlsoAfterAFailedPrint()
{
    QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "pdftotext is missing: install poppler-utils");
    TfDeviceChart::showDevice(deviceId("T1"));
    auto *window = openWindowOf<TfDeviceChart>(TfDeviceChart::windowKind, deviceId("T1"));
    QVERIFY(window);
    QAction *print = windowAction(window, "chartPrint");
    QVERIFY(print);
    // The shared report printer is switched to PDF output, so the print route writes a file
    // instead of going to a device.
    QPrinter &printer = reportPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);

    // One page with the title and the works' names.
    const QString pdf = m_home->filePath(window->windowTitle() + ".pdf");
    printer.setOutputFileName(pdf);
    // Only the first modal the print opens is accepted; the page is written to `pdf`.
    answering(print, {accept()});
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains("Graf provozu Traktor T1"), qPrintable(text));
    QVERIFY2(text.contains("Olej"), qPrintable(text));
    // pdftotext ends each page with a form feed, so exactly one means a single page.
    QCOMPARE(text.count('\f'), 1);

    // Into a folder that is not there: told, and the window stays.
    printer.setOutputFileName(m_home->filePath("no/such/folder/graf.pdf"));
    QString message;
    // The failed print shows a second modal after the accepted one; its message is captured rather
    // than reported as an error.
    answering(print, {accept(), answerDialog(&message)});
    QVERIFY2(message.startsWith("Tisk se nezdařil!"), qPrintable(message));
    QVERIFY(window->isVisible());

    // The next print works.
    QFile::remove(pdf);
    printer.setOutputFileName(pdf);
    answering(print, {accept()});
    QVERIFY(pdfText(pdf).contains("Graf provozu Traktor T1"));
    QCOMPARE(m_errors, QStringList());
}

void TestChartWindows::picturesSaved_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("png") << "png";
    QTest::newRow("svg") << "svg";
}

void TestChartWindows::picturesSaved()
{
    QFETCH(QString, suffix);
    TfDeviceChart::showDevice(deviceId("T1"));
    auto *window = openWindowOf<TfDeviceChart>(TfDeviceChart::windowKind, deviceId("T1"));
    QVERIFY(window);
    const QString path = m_home->filePath("graf." + suffix);
    answering(windowAction(window, suffix == "png" ? "chartSavePng" : "chartSaveSvg"), {chooseFile(path)});
    QVERIFY(QFile::exists(path));
    if (suffix == "png") {
        // Drawn as on paper: the marker of the work over its limit in its code's colour.
        const QImage image(path);
        // The saved PNG has a fixed pixel size, independent of the window's size.
        QCOMPARE(image.size(), QSize(2 * 1123, 2 * 700));
        bool red = false;
        // Every second pixel in both directions is sampled, which is enough to hit a marker wider
        // than one pixel.
        for (int y = 0; y < image.height() && !red; y += 2)
            for (int x = 0; x < image.width() && !red; x += 2)
                red = image.pixelColor(x, y) == ChartPainting::codeColor(4);
        QVERIFY(red);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString svg = QString::fromUtf8(file.readAll());
        QVERIFY(svg.contains("<svg"));
        QVERIFY(svg.contains("Graf provozu Traktor T1"));
        QVERIFY(svg.contains("Brzdy"));
    }
    // A file that cannot be written is told, and the old one stays.
    QString reason;
    // An empty drawing into a missing folder must return false and fill `reason`; no error
    // question may be raised.
    QVERIFY(!ChartOutput::writePng(
        m_home->filePath("no/such/folder/graf.png"), [](QPainter &, const QRectF &) {}, &reason));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(m_errors, QStringList());
}

void TestChartWindows::wheelZoomsInTime()
{
    TfDeviceChart::showDevice(deviceId("T1"));
    auto *window = openWindowOf<TfDeviceChart>(TfDeviceChart::windowKind, deviceId("T1"));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const qint64 whole = window->from().daysTo(window->to());
    const QPoint centre = window->view->rect().center();
    // A positive vertical angle delta of 240 is sent at the view's centre, to zoom in around the
    // middle of the time span.
    QWheelEvent wheel(centre, window->view->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->view, &wheel);
    const qint64 zoomed = window->from().daysTo(window->to());
    // The zoomed span must shrink below 70% of the whole and stay inside the chart's own date
    // range.
    QVERIFY2(zoomed < whole * 0.7, qPrintable(QString("%1 of %2").arg(zoomed).arg(whole)));
    QVERIFY(window->from() >= window->chart().from && window->to() <= window->chart().to);
    // Keys: back in time, then the whole span again.
    const QDate from = window->from();
    window->view->setFocus();
    QTest::keyClick(window->view, Qt::Key_Left);
    QVERIFY(window->from() < from);
    // Left moves the visible span earlier, and the 0 key restores the full span measured before
    // zooming.
    QTest::keyClick(window->view, Qt::Key_0);
    QCOMPARE(window->from().daysTo(window->to()), whole);
}

void TestChartWindows::clickedMonthListsItsWorks()
{
    mainAction("acMonths")->trigger();
    auto *window = openWindowOf<TfMonthsAhead>(TfMonthsAhead::windowKind, 0);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // STK ends in 40 days: in January.
    const ChartPainting::MonthsPlot plot(window->plan(), window->view->chartRect());
    const QRectF january = plot.segmentRect(1, 0);
    QVERIFY(!january.isEmpty());
    QTest::mouseClick(window->view, Qt::LeftButton, Qt::NoModifier, january.center().toPoint());
    QCOMPARE(window->selectedMonth(), 1);
    const int count = int(window->plan().worksOf(1).size());
    // The table behind the grid holds exactly the works the plan gives for the selected month.
    QCOMPARE(window->monthTable->recordCount(), count);
    // T1's oil in about 22 days at 900 km in 201 days, and STK.
    QCOMPARE(count, 2);
    // Rows follow due day. Oil has 100 km left at 900/201 km a day, about 22 days, so it falls in
    // early January. STK expires at day 40: 16 December plus 40 days is 25 January. Oil therefore
    // comes first.
    QCOMPARE(window->grid->cellText(0, 1), QStringLiteral("Olej"));
    QCOMPARE(window->grid->cellText(1, 1), QStringLiteral("STK"));
    QCOMPARE(window->grid->cellText(1, 2), QStringLiteral("25.01.2027"));

    // The grid's export writes what it shows.
    const QString csv = m_home->filePath("mesic.csv");
    QString reason;
    // The CSV is written from the grid itself, so its text must contain the same due day the grid
    // shows.
    QVERIFY2(GridExport::writeGrid(window->grid, csv, &reason), qPrintable(reason));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains("STK") && text.contains("25.01.2027"), qPrintable(text));
    // The printed list holds the month's works.
    const Report::PreparedReport list = window->monthList();
    QCOMPARE(list.rowCount, count);
    // The printed list's title names the month and ends with the work count in parentheses.
    QCOMPARE(list.title, QStringLiteral("Úkony k provedení – leden 2027 (%1)").arg(count));
    // The arrows move to the next month.
    window->view->setFocus();
    // With the view focused, Right moves the selection from January (1) to February (2).
    QTest::keyClick(window->view, Qt::Key_Right);
    QCOMPARE(window->selectedMonth(), 2);
    QCOMPARE(m_errors, QStringList());
}

QTEST_MAIN(TestChartWindows)
#include "tst_chartwindows.moc"
