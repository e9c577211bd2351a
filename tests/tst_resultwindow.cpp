// The evaluation window on a fixture with one prescribed work per result
// code: rows, order, texts and colours in the grid, the report's laid-out
// page, the window keys and the menu "Okna", the flags the engine writes,
// odd stored values, an empty device and a database error.

#include "data/datamodule.h"
#include "data/dbtable.h"
#include "data/formats.h"
#include "data/serverhandle.h"
#include "data/userhooks.h"
#include "evaluation/engine.h"
#include "evaluation/resultworks.h"
#include "evaluation/ui/resultwindow.h"
#include "exchange/ui/gridexport.h"
#include "grid/dbgrid.h"
#include "guitest.h"
#include "mainwindow/mainwindow.h"
#include "platform/application.h"
#include "platform/windowregistry.h"
#include "reports/ui/previewtoolbar.h"
#include "reports/ui/reportpreview.h"
#include "reports/ui/reportwindow.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

using Report::BandKind;
using Report::PlacedItem;

namespace {

// Returns the stored form of the date that lies offset days from Formats::today(). Fixture rows
// therefore stay relative to the day the test runs: day(-10) is always ten days before the run.
QString day(int offset)
{
    return Formats::toStoredDate(Formats::today().addDays(offset));
}

// Returns the same offset date in the dotted form the grid and the export print. Expected cells
// then move with the run date exactly as the inserted rows do.
QString dotted(int offset)
{
    return Formats::dottedDate(Formats::today().addDays(offset));
}

} // namespace

// Each slot runs on a fresh fixture. init builds the database, the main window and the current
// device, and cleanup deletes every window and unsets every hook, so no test sees another test's
// flags, filters or stored sizes.
class TestResult : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowsOfOneDevice_data();
    void rowsOfOneDevice();
    void gridColours();
    void reportPage();
    void windowKeysAndMenu();
    void allDevicesMixedUnderTheFilter();
    void allDevicesWorksComeDeviceByDevice();
    void flagsWrittenAndNothingElse();
    void oddStoredValuesShowTheEngineCodes();
    void deviceWithoutWork();
    void databaseErrorLeavesNoWindow();
    void sharedSizeAndHelp();
    void gridExportsWhatItShows();
    void filteredEvaluationSaysSo();
    void oneDeviceCommandsNeedADevice();
    void numbersAndTitlesShowWhole();
    void numbersTooWideShowHashes();
    void forecastBeyondTenYearsHasATip();
    void ctrlWClosesTheWindowButOpensTheGridsColumns();

private:
    void exec(const QString &sql);
    void selectDevice(const QString &designation);
    qint64 deviceId(const QString &designation);
    TfResult *open(bool all);
    TfResult *windowWithKey(int number) const;
    // The texts of one grid row by field name.
    QString cell(TfResult *window, int viewRow, const QString &field) const;
    QList<int> codes(TfResult *window) const;
    QString dumpExceptFlags();

    // Holds the scratch home directory. init points XDG_DATA_HOME at it, so it has to outlive
    // every window that could write there. cleanup does not reset it; the next init replaces it.
    std::unique_ptr<ScratchDir> m_home;
    std::unique_ptr<TestDataStore> m_store;
    std::unique_ptr<Tdm> m_data;
    std::unique_ptr<TsvcMainWnd> m_main;
    // Holds one entry per call of the error-question hook. An empty entry means the call came
    // without an exception, so the count still rises.
    QStringList m_errors;
    // Holds the topics asked of the help hook, in call order.
    QList<int> m_helpTopics;
};

void TestResult::init()
{
    m_home = std::make_unique<ScratchDir>();
    // Set before any window exists, so anything the application writes under the user data
    // directory stays in this test's scratch directory.
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_errors.clear();
    m_helpTopics.clear();
    // Records the topic instead of showing help; returning true is what the caller receives for
    // each request.
    CoreUi::setHelp([this](int topic) {
        m_helpTopics << topic;
        return true;
    });
    // Records the error text instead of asking the user. Tests look only at how many errors came
    // and at their texts, never at the answer 7 returned here.
    CoreUi::setErrorQuestion([this](const QString &, const QString &, const std::exception *error) {
        m_errors << (error ? QString::fromUtf8(error->what()) : QString());
        return 7;
    });
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    m_store = std::make_unique<TestDataStore>();
    // Builds the tables in the data module before any insert below runs against it.
    m_store->create(*m_data);
    // Row numbers in insert order, 1 Olej to 8 Převodovka, are the UKONN values used by UKONY
    // below: UKONN 2 is Brzdy, UKONN 8 Převodovka.
    exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej'), ('Brzdy'), ('Filtr'), ('STK'), ('Mazání'), ('Revize'), "
         "('Pneu'), ('Převodovka')");
    // A1: one prescribed work per result code. B2: started after its last
    // performance, exceeded by half a unit. C3: no work at all.
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Traktor', 'A1', '2020-01-01')");
    // POCATEKP five days ago lies after B2's only performance on day -31, which is the case the
    // all-devices test checks.
    exec(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Auto', 'B2', '%1')").arg(day(-5)));
    // C3 gets no start date, no records and no works: deviceWithoutWork evaluates it.
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Vozík', 'C3')");
    // km records of A1: 150 on day -30, 25 on day -20, 75 on day -10.
    exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, '%1', 1, 150), "
                        "(1, '%2', 1, 25), (1, '%3', 1, 75), (2, '%1', 1, 100.5)")
             .arg(day(-30), day(-20), day(-10)));
    // Inserted out of their order in the window. Names: 1 Olej (code 1),
    // 2 Brzdy (code 3, at its limit), 3 Filtr (code 4), 4 STK (code 2,
    // deadline), 5 Mazání (code 0, days), 6 Revize (one-off, fulfilled),
    // 7 Pneu (code 5: a limit so small that the percentage overflows).
    exec(QStringLiteral("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, NASLED2, NASLED, AKTIVNI) VALUES "
                        "(1, 1, 5, 3, 365, NULL, NULL, 'Y'), "
                        "(1, 2, 6, 1, 1000, NULL, NULL, 'Y'), "
                        "(1, 1, 1, 1, 100, NULL, NULL, 'Y'), "
                        "(1, 3, 4, 3, 0, '%1', '%2', 'Y'), "
                        "(1, 1, 2, 1, 100, NULL, NULL, 'N'), "
                        "(1, 1, 7, 1, 1e-310, NULL, NULL, 'Y'), "
                        "(1, 1, 3, 1, 100, NULL, NULL, 'Y'), "
                        "(2, 1, 8, 1, 100, NULL, NULL, 'Y')")
             .arg(day(-1), day(10)));
    // The UKONID values are the UKONY record numbers in insert order. Olej (record 3) was done on
    // day -15, so of A1's km only the 75 of day -10 follow it. Filtr (record 7) was done on day
    // -31, so all 250 km follow it.
    exec(QStringLiteral("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 1, '%1'), (1, 2, '%2'), "
                        "(1, 3, '%3'), (1, 5, '%4'), (1, 6, '%5'), (1, 7, '%6'), (2, 8, '%6')")
             .arg(day(-10), day(-5), day(-15), day(-25), day(-35), day(-31)));
    // Raw SQL bypasses the cached tables, so they are reread. The main window is built after this
    // so its views start from these rows.
    m_data->tNazvyUk->refresh();
    m_data->tZarizeni->refresh();
    m_main = std::make_unique<TsvcMainWnd>();
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    // Every test starts with A1 current, so open(false) evaluates A1 unless a test selects another
    // device first.
    selectDevice("A1");
}

void TestResult::cleanup()
{
    // Checked first, while every window the test opened still exists.
    failUnseenModalWindows();
    // Iterates over a copy, since deleting a window may change openWindows while the loop runs.
    for (QWidget *window : QList<QWidget *>(openWindows))
        delete window;
    // Teardown runs in reverse of creation: the main window, then the data module, then the store.
    // The global pointer and both hooks are cleared last so nothing calls into this finished test
    // object.
    m_main.reset();
    m_data.reset();
    m_store.reset();
    dm = nullptr;
    CoreUi::setHelp(nullptr);
    CoreUi::setErrorQuestion(nullptr);
}

// A failing statement fails the test with its SQL as the message. QVERIFY2 returns only from this
// helper, so the calling test carries on after a failed insert.
void TestResult::exec(const QString &sql)
{
    QSqlQuery q(m_data->db);
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

// Returns the RECID of the device with this OZNACENI, or -1 when the query fails or finds no row;
// locate then rejects -1 in selectDevice.
qint64 TestResult::deviceId(const QString &designation)
{
    QSqlQuery q(m_data->db);
    if (!q.exec("SELECT RECID FROM ZARIZENI WHERE OZNACENI='" + designation + "'") || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Moves the device table's cursor. open(false) and the main window's one-device commands act on
// this current device.
void TestResult::selectDevice(const QString &designation)
{
    QVERIFY(m_data->tZarizeni->locate(deviceId(designation)));
}

// Finds an open result window by its key. windowKeysAndMenu shows windowKey(8, n) equals 8 × 65536
// + n. Number 0 is the all-devices window; a miss returns null.
TfResult *TestResult::windowWithKey(int number) const
{
    for (QWidget *window : openWindows)
        if (windowKeyOf(window) == windowKey(8, number))
            return qobject_cast<TfResult *>(window);
    return nullptr;
}

// Triggers the main window's action as a user would, then looks the window up by key. It returns
// null when the action opened nothing, for example after a database error.
TfResult *TestResult::open(bool all)
{
    m_main->action(all ? "acResultAll" : "acResult")->trigger();
    return windowWithKey(all ? 0 : int(m_data->tZarizeni->recid()));
}

// Looks the column up by field name, so a reordered grid still works. A missing field yields a
// marker text that makes the caller's QCOMPARE fail with that field's name.
QString TestResult::cell(TfResult *window, int viewRow, const QString &field) const
{
    const QList<TDBGrid::ColumnSpec> &columns = window->grid->columnSpecs();
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].field == field)
            return window->grid->cellText(viewRow, i);
    return QStringLiteral("<no column %1>").arg(field);
}

// Reads RX from memoTable in its row order. The tests compare this with the grid's rows, so both
// are expected in the same order.
QList<int> TestResult::codes(TfResult *window) const
{
    QList<int> result;
    TTable *table = window->memoTable;
    for (int row = 0; row < table->recordCount(); ++row)
        result << table->valueAt(row, table->fieldIndex("RX")).toInt();
    return result;
}

// Every table's rows as text, UKONY without its AKTIVNI flag.
QString TestResult::dumpExceptFlags()
{
    QString dump;
    // AKTIVNI is left out of UKONY because the evaluation rewrites it. Every other stored value
    // must be the same before and after a window opens.
    for (const QString &sql :
         {QStringLiteral("SELECT * FROM ZARIZENI ORDER BY RECID"),
          QStringLiteral("SELECT * FROM PROVED ORDER BY RECID"), QStringLiteral("SELECT * FROM PROVOZ ORDER BY RECID"),
          QStringLiteral("SELECT * FROM NAZVYUK ORDER BY RECID"),
          QStringLiteral("SELECT RECID,ZARID,PRIZNAK,UKONN,JEDNOTKA,HODNOTA,NASLED,NASLED2,PROVOZ,POZNAMKA "
                         "FROM UKONY ORDER BY RECID")}) {
        QSqlQuery q(m_data->db);
        // A failing query returns its own text instead of a dump, so a comparison with a good dump
        // fails and shows the statement.
        if (!q.exec(sql))
            return q.lastQuery();
        while (q.next()) {
            for (int i = 0; i < q.record().count(); ++i)
                dump += q.value(i).toString() + QLatin1Char('|');
            dump += QLatin1Char('\n');
        }
    }
    return dump;
}

void TestResult::rowsOfOneDevice_data()
{
    // Each data row checks one row of A1's window. Amounts use a decimal comma and a space as the
    // thousands separator, for example "1 000,0 km".
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rx");
    QTest::addColumn<QString>("work");
    QTest::addColumn<QString>("performed");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("exceeded");
    QTest::addColumn<QString>("termStart");
    QTest::addColumn<QString>("expiry");
    QTest::addColumn<QString>("ry");
    QTest::addColumn<QString>("rz");
    // Row 0, Pneu, was done on day -35, before all records, so 250 km follow it. Its limit of
    // 1e-310 km prints as 0,0 km, so all 250 count as exceeded and RY is -250,0.
    QTest::addColumn<QString>("forecast");

    // Highest code first, fulfilled work last. A1 drove 250 km in the 31
    // days since its first record: 8.06 km a day, so 25 km take 3 days; work
    // at or over its limit is due today; day and deadline work get no forecast.
    QTest::newRow("5 not evaluable") << 0 << 5 << "Pneu" << dotted(-35) << "0,0 km"
                                     << "250,0 km"
                                     << ""
                                     << "250,0 km"
                                     << ""
                                     << ""
                                     << "-250,0"
                                     << "" << dotted(0);
    // Filtr, done on day -31, gets all three records: 150 + 25 + 75 = 250 km against 100, so it is
    // 150 over and RY is -150,0.
    QTest::newRow("4 far overdue") << 1 << 4 << "Filtr" << dotted(-31) << "100,0 km"
                                   << "250,0 km"
                                   << ""
                                   << "150,0 km"
                                   << ""
                                   << ""
                                   << "-150,0"
                                   << "" << dotted(0);
    // Brzdy, done on day -25, gets 25 + 75 = 100 km against 100, so it is 0 over with code 3. Its
    // record was stored with AKTIVNI 'N' and is still listed.
    QTest::newRow("3 due, at its limit") << 2 << 3 << "Brzdy" << dotted(-25) << "100,0 km"
                                         << "100,0 km"
                                         << ""
                                         << "0,0 km"
                                         << ""
                                         << ""
                                         << "0,0"
                                         << "" << dotted(0);
    // STK is deadline work. "Najeto" counts days from A1's POCATEKP of 2020-01-01 to today with
    // the same mask. Ten days remain until NASLED on day +10, and it has no forecast.
    QTest::newRow("2 term running") << 3 << 2 << "STK"
                                    << ""
                                    << ""
                                    << Formats::maskedNumber(double(QDate(2020, 1, 1).daysTo(Formats::today())),
                                                             "### ##0.0")
                                           + " dnů"
                                    << "10,0 dnů"
                                    << "" << dotted(-1) << dotted(10) << "10,0"
                                    << ""
                                    << "";
    // Olej has 25 of its 100 km left. A1 drove 250 km in 31 days, about 8.06 km a day, so the 25
    // km take about 3.1 days and the forecast is today + 3.
    QTest::newRow("1 approaching") << 4 << 1 << "Olej" << dotted(-15) << "100,0 km"
                                   << "75,0 km"
                                   << "25,0 km"
                                   << ""
                                   << ""
                                   << ""
                                   << "25,0"
                                   << "!" << dotted(3);
    // Mazání is counted in days: it was done 10 days ago against 365, so 355 remain. Day work gets
    // no forecast.
    QTest::newRow("0 nothing due") << 5 << 0 << "Mazání" << dotted(-10) << "365,0 dnů"
                                   << "10,0 dnů"
                                   << "355,0 dnů"
                                   << ""
                                   << ""
                                   << ""
                                   << "355,0"
                                   << "!"
                                   << "";
    // Revize is one-off work (PRIZNAK 2) done on day -5, with no km recorded since. It comes last
    // with RX -1 and an empty RY.
    QTest::newRow("fulfilled") << 6 << -1 << "Revize" << dotted(-5) << "1 000,0 km"
                               << "0,0 km"
                               << "1 000,0 km"
                               << ""
                               << ""
                               << ""
                               << ""
                               << "!"
                               << "";
}

// Each data row opens the window anew, so the row count, order and title are checked for every
// row.
void TestResult::rowsOfOneDevice()
{
    QFETCH(int, row);
    TfResult *window = open(false);
    QVERIFY(window);
    // A1 has seven works; B2's Převodovka must not appear in the window of one device.
    QCOMPARE(window->memoTable->recordCount(), 7);
    QCOMPARE(codes(window), QList<int>({5, 4, 3, 2, 1, 0, -1}));
    // The title is the fixed text followed by the data module's title of the current device.
    QCOMPARE(window->windowTitle(), "Vyhodnocení údržby " + m_data->deviceTitle());
    QVERIFY(window->grid->isVisible());

    QFETCH(int, rx);
    QFETCH(QString, work);
    QFETCH(QString, performed);
    QFETCH(QString, limit);
    QFETCH(QString, used);
    QFETCH(QString, remaining);
    QFETCH(QString, exceeded);
    QFETCH(QString, termStart);
    QFETCH(QString, expiry);
    QFETCH(QString, ry);
    QFETCH(QString, rz);
    QFETCH(QString, forecast);
    // Every column is looked up by field name through cell, so a column moved in the grid does not
    // shift the expectations.
    QCOMPARE(cell(window, row, "RX"), QString::number(rx));
    QCOMPARE(cell(window, row, "ZARIZENI"), m_data->deviceTitle());
    QCOMPARE(cell(window, row, "UKON"), work);
    QCOMPARE(cell(window, row, "PROVEDENO"), performed);
    QCOMPARE(cell(window, row, "LIMIT"), limit);
    QCOMPARE(cell(window, row, "NAJETO"), used);
    QCOMPARE(cell(window, row, "ZBYVA"), remaining);
    QCOMPARE(cell(window, row, "PREKROCENO"), exceeded);
    QCOMPARE(cell(window, row, "NASLED2"), termStart);
    QCOMPARE(cell(window, row, "NASLED"), expiry);
    QCOMPARE(cell(window, row, "RY"), ry);
    QCOMPARE(cell(window, row, "RZ"), rz);
    QCOMPARE(cell(window, row, "ODHAD"), forecast);
}

void TestResult::gridColours()
{
    TfResult *window = open(false);
    QVERIFY(window);
    TDBGrid *grid = window->grid;
    // One column per visible field, NO hidden; the box column 28 pixels wide.
    QStringList titles, right;
    // Collects every model column's title, and separately the titles of right-aligned columns, to
    // show no hidden column sits in the model.
    for (int i = 0; i < grid->model()->columnCount(); ++i) {
        titles << grid->model()->headerData(i, Qt::Horizontal).toString();
        if (grid->columnSpecs()[i].rightAligned)
            right << titles.last();
    }
    QCOMPARE(titles, QStringList({"_", "Zařízení", "Předepsaná práce", "Provedeno", "Limit", "Najeto (uplynulo)",
                                  "Zbývá", "Překročeno", "Termín", "Vyprší", "Odhad", "rx", "ry"}));
    QCOMPARE(right, QStringList({"Limit", "Najeto (uplynulo)", "Zbývá", "Překročeno", "Termín", "Vyprší", "Odhad", "rx",
                                 "ry"}));
    // The box column is 28 pixels wide. Headers are not clickable, so a click cannot re-sort the
    // rows out of code order.
    QCOMPARE(grid->columnWidth(0), 28);
    QVERIFY(!grid->horizontalHeader()->sectionsClickable());
    // Switches to the grid page and clears focus so no focus frame changes the sampled pixels.
    window->pages->setCurrentIndex(0);
    grid->clearFocus();
    QApplication::processEvents();
    const QImage image = grid->viewport()->grab().toImage();
    // Returns the colour dx pixels right of a cell's left edge, on the row's vertical centre.
    auto pixel = [&](int row, int column, int dx) {
        const QRect rect = grid->visualRect(grid->model()->index(row, column));
        return QColor(image.pixel(rect.left() + dx, rect.center().y()));
    };
    // The boxes in the code's colours, from the row's centre.
    const QList<QColor> boxes{QColor(192, 192, 192), QColor(255, 0, 0), QColor(255, 127, 127), QColor(255, 191, 191),
                              QColor(255, 255, 0),   QColor(0, 128, 0), QColor(192, 192, 192)};
    // Each row's box centre has the code's colour. resultColor for code 5 gives the same grey as
    // the fulfilled row 6.
    for (int row = 0; row < 7; ++row) {
        const QRect rect = grid->visualRect(grid->model()->index(row, 0));
        QCOMPARE(QColor(image.pixel(rect.center())), boxes[row]);
        QCOMPARE(window->resultColor(codes(window)[row]), row == 0 ? QColor(192, 192, 192) : boxes[row]);
        // Outside the box the background.
        QCOMPARE(QColor(image.pixel(rect.left() + 2, rect.center().y())), QColor(255, 255, 249));
    }
    // The current row is the first (selected); the 2nd, 4th, ... rows are banded.
    QCOMPARE(pixel(0, 2, 1), QColor(216, 216, 216));
    // Row 0 is current and drawn selected. Rows 1 and 3 take the band colour and row 2 the plain
    // background, which a few pixels inside column 2 show.
    QCOMPARE(pixel(1, 2, 1), QColor(247, 247, 242));
    QCOMPARE(pixel(2, 2, 1), QColor(255, 255, 249));
    QCOMPARE(pixel(3, 2, 1), QColor(247, 247, 242));
}

void TestResult::reportPage()
{
    TfResult *window = open(false);
    QVERIFY(window);
    // Holds the report the window prepared for its print page; later checks read its pages.
    const Report::PreparedReport &report = window->prepared();
    QCOMPARE(report.pageCount(), 1);
    QVERIFY(report.isLandscape());
    // The page is landscape, 1123 units wide and 794 high in the report's units.
    QCOMPARE(report.pageSize, QSizeF(1123, 794));
    QCOMPARE(report.title, window->windowTitle());
    QCOMPARE(window->statusPages->text(), "Strana 1 z 1");
    // Only the page breaks are kept; a page is laid out when it is shown.
    QVERIFY(report.pages.empty());

    // page(0) lays out the page on request even though the kept pages list is empty.
    const Report::Page &page = report.page(0);
    // Positions are checked against the margins, so only offsets inside the header matter: the
    // title at 8,16 and the note at 10,39.
    const double left = window->RLReport.margins.left();
    const double top = window->RLReport.margins.top();
    // Returns the first header text item with exactly this text, or null when there is none.
    auto header = [&](const QString &text) -> const PlacedItem * {
        for (const PlacedItem &item : page.items)
            if (item.band == BandKind::Header && item.kind == PlacedItem::Text && item.text() == text)
                return &item;
        return nullptr;
    };
    const PlacedItem *title = header("Vyhodnocení údržby");
    QVERIFY(title);
    QCOMPARE(title->rect.topLeft(), QPointF(left + 8, top + 16));
    QVERIFY(title->font.bold());
    const PlacedItem *note = header("Bíží se limitu, nebo je překročen.");
    QVERIFY(note);
    QCOMPARE(note->rect.topLeft(), QPointF(left + 10, top + 39));
    QVERIFY(!note->font.bold());
    const PlacedItem *exceeded = header("Překročeno");
    QVERIFY(exceeded);
    // The "Překročeno" title starts 832 units right of the left margin, is 80 units wide and is
    // right-aligned.
    QCOMPARE(exceeded->rect.left(), left + 832);
    QCOMPARE(exceeded->rect.width(), 80.0);
    QVERIFY(exceeded->alignment & Qt::AlignRight);
    for (const char *text : {"Předepsaná práce", "Provedeno dne", "Limit", "Zbývá", "Termín", "Vyprší"})
        QVERIFY2(header(QString::fromUtf8(text)), text);
    // The forecast is the grid's; the printed layout has no place for it.
    QVERIFY(!header("Odhad"));
    // No text anywhere on the page equals the short form of Olej's forecast date, so the forecast
    // is not printed outside the header either.
    for (const PlacedItem &item : page.items)
        QVERIFY2(item.kind != PlacedItem::Text || item.text() != Formats::shortDate(Formats::today().addDays(3)),
                 qPrintable(item.text()));

    // The detail rows in the window's order; grey for code 0 only; the
    // exceeded amount bold only when exceeded by more than half a unit.
    QStringList works;
    QList<QColor> colours;
    QList<bool> bold;
    // Element 1 is the work name and element 5 the exceeded amount. Each name sits 74 + 18 × row
    // below the top margin; row 2, Brzdy, is at top + 110.
    for (const PlacedItem &item : page.items) {
        if (item.band != BandKind::Detail || item.kind != PlacedItem::Text)
            continue;
        if (item.element == 1) {
            works << item.text();
            colours << item.color;
            QCOMPARE(item.rect.top() - top - 74 - 18 * item.row, 0.0);
        }
        if (item.element == 5)
            bold << item.font.bold();
    }
    // The report keeps the grid's order: highest code first, fulfilled work last.
    QCOMPARE(works, QStringList({"Pneu", "Filtr", "Brzdy", "STK", "Olej", "Mazání", "Revize"}));
    const QColor black(Qt::black), grey(128, 128, 128);
    QCOMPARE(colours, QList<QColor>({black, black, black, black, black, grey, black}));
    // Only Pneu's 250 and Filtr's 150 exceed by more than half a unit. Brzdy's 0 does not, so it
    // is not bold.
    QCOMPARE(bold, QList<bool>({true, true, false, false, false, false, false}));
}

void TestResult::windowKeysAndMenu()
{
    const qint64 a1 = deviceId("A1");
    TfResult *first = open(false);
    QVERIFY(first);
    // A1 has RECID 1, so its key is 8 × 65536 + 1 = 524289.
    QCOMPARE(windowKeyOf(first), qint32(8 * 65536 + a1));
    // Asking again brings the same window forward and evaluates nothing.
    exec("UPDATE UKONY SET AKTIVNI='N' WHERE RECID=1");
    // The flag was set to 'N' just before. An evaluation writes 'Y' for periodic work (see
    // flagsWrittenAndNothingElse), so 'N' surviving proves the existing window was reused without
    // evaluating.
    m_main->action("acResult")->trigger();
    QCOMPARE(openWindows.size(), 1);
    {
        QSqlQuery q(m_data->db);
        QVERIFY(q.exec("SELECT AKTIVNI FROM UKONY WHERE RECID=1") && q.next());
        QCOMPARE(q.value(0).toString(), "N");
    }
    // The all-devices evaluation is a window of its own, key 8 × 65536 + 0.
    TfResult *all = open(true);
    QVERIFY(all);
    QVERIFY(all != first);
    // 524288 is 8 × 65536 + 0, the key of the all-devices window.
    QCOMPARE(windowKeyOf(all), qint32(524288));
    QCOMPARE(all->windowTitle(), "Vyhodnocení údržby všech zařízení");
    // Another device: a third window.
    selectDevice("B2");
    TfResult *second = open(false);
    QVERIFY(second && second != first);
    QCOMPARE(openWindows.size(), 3);

    QStringList entries;
    // printsMenu lists the open windows by title in the order they were opened.
    for (QAction *entry : printsMenu->actions())
        entries << entry->text();
    QCOMPARE(entries, QStringList({first->windowTitle(), "Vyhodnocení údržby všech zařízení", second->windowTitle()}));
    all->close();
    // QTRY waits until the closed window leaves openWindows, and its menu entry goes with it.
    QTRY_COMPARE(openWindows.size(), 2);
    QCOMPARE(printsMenu->actions().size(), 2);
    QVERIFY(!windowWithKey(0));
    // After closing, asking again builds a new window.
    TfResult *again = open(true);
    QVERIFY(again);
    QCOMPARE(openWindows.size(), 3);
}

void TestResult::allDevicesMixedUnderTheFilter()
{
    const qint64 current = m_data->tZarizeni->recid();
    // The busy panel shows while all devices are evaluated.
    QStringList progress;
    // Records each progress message. The evaluation shows a text and then clears it with an empty
    // string.
    CoreUi::setProgress([&progress](const QString &text) { progress << text; });
    TfResult *window = open(true);
    CoreUi::setProgress(nullptr);
    QVERIFY(window);
    QCOMPARE(progress, QStringList({"Probíhá výpočet...", QString()}));
    // All rows of A1 and B2 in the code order; B2's code 3 row after A1's
    // code 3 row (the devices' order), told apart by "Zařízení".
    QCOMPARE(codes(window), QList<int>({5, 4, 3, 3, 2, 1, 0, -1}));
    // Rows 2 and 3 both have code 3: A1's Brzdy comes before B2's Převodovka because A1 precedes
    // B2 in the device order.
    QCOMPARE(cell(window, 2, "UKON"), "Brzdy");
    QCOMPARE(cell(window, 3, "UKON"), "Převodovka");
    QCOMPARE(cell(window, 3, "ZARIZENI"), "Auto B2  (1)");
    QCOMPARE(cell(window, 0, "ZARIZENI"), "Traktor A1  (1)");
    // B2 started after its last performance: "Provedeno" stays empty;
    // exceeded by exactly half a unit: 0,5 and not bold in the report.
    QCOMPARE(cell(window, 3, "PROVEDENO"), "");
    // B2's 100.5 km against a limit of 100 leaves it 0,5 km over.
    QCOMPARE(cell(window, 3, "PREKROCENO"), "0,5 km");
    QCOMPARE(cell(window, 3, "RY"), "-0,5");
    QStringList exceededBold;
    // Only A1's 250 and 150 km print bold. B2's 0,5 is over by exactly half a unit, not more than
    // half.
    for (const PlacedItem &item : window->prepared().page(0).items)
        if (item.band == BandKind::Detail && item.element == 5 && item.font.bold())
            exceededBold << item.text();
    QCOMPARE(exceededBold, QStringList({"250,0 km", "150,0 km"}));
    // The device table is where it was.
    QCOMPARE(m_data->tZarizeni->recid(), current);
    window->close();
    QTRY_VERIFY(openWindows.isEmpty());

    // Under the device table's filter only the devices it shows take part.
    m_data->setZarFilter("B2");
    TfResult *filtered = open(true);
    QVERIFY(filtered);
    QCOMPARE(filtered->memoTable->recordCount(), 1);
    QCOMPARE(cell(filtered, 0, "ZARIZENI"), "Auto B2  (1)");
}

void TestResult::filteredEvaluationSaysSo()
{
    const QString note = QStringLiteral("Jen zařízení vybraná filtrem \"B2\"");
    // Collects header text items across every page of the prepared report.
    auto headerTexts = [](TfResult *window) {
        QStringList found;
        for (int page = 0; page < window->prepared().pageCount(); ++page)
            for (const PlacedItem &item : window->prepared().page(page).items)
                if (item.band == BandKind::Header && item.kind == PlacedItem::Text)
                    found << item.text();
        return found;
    };
    TfResult *all = open(true);
    QVERIFY(all);
    // Without a filter, the note label stays hidden and the report header carries no note.
    QVERIFY(!all->filterNote->isVisible());
    QVERIFY(!headerTexts(all).contains(note));
    all->close();
    QTRY_VERIFY(openWindows.isEmpty());

    m_data->setZarFilter("B2");
    TfResult *filtered = open(true);
    QVERIFY(filtered);
    // The window must be exposed before isVisible can hold for the note label inside it.
    QVERIFY(QTest::qWaitForWindowExposed(filtered));
    QVERIFY(filtered->filterNote->isVisible());
    QCOMPARE(filtered->filterNote->text(), note);
    QVERIFY(headerTexts(filtered).contains(note));
    // On paper, beside the hint under the title.
    ScratchDir dir;
    const QString pdf = dir.filePath("vyhodnoceni.pdf");
    QString reason;
    QVERIFY2(writePdf(pdf, filtered->prepared(), &reason), qPrintable(reason));
    QProcess process;
    // Extracts the PDF's text with pdftotext, which must be on PATH; if it cannot start,
    // waitForFinished returns false and the test fails. "-layout" keeps the text in its printed
    // lines.
    process.start(QStandardPaths::findExecutable("pdftotext"), {"-layout", pdf, "-"});
    QVERIFY(process.waitForFinished(30000));
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    // The note must follow the hint text, with only whitespace between them, on the printed page.
    QVERIFY2(text.contains(
                 QRegularExpression("Bíží se limitu, nebo je překročen\\.\\s+" + QRegularExpression::escape(note))),
             qPrintable(text));
}

void TestResult::oneDeviceCommandsNeedADevice()
{
    // A filter that shows no device: no current device.
    m_data->setZarFilter("nic takového");
    // A filter text that no device matches empties the device table, so there is no current
    // device.
    QVERIFY(m_data->tZarizeni->isEmpty());
    QVERIFY(!m_main->action("acResult")->isEnabled());
    QVERIFY(!m_main->action("acPrintU")->isEnabled());
    // Asking directly for device 0 opens no window and adds no menu entry.
    TfResult::showDevice(0);
    QVERIFY(openWindows.isEmpty());
    QVERIFY(printsMenu->actions().isEmpty());
    // The evaluation of all devices still has its own window and caption.
    TfResult *all = open(true);
    QVERIFY(all);
    QCOMPARE(all->windowTitle(), "Vyhodnocení údržby všech zařízení");
    // Clearing the filter brings a current device back, and the command is enabled again.
    m_data->setZarFilter(QString());
    QVERIFY(m_main->action("acResult")->isEnabled());
}

void TestResult::numbersAndTitlesShowWhole()
{
    // 0,1 + 0,2 + 99,9 + 0,2 km against a limit of 100 km: over by 0,4 and a little noise.
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Kolo', 'D4', '2020-01-01')");
    // D4's four records add up in double to 100.4 plus rounding noise. The text must show 0,4 km
    // over and RX 3, as B2's 0,5 does.
    const qint64 d4 = deviceId("D4");
    exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (%1, '%2', 1, 0.1), "
                        "(%1, '%3', 1, 0.2), (%1, '%4', 1, 99.9), (%1, '%5', 1, 0.2)")
             .arg(d4)
             .arg(day(-4), day(-3), day(-2), day(-1)));
    exec(QStringLiteral("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (%1, 1, 1, 1, 100)")
             .arg(d4));
    m_data->tZarizeni->refresh();
    selectDevice("D4");
    TfResult *window = open(false);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(cell(window, 0, "PREKROCENO"), "0,4 km");
    QCOMPARE(cell(window, 0, "RY"), "-0,4");
    QCOMPARE(cell(window, 0, "RX"), "3");
    // Every column at least as wide as its title needs (the box column has its own 28 pixels).
    QHeaderView *header = window->grid->horizontalHeader();
    // Starts at column 1, since the box column keeps its own 28 pixels whatever its title needs.
    for (int column = 1; column < header->count(); ++column)
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                 qPrintable(window->grid->columnSpecs()[column].title));
}

// 12 092 951,5 km driven against limits of 100 km and 1 234 567,8 km: the
// texts keep every digit and the sign, and where a cell or a printed box is
// too narrow for them it shows "###", never the number cut at its front
// ("-12 092 851,5" beside an rx of 4 read as "412 092 851,5").
void TestResult::numbersTooWideShowHashes()
{
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Kamion', 'E5', '2020-01-01')");
    const qint64 e5 = deviceId("E5");
    // One record of 12 092 951,5 km against limits of 100 and 1 234 567,8 gives 12 092 851,5 km
    // over on the first work.
    exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (%1, '%2', 1, 12092951.5)")
             .arg(e5)
             .arg(day(-1)));
    exec(QStringLiteral("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (%1, 1, 1, 1, 100), "
                        "(%1, 1, 2, 1, 1234567.8)")
             .arg(e5));
    m_data->tZarizeni->refresh();
    selectDevice("E5");
    TfResult *window = open(false);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Rows are found by their text, since this test does not rely on which of the two works comes
    // first.
    int over = -1;
    int limited = -1;
    for (int row = 0; row < window->grid->model()->rowCount(); ++row) {
        if (cell(window, row, "PREKROCENO") == QStringLiteral("12 092 851,5 km"))
            over = row;
        if (cell(window, row, "LIMIT") == QStringLiteral("1 234 567,8 km"))
            limited = row;
    }
    QVERIFY(over >= 0 && limited >= 0);
    // RY keeps the minus sign and every digit in the cell text, even when the drawn cell cannot
    // show them.
    QCOMPARE(cell(window, over, "RY"), "-12 092 851,5");

    TDBGrid *grid = window->grid;
    // Focus and selection are cleared so highlight pixels are not counted as ink.
    grid->clearFocus();
    grid->clearSelection();
    QApplication::processEvents();
    QImage image;
    auto columnOf = [&](const QString &field) {
        for (int i = 0; i < grid->columnSpecs().size(); ++i)
            if (grid->columnSpecs()[i].field == field)
                return i;
        return -1;
    };
    // Reports whether any pixel between fromX and toX inside the cell, skipping its top and bottom
    // border rows, is dark: every channel below 128.
    auto inked = [&](const QRect &cellRect, int fromX, int toX) {
        for (int y = cellRect.top() + 1; y < cellRect.bottom(); ++y)
            for (int x = fromX; x <= toX; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) < 128)
                    return true;
            }
        return false;
    };
    // Uses the font of column 1, or the grid's font when it has none, to measure every checked
    // text.
    const QFontMetrics metrics(grid->columnSpecs()[1].font.value_or(grid->font()));
    for (const auto &[row, field] :
         {std::pair{over, QStringLiteral("RY")}, std::pair{limited, QStringLiteral("LIMIT")}}) {
        const int column = columnOf(field);
        // Scrolls the cell into view so the whole cell lies inside the grabbed image, which the
        // next check confirms.
        grid->scrollTo(grid->model()->index(row, column));
        image = grid->viewport()->grab().toImage();
        const QRect rect = grid->visualRect(grid->model()->index(row, column));
        QVERIFY(image.rect().contains(rect.adjusted(0, 0, -1, -1)));
        // The text is wider than its cell, so what is drawn cannot be the whole number.
        QVERIFY2(metrics.horizontalAdvance(cell(window, row, field)) > rect.width(), qPrintable(field));
        // Ink near the right edge and none in the first 12 pixels: the cell shows something short
        // and right-aligned, not the number cut at its front.
        QVERIFY2(inked(rect, rect.right() - 30, rect.right() - 1), qPrintable(field));
        QVERIFY2(!inked(rect, rect.left() + 1, rect.left() + 12), qPrintable(field));
    }

    // On the printed page the amount keeps its digits and is marked as too
    // wide for its box.
    const Report::Page &page = window->prepared().page(0);
    // Finds the printed detail item with the full amount; it must keep all its digits and carry
    // numberDoesNotFit.
    const auto printed = std::find_if(page.items.begin(), page.items.end(), [](const PlacedItem &item) {
        return item.band == BandKind::Detail && item.text() == QStringLiteral("12 092 851,5 km");
    });
    QVERIFY(printed != page.items.end());
    QVERIFY(printed->numberDoesNotFit);
}

// The works of all devices, read with one statement, come device by device
// in the list's order and within a device as one device's statement orders
// them (kind, then work name; the same name twice in the order entered),
// whatever order their record numbers have.
void TestResult::allDevicesWorksComeDeviceByDevice()
{
    // Record numbers are deliberately out of entry order. The columns are ZARID, PRIZNAK, UKONN,
    // JEDNOTKA and HODNOTA; PRIZNAK is the kind.
    exec("INSERT INTO UKONY (RECID, ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES "
         "(40, 3, 2, 1, 1, 10), (31, 2, 1, 3, 1, 10), (45, 3, 1, 8, 1, 10), (30, 3, 1, 2, 2, 10), "
         "(50, 2, 3, 4, 3, 0), (35, 3, 1, 2, 1, 20), (33, 2, 1, 1, 1, 10), (60, 1, 1, 2, 1, 30)");
    // The list order is C3, A1, B2, which differs from the RECID order.
    const QList<ResultWorks::Device> devices{{3, "C3", 1}, {1, "A1", 1}, {2, "B2", 1}};
    auto recids = [](const QList<ResultWorks::Work> &works) {
        QList<int> ids;
        for (const ResultWorks::Work &work : works)
            ids << work.recid;
        return ids;
    };
    QString sql;
    QList<int> deviceByDevice;
    // Reading each device on its own gives the reference order for every device in turn.
    for (const ResultWorks::Device &device : devices)
        deviceByDevice << recids(ResultWorks::readWorks({device}, false, sql));
    // C3 gives 30 and 35 (both UKONN 2, 30 entered first), then 45 (UKONN 8), then kind-2 work 40.
    // A1 gives UKONN 1, 2, 2, 3, 5, 7 as 3, 5, 60, 7, 1, 6, then 2 and 4. B2 gives 33, 31, 8, then
    // kind-3 work 50.
    QCOMPARE(deviceByDevice, QList<int>({30, 35, 45, 40, 3, 5, 60, 7, 1, 6, 2, 4, 33, 31, 8, 50}));
    // One statement over all three devices must give exactly the per-device concatenation.
    const QList<ResultWorks::Work> all = ResultWorks::readWorks(devices, true, sql);
    QCOMPARE(recids(all), deviceByDevice);
    // The first work is record 30: UKONN 2 is Brzdy, and JEDNOTKA 2 reads as "hod".
    QCOMPARE(all.first().name, QStringLiteral("Brzdy"));
    QCOMPARE(all.first().unit, QStringLiteral("hod"));
}

void TestResult::flagsWrittenAndNothingElse()
{
    // Sets the flags opposite to what an evaluation writes, so every flag has to change.
    exec("UPDATE UKONY SET AKTIVNI='Y' WHERE RECID=2"); // the fulfilled one-off work
    exec("UPDATE UKONY SET AKTIVNI='N' WHERE RECID<>2"); // periodic and deadline work
    const QString before = dumpExceptFlags();
    TfResult *window = open(true);
    QVERIFY(window);
    QSqlQuery q(m_data->db);
    QVERIFY(q.exec("SELECT RECID, AKTIVNI FROM UKONY ORDER BY RECID"));
    QStringList flags;
    while (q.next())
        flags << q.value(0).toString() + q.value(1).toString();
    // After the all-devices evaluation, the fulfilled one-off work 2 is 'N' and every other work,
    // B2's 8 included, is 'Y'.
    QCOMPARE(flags, QStringList({"1Y", "2N", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y"}));
    // Nothing but AKTIVNI changed in any table.
    QCOMPARE(dumpExceptFlags(), before);
    // The main window's prescribed-work table shows the new flags.
    m_data->tUkony->refresh();
    QVERIFY(m_data->tUkony->locate(2));
    QCOMPARE(m_data->tUkony->value("AKTIVNI").toBool(), false);
    window->close();
    QTRY_VERIFY(openWindows.isEmpty());

    // One device: the table takes the device's rows again, without reading
    // the whole table, and shows the flags at once.
    exec("UPDATE UKONY SET AKTIVNI='Y' WHERE RECID=2");
    m_data->tUkony->refresh();
    // Counts the table's loads before the one-device window opens.
    const int loads = m_data->tUkony->loadCount();
    QVERIFY(open(false));
    QVERIFY(m_data->tUkony->locate(2));
    QCOMPARE(m_data->tUkony->value("AKTIVNI").toBool(), false);
    // The load count is unchanged, yet the flag already reads 'N': the one-device window updated
    // the device's rows without reloading the table.
    QCOMPARE(m_data->tUkony->loadCount(), loads);
    QCOMPARE(dumpExceptFlags(), before);
}

void TestResult::oddStoredValuesShowTheEngineCodes()
{
    // The fixture stores texts such as 'nesmysl' and '2024-13-45' in date columns, which a server
    // connection's typed columns refuse.
    if (isServerConnection(m_data->db))
        QSKIP("A server's columns hold values of their type only.");
    // No performance and no records, a performance in the future, absurd
    // amounts, unknown units and kinds, unreadable dates.
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Divné', 'X9', 'nesmysl')");
    const qint64 x9 = deviceId("X9");
    // Two records of 1e308 whose sum exceeds double's range, an impossible date with a negative
    // amount, and a unit 7 no work uses.
    exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (%1, '%2', 1, 1e308), "
                        "(%1, '%2', 1, 1e308), (%1, '2024-13-45', 2, -5), (%1, '%2', 7, 3)")
             .arg(x9)
             .arg(day(-3)));
    // Works with a 1e300 limit, unit 7, kind 9 with a negative limit, a one-off done in the
    // future, a deadline with an unreadable start, a deadline without dates, a 1e-320 limit, and
    // unit 2 with no records.
    exec(QStringLiteral("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, NASLED2, NASLED) VALUES "
                        "(%1, 1, 1, 1, 1e300, NULL, NULL), (%1, 1, 2, 7, 10, NULL, NULL), "
                        "(%1, 9, 3, 2, -4, NULL, NULL), (%1, 2, 4, 3, 5, NULL, NULL), "
                        "(%1, 3, 5, 3, 0, 'x', '%2'), (%1, 3, 6, 3, 0, NULL, NULL), "
                        "(%1, 1, 7, 1, 1e-320, NULL, NULL), (%1, 1, 8, 2, 100, NULL, NULL)")
             .arg(x9)
             .arg(day(400)));
    // Only the one-off work (UKONN 4) gets a performance, dated twenty days ahead.
    exec(QStringLiteral("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) SELECT %1, RECID, '%2' FROM UKONY "
                        "WHERE ZARID=%1 AND UKONN=4")
             .arg(x9)
             .arg(day(20)));
    m_data->tZarizeni->refresh();
    selectDevice("X9");
    const QString before = dumpExceptFlags();
    TfResult *window = open(false);
    QVERIFY(window);
    // None of these values may raise an error; all eight works are listed and nothing but the
    // flags changes.
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(window->memoTable->recordCount(), 8);
    QCOMPARE(dumpExceptFlags(), before);

    // Every row shows what the engine says of its work.
    TTable *table = window->memoTable;
    QSqlQuery q(m_data->db);
    // The reference code of each work comes from a separate TVyhodnot evaluating that work's
    // record from WUKONDET; finished work counts as -1, like the window's fulfilled rows.
    QVERIFY(q.exec(QStringLiteral("SELECT RECID, NAZEV FROM WUKONDET WHERE ZARID=%1").arg(x9)));
    QHash<QString, int> expected;
    TVyhodnot engine(nullptr, m_data->db);
    while (q.next()) {
        engine.evaluate(q.value(0).toInt());
        expected.insert(q.value(1).toString(), engine.done ? -1 : int(engine.resultCode));
    }
    QList<int> shown;
    for (int row = 0; row < table->recordCount(); ++row) {
        const QString work = table->valueAt(row, table->fieldIndex("UKON")).toString();
        const int rx = table->valueAt(row, table->fieldIndex("RX")).toInt();
        // A default of -99 fails the row whose work name the reference evaluation did not produce.
        QCOMPARE(rx, expected.value(work, -99));
        shown << rx;
    }
    // The shown codes must already be in non-increasing order.
    QList<int> sorted = shown;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    QCOMPARE(shown, sorted);
    // The grid and the report draw every row.
    window->pages->setCurrentIndex(0);
    QVERIFY(!window->grid->viewport()->grab().isNull());
    // The report must count all eight rows too.
    QCOMPARE(window->prepared().rowCount, 8);
}

void TestResult::deviceWithoutWork()
{
    selectDevice("C3");
    TfResult *window = open(false);
    QVERIFY(window);
    // The device has no rows, but the grid is still shown.
    QCOMPARE(window->memoTable->recordCount(), 0);
    QVERIFY(window->grid->isVisible());
    const Report::PreparedReport &report = window->prepared();
    // The empty report still has one page, carrying the header and no detail band.
    QCOMPARE(report.pageCount(), 1);
    QCOMPARE(report.rowCount, 0);
    QCOMPARE(window->statusPages->text(), "Strana 1 z 1");
    bool header = false, detail = false;
    for (const PlacedItem &item : report.page(0).items) {
        header = header || item.text() == "Vyhodnocení údržby";
        detail = detail || item.band == BandKind::Detail;
    }
    QVERIFY(header);
    QVERIFY(!detail);
    QApplication::processEvents();
    QVERIFY(!window->grid->viewport()->grab().isNull());
}

void TestResult::databaseErrorLeavesNoWindow()
{
    const qint64 current = m_data->tZarizeni->recid();
    // Drops the view the evaluation reads (oddStoredValuesShowTheEngineCodes queries WUKONDET), so
    // every evaluation fails.
    exec("DROP VIEW WUKONDET");
    m_main->action("acResult")->trigger();
    // Exactly one error per trigger goes through the error hook, and no window or menu entry
    // remains.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(openWindows.isEmpty());
    QVERIFY(printsMenu->actions().isEmpty());
    // The device cursor returns to where it was and both tables' controls are enabled again.
    QCOMPARE(m_data->tZarizeni->recid(), current);
    QVERIFY(!m_data->tZarizeni->controlsDisabled());
    QVERIFY(!m_data->tUkony->controlsDisabled());
    // The all-devices command fails the same way with a second error.
    m_main->action("acResultAll")->trigger();
    QCOMPARE(m_errors.size(), 2);
    QVERIFY(openWindows.isEmpty());
    QVERIFY(!m_data->tZarizeni->controlsDisabled());
}

void TestResult::sharedSizeAndHelp()
{
    TfResult *window = open(false);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->pages->tabText(0), "Přehled");
    QCOMPARE(window->pages->tabText(1), "Tisk");
    QCOMPARE(window->pages->currentIndex(), 0);
    // The help button opens topic 601; the preview's help 602.
    window->helpBtn->click();
    QCOMPARE(m_helpTopics, QList<int>{601});
    window->findChild<QAction *>("previewHelp")->trigger();
    QCOMPARE(m_helpTopics, QList<int>({601, 602}));
    // The preview's commands act on this window's report.
    QCOMPARE(window->repoPreview->pageCount(), 1);

    // Closing stores the window size under REPORT width and height.
    window->resize(900, 700);
    window->close();
    QTRY_VERIFY(openWindows.isEmpty());
    QCOMPARE(m_data->iniFile->readInteger("REPORT", "width", 0), 900);
    QCOMPARE(m_data->iniFile->readInteger("REPORT", "height", 0), 700);
    // The next output window of either kind takes that size.
    TfResult *next = open(true);
    QVERIFY(next);
    QCOMPARE(next->size(), QSize(900, 700));
}

void TestResult::gridExportsWhatItShows()
{
    TfResult *window = open(false);
    QVERIFY(window);
    auto *exportAction = window->findChild<QAction *>("acExportResult");
    QVERIFY(exportAction);
    QCOMPARE(exportAction->text(), QString("Export do CSV..."));
    ScratchDir dir;
    const QString path = dir.filePath("vyhodnoceni.csv");
    QString reason;
    QVERIFY2(GridExport::writeGrid(window->grid, path, &reason), qPrintable(reason));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Lines end in CRLF; SkipEmptyParts drops the empty part after the final line break.
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    // The titles, then the seven rows in the grid's order (highest code first).
    QCOMPARE(lines.size(), 1 + 7);
    // The title line holds the column titles separated by semicolons, forecast included.
    QVERIFY2(lines[0].contains("Vyprší;Odhad;"), qPrintable(lines[0]));
    QVERIFY2(lines[5].contains(";" + dotted(3) + ";"), qPrintable(lines[5])); // Olej, 25 km left
    QVERIFY2(lines[1].contains(cell(window, 0, "UKON")), qPrintable(lines[1]));
    QVERIFY2(lines[7].contains("Revize"), qPrintable(lines[7]));
}

// A device numbered beyond 32 bits shows its own works. Driven 30 km in 30
// days, 1 km a day: 370 km left fall due in 370 days, 99 970 km only in
// some 270 years, which "Odhad" leaves empty and its tool tip explains.
void TestResult::forecastBeyondTenYearsHasATip()
{
    // RECID 2^32 + 1 is 4 294 967 297, beyond 32 bits. The designation D4 is free in this fixture.
    const qint64 crane = (qint64(1) << 32) + 1;
    exec(QStringLiteral("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI, POCATEKP) VALUES (%1, 'Jeřáb', 'D4', "
                        "'2020-01-01')")
             .arg(crane));
    // 30 km on day -29 are read as 30 km in 30 days, 1 km a day.
    exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (%1, '%2', 1, 30)")
             .arg(crane)
             .arg(day(-29)));
    exec(QStringLiteral("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (%1, 1, 1, 1, 400), "
                        "(%1, 1, 2, 1, 100000)")
             .arg(crane));
    m_data->tZarizeni->refresh();
    selectDevice("D4");
    TfResult *window = open(false);
    QVERIFY(window);
    QCOMPARE(window->memoTable->recordCount(), 2);
    QCOMPARE(cell(window, 0, "UKON"), QString("Olej"));
    // 400 − 30 = 370 km left at 1 km a day gives today + 370.
    QCOMPARE(cell(window, 0, "ODHAD"), dotted(370));
    QCOMPARE(cell(window, 1, "UKON"), QString("Brzdy"));
    // 99 970 km take 99 970 days, about 274 years, beyond the ten-year horizon, so the cell stays
    // empty.
    QCOMPARE(cell(window, 1, "ODHAD"), QString());

    int forecastColumn = -1;
    const QList<TDBGrid::ColumnSpec> &columns = window->grid->columnSpecs();
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].field == "ODHAD")
            forecastColumn = i;
    QVERIFY(forecastColumn > 0);
    const QString note = ResultWorks::beyondHorizonNote();
    QVERIFY(note.contains("10 let"));
    // Only that empty forecast cell has the note: not Olej's forecast, and not the column to its
    // left.
    QCOMPARE(window->cellToolTip(1, forecastColumn), note);
    QCOMPARE(window->cellToolTip(0, forecastColumn), QString());
    QCOMPARE(window->cellToolTip(1, forecastColumn - 1), QString());

    // Hovering over the cell shows it.
    QWidget *viewport = window->grid->viewport();
    const QPoint at = window->grid->visualRect(window->grid->model()->index(1, forecastColumn)).center();
    // Sends a tool-tip event to the viewport at the cell's centre. QTRY then waits for the tip to
    // appear.
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    QTRY_COMPARE(QToolTip::text(), note);
    QToolTip::hideText();
}

void TestResult::ctrlWClosesTheWindowButOpensTheGridsColumns()
{
    // QPointer turns null once the window is deleted, which the end of the test relies on.
    QPointer<TfResult> window = open(false);
    QVERIFY(window);
    // The window is made active so the key clicks reach its shortcuts.
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    // In the grid Ctrl+W is the grid's own: the columns dialog.
    window->pages->setCurrentIndex(0);
    window->grid->setFocus();
    QString dialog;
    // Records the modal dialog's object name and rejects it, so keyClick returns instead of
    // blocking.
    whenModalShown([&dialog](QWidget *modal) {
        dialog = modal->objectName();
        qobject_cast<QDialog *>(modal)->reject();
    });
    QTest::keyClick(window->grid, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(dialog, QStringLiteral("gridColumnsDialog"));
    QVERIFY(window->isVisible());
    // Anywhere else it closes the window, as Alt+F4 does.
    window->pages->setCurrentWidget(window->tabRepo);
    window->repoPreview->setFocus();
    QTest::keyClick(window->repoPreview, Qt::Key_W, Qt::ControlModifier);
    // Flushes deferred deletions; a null QPointer then shows the close deleted the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
    QVERIFY(openWindows.isEmpty());
    QVERIFY(printsMenu->actions().isEmpty());
}

// Creates the application the GUI tests need and runs every private slot, each wrapped by init and
// cleanup.
QTEST_MAIN(TestResult)
#include "tst_resultwindow.moc"
