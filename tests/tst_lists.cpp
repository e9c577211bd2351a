// The five printed lists on small fixtures: their captions, texts and
// positions, masks, sums, the date range, the window keys of the print
// commands, bad input, and one list printed into a PDF file.

#include "data/datamodule.h"
#include "data/formats.h"
#include "data/serverhandle.h"
#include "data/userhooks.h"
#include "dialogs/daterangedialog.h"
#include "guitest.h"
#include "mainwindow/mainwindow.h"
#include "platform/application.h"
#include "platform/windowregistry.h"
#include "reports/ui/previewtoolbar.h"
#include "reports/ui/reportwindow.h"
#include "scratchdir.h"
#include "testdb.h"

#include "widgets/dateentry.h"
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QtTest>

using Report::BandKind;
using Report::PlacedItem;

namespace {

// Where a text stands: its page, band, and position within the band.
struct Found
{
    const PlacedItem *item = nullptr;
    int page = -1;
    QPointF inBand;
};

} // namespace

class TestReportLists : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deviceList();
    void deviceDetail();
    void prescribedWork();
    void performedMaintenance_data();
    void performedMaintenance();
    void operationRecordsAndSums_data();
    void operationRecordsAndSums();
    void cancelledRangeOpensNothing();
    void listsOrderAsTheFileDoes_data();
    void listsOrderAsTheFileDoes();
    void listsReadOnlyTheirDevicesRows_data();
    void listsReadOnlyTheirDevicesRows();
    void commandsBringOpenListsForward();
    void longTextsStayInTheirBoxes();
    void deviceWithNoRows();
    void databaseErrorLeavesNoWindow();
    void deviceListPrintedToPdf();
    void notesPrintOnOneLine_data();
    void notesPrintOnOneLine();
    void oneWindowPerListAndDevice_data();
    void oneWindowPerListAndDevice();
    void listsPrintedToPdfSayWhatWasChosen();

private:
    void exec(const QString &sql);
    void selectDevice(const QString &designation);
    TrRepo *lastWindow() const;
    // Triggers a print command, answering the date-range dialog when it comes.
    void print(const QString &command, std::function<void(TfDatF *)> range = {});
    Found find(const TrRepo *window, const QString &text) const;
    QStringList detailColumn(const TrRepo *window, double left) const;
    QStringList texts(const TrRepo *window, BandKind band) const;
    // The PDF text of a list window (pdftotext -layout).
    QString pdfText(const TrRepo *window);

    std::unique_ptr<ScratchDir> m_home;
    std::unique_ptr<TestDataStore> m_store;
    std::unique_ptr<Tdm> m_data;
    std::unique_ptr<TsvcMainWnd> m_main;
    QStringList m_errors;
};

void TestReportLists::init()
{
    m_home = std::make_unique<ScratchDir>();
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_store = std::make_unique<TestDataStore>();
    m_errors.clear();
    CoreUi::setHelp([](int) { return true; });
    CoreUi::setErrorQuestion([this](const QString &, const QString &, const std::exception *error) {
        m_errors << (error ? QString::fromUtf8(error->what()) : QString());
        return 7;
    });
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    m_store->create(*m_data);
    exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Výměna oleje'), ('Kontrola brzd'), ('STK')");
    // A1 (order number 1 of its name and designation) with a work of each kind,
    // maintenance, and km and hour records; B2 has nothing.
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP, POCATEKK, POPIS, TXT) VALUES "
         "('Traktor', 'A1', '2020-05-01', 1000, 'Zetor 7211', 'Servis u dealera.\r\nTelefon 123')");
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'B2')");
    exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, NASLED2, NASLED) VALUES "
         "(1, 1, 2, 1, 15000, NULL, NULL), (1, 2, 1, 2, 250.5, NULL, NULL), "
         "(1, 3, 3, 3, 0, '2024-01-10', '2026-01-10')");
    exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO, POZNAMKA) VALUES "
         "(1, 1, '2024-01-05', 'jedna\r\ndva\r\ntři'), (1, 2, '2024-02-20', 'olej 15W40'), "
         "(1, 3, '2023-12-01', NULL)");
    exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK, POPIS) VALUES "
         "(1, '2024-01-10', 1, 1234.5, 2234, 'cesta'), (1, '2024-02-10', 1, 100, 2334, NULL), "
         "(1, '2024-03-10', 2, 12.25, 12, 'sekání'), (1, '2024-03-20', 3, 5, 5, 'dny')");
    m_data->tNazvyUk->refresh();
    m_data->tZarizeni->refresh();
    m_main = std::make_unique<TsvcMainWnd>();
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    selectDevice("A1");
}

void TestReportLists::cleanup()
{
    failUnseenModalWindows();
    for (QWidget *window : QList<QWidget *>(openWindows))
        delete window;
    m_main.reset();
    m_data.reset();
    dm = nullptr;
    CoreUi::setHelp(nullptr);
    CoreUi::setErrorQuestion(nullptr);
}

void TestReportLists::exec(const QString &sql)
{
    QSqlQuery q(m_data->db);
    QVERIFY2(q.exec(sql), qPrintable(sql + ": " + q.lastError().text()));
}

void TestReportLists::selectDevice(const QString &designation)
{
    QSqlQuery q(m_data->db);
    QVERIFY(q.exec("SELECT RECID FROM ZARIZENI WHERE OZNACENI='" + designation + "'") && q.next());
    QVERIFY(m_data->tZarizeni->locate(q.value(0).toLongLong()));
}

TrRepo *TestReportLists::lastWindow() const
{
    return openWindows.isEmpty() ? nullptr : qobject_cast<TrRepo *>(openWindows.last());
}

void TestReportLists::print(const QString &command, std::function<void(TfDatF *)> range)
{
    if (range) {
        whenModalShown([range](QWidget *w) {
            if (auto *dialog = qobject_cast<TfDatF *>(w))
                range(dialog);
        });
    }
    QAction *action = m_main->action(command);
    QVERIFY(action);
    action->trigger();
}

Found TestReportLists::find(const TrRepo *window, const QString &text) const
{
    const Report::PreparedReport &prepared = window->prepared();
    const QMarginsF margins = window->RLReport.margins;
    for (int p = 0; p < prepared.pageCount(); ++p) {
        for (const PlacedItem &item : prepared.page(p).items) {
            if (item.kind != PlacedItem::Text || item.text() != text)
                continue;
            double bandTop = margins.top();
            if (item.band == BandKind::Detail)
                bandTop = margins.top() + window->bandHeader.height + 14 * item.row;
            else if (item.band == BandKind::Footer)
                bandTop = window->RLReport.pageSize.height() - margins.bottom() - window->bandFooter.height;
            else if (item.band == BandKind::Summary)
                bandTop = item.rect.top() - 8; // checked by its own labels
            return Found{&item, p, QPointF(item.rect.left() - margins.left(), item.rect.top() - bandTop)};
        }
    }
    return {};
}

QStringList TestReportLists::detailColumn(const TrRepo *window, double left) const
{
    QStringList found;
    for (const Report::Page &page : window->prepared().pages)
        for (const PlacedItem &item : page.items)
            if (item.band == BandKind::Detail
                && qFuzzyCompare(item.rect.left() - window->RLReport.margins.left() + 1, left + 1))
                found << item.text();
    return found;
}

QStringList TestReportLists::texts(const TrRepo *window, BandKind band) const
{
    QStringList found;
    for (const Report::Page &page : window->prepared().pages)
        for (const PlacedItem &item : page.items)
            if (item.kind == PlacedItem::Text && item.band == band)
                found << item.text();
    return found;
}

#define AT(window, text, x, y)                                                                                         \
    do {                                                                                                               \
        const Found f_ = find(window, text);                                                                           \
        QVERIFY2(f_.item, qPrintable(QStringLiteral("missing: ") + (text)));                                           \
        QCOMPARE(f_.inBand, QPointF(x, y));                                                                            \
    } while (false)

void TestReportLists::deviceList()
{
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POPIS, POCATEKP) VALUES ('Auto', 'A0', 'Škoda', '2019-03-04')");
    m_data->setZarFilter("Traktor"); // the list ignores the main window's filter
    print("acPrintZ");
    TrRepo *w = lastWindow();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Seznam zařízení"));
    QCOMPARE(windowKeyOf(w), windowKey(0, 0));
    QCOMPARE(w->bandHeader.height, 64.0);
    AT(w, "Seznam zařízení", 8, 8);
    QCOMPARE(find(w, "Seznam zařízení").item->font.pointSizeF(), 12.0);
    QVERIFY(find(w, "Seznam zařízení").item->font.bold());
    AT(w, "Název", 20, 50);
    AT(w, "Označení", 193, 50);
    AT(w, "Popis", 333, 50);
    AT(w, "Počátek provozu", 614, 50);
    // Ordered by name, designation and order number.
    QCOMPARE(detailColumn(w, 20), QStringList({"Auto", "Auto", "Traktor"}));
    QCOMPARE(detailColumn(w, 193), QStringList({"A0", "B2", "A1"}));
    QCOMPARE(detailColumn(w, 333), QStringList({"Škoda", "", "Zetor 7211"}));
    QCOMPARE(detailColumn(w, 614), QStringList({"04.03.2019", "", "01.05.2020"}));
    QCOMPARE(detailColumn(w, 0), QStringList({"1", "1", "1"}));
    AT(w, "Zetor 7211", 333, 2);
    QCOMPARE(find(w, "Zetor 7211").item->rect.width(), 274.0);
    QCOMPARE(find(w, "01.05.2020").item->rect.width(), 88.0);
    // No footer label: the page number only.
    QCOMPARE(texts(w, BandKind::Footer), QStringList{"1"});
}

void TestReportLists::deviceDetail()
{
    print("acPrintDet");
    TrRepo *w = lastWindow();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Detail zařízení A1"));
    QCOMPARE(windowKeyOf(w), windowKey(0, 1));
    AT(w, "Traktor A1 (1)", 4, 8);
    QCOMPARE(find(w, "Traktor A1 (1)").item->font.pointSizeF(), 11.0);
    AT(w, "Počátek provozu: 01.05.2020; počáteční stav [km]: 1000", 8, 30);
    AT(w, "Zetor 7211", 8, 48);
    const Found memo = find(w, "Servis u dealera.\nTelefon 123");
    QVERIFY(memo.item);
    QCOMPARE(memo.inBand, QPointF(8, 68));
    QCOMPARE(memo.item->font.family(), QStringLiteral("Lucida Console"));
    QCOMPARE(memo.item->color, QColor(128, 128, 128));
    // Two lines: the box is three lines high; the header ends 88 below it.
    QCOMPARE(memo.item->rect.height(), 3 * memo.item->lineHeight);
    QCOMPARE(w->bandHeader.height, memo.item->rect.height() + 88);
    QCOMPARE(memo.item->rect.right(), w->RLReport.margins.left() + w->RLReport.bandWidth() - 8);
    // The footer label: the caption in italics.
    AT(w, "Detail zařízení A1", 4, 4);
    QVERIFY(find(w, "Detail zařízení A1").item->font.italic());
    QCOMPARE(w->prepared().pageCount(), 1);

    // Another device's detail while one is open: the open one comes forward.
    selectDevice("B2");
    print("acPrintDet");
    QCOMPARE(openWindows.size(), 1);
    QCOMPARE(lastWindow()->windowTitle(), QStringLiteral("Detail zařízení A1"));
}

void TestReportLists::prescribedWork()
{
    print("acPrintU");
    TrRepo *w = lastWindow();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Seznam předepsaných prací A1"));
    QCOMPARE(windowKeyOf(w) >> 16, 1);
    const double top = w->bandHeader.height - 14;
    AT(w, "Předepsané práce / úkony", 4, top);
    AT(w, "Hodnota", 330, top);
    AT(w, "Počátek", 542, top);
    AT(w, "Vyprší dne", 622, top);
    QVERIFY(find(w, "Vyprší dne").item->font.bold());
    // In work-name number order; the deadline work's value of 0 is blank.
    QCOMPARE(detailColumn(w, 4), QStringList({"Výměna oleje", "Kontrola brzd", "STK"}));
    QCOMPARE(detailColumn(w, 300), QStringList({"250,5", "15 000", ""}));
    // The unit a blank after the amount, where its column starts.
    QCOMPARE(detailColumn(w, 364), QStringList({" hod", " km", ""}));
    QCOMPARE(detailColumn(w, 260), QStringList({"Jednorázově", "Periodicky", "Termín"}));
    QCOMPARE(detailColumn(w, 542), QStringList({"", "", "10.01.2024"}));
    QCOMPARE(detailColumn(w, 622), QStringList({"", "", "10.01.2026"}));
    QCOMPARE(find(w, "15 000").item->alignment, Qt::AlignRight);
    AT(w, "Seznam předepsaných prací A1", 4, 4);
    QVERIFY(find(w, "Seznam předepsaných prací A1").item->font.italic());
}

void TestReportLists::performedMaintenance_data()
{
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("dates");
    QTest::newRow("whole list, newest first")
        << true << QDate() << QDate() << QStringList{"20.02.2024", "05.01.2024", "01.12.2023"};
    QTest::newRow("January 2024, both ends included")
        << false << QDate(2024, 1, 5) << QDate(2024, 1, 31) << QStringList{"05.01.2024"};
    QTest::newRow("start after end: empty") << false << QDate(2024, 3, 1) << QDate(2024, 1, 1) << QStringList{};
}

void TestReportLists::performedMaintenance()
{
    QFETCH(bool, whole);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, dates);
    print("acPrintUdr", [&](TfDatF *d) {
        QCOMPARE(d->iniSection, QStringLiteral("repoproved"));
        d->checkAll->setChecked(whole);
        if (!whole) {
            d->dOd->setDate(from);
            d->dDo->setDate(to);
        }
        d->BitBtn1->click();
    });
    TrRepo *w = lastWindow();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Seznam provedené údržby A1"));
    QCOMPARE(windowKeyOf(w) >> 16, 2);
    QCOMPARE(m_errors, QStringList());
    const double top = w->bandHeader.height - 14;
    AT(w, "Název", 4, top);
    AT(w, "Provedeno", 262, top);
    AT(w, "Poznámka", 338, top);
    QCOMPARE(detailColumn(w, 262), dates);
    if (whole) {
        QCOMPARE(detailColumn(w, 4), QStringList({"Výměna oleje", "Kontrola brzd", "STK"}));
        // A note of three lines prints on one, joined by "; ".
        QCOMPARE(detailColumn(w, 338), QStringList({"olej 15W40", "jedna; dva; tři", ""}));
    }
    // With no rows the header and the footer are still there.
    QVERIFY(find(w, "Seznam provedené údržby A1").item);
    QVERIFY(find(w, "Traktor A1 (1)").item);
}

void TestReportLists::operationRecordsAndSums_data()
{
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<QString>("km");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("range"); // beside the footer's title
    QTest::newRow("whole list") << true << QDate() << QDate()
                                << QStringList{"10.01.2024", "10.02.2024", "10.03.2024", "20.03.2024"} << "1 334,5 km"
                                << "12,3 hod"
                                << "";
    QTest::newRow("only km records in range: no hour sum")
        << false << QDate(2024, 1, 1) << QDate(2024, 2, 10) << QStringList{"10.01.2024", "10.02.2024"} << "1 334,5 km"
        << ""
        << "Období: 01.01.2024 - 10.02.2024";
    QTest::newRow("days are listed, not summed")
        << false << QDate(2024, 3, 15) << QDate(2024, 3, 31) << QStringList{"20.03.2024"} << ""
        << ""
        << "Období: 15.03.2024 - 31.03.2024";
}

void TestReportLists::operationRecordsAndSums()
{
    QFETCH(bool, whole);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, dates);
    print("acPrintP", [&](TfDatF *d) {
        QCOMPARE(d->iniSection, QStringLiteral("repoprovoz"));
        d->checkAll->setChecked(whole);
        if (!whole) {
            d->dOd->setDate(from);
            d->dDo->setDate(to);
        }
        d->BitBtn1->click();
    });
    TrRepo *w = lastWindow();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Seznam provozních záznamů A1"));
    QCOMPARE(windowKeyOf(w) >> 16, 3);
    const double top = w->bandHeader.height - 14;
    AT(w, "Datum", 4, top);
    AT(w, "Hodnota", 150, top);
    AT(w, "Stav [km]", 238, top);
    AT(w, "Popis", 300, top);
    QCOMPARE(detailColumn(w, 4), dates);
    if (whole) {
        QCOMPARE(detailColumn(w, 96), QStringList({"1 234,5", "100,0", "12,3", "5,0"}));
        QCOMPARE(detailColumn(w, 178), QStringList({"km", "km", "hod", "dnů"}));
        QCOMPARE(detailColumn(w, 208), QStringList({"2 234", "2 334", "12", "5"}));
        QCOMPARE(detailColumn(w, 300), QStringList({"cesta", "", "sekání", "dny"}));
    }
    // The summary after the last row: the label and the sums of the same range.
    const QStringList summary = texts(w, BandKind::Summary);
    QCOMPARE(summary.value(0), QStringLiteral("c e l k e m"));
    QTEST(summary.value(1), "km");
    QTEST(summary.value(2), "hours");
    const PlacedItem *label = find(w, "c e l k e m").item;
    QCOMPARE(label->rect.left() - w->RLReport.margins.left(), 8.0);
    // The footer label: regular and grey.
    const PlacedItem *footer = find(w, "Seznam provozních záznamů A1").item;
    QVERIFY(!footer->font.italic());
    QCOMPARE(footer->color, QColor(128, 128, 128));
    // The range asked for, on the footer's line after its title, in its
    // font, short of the page number; nothing for the whole list.
    QFETCH(QString, range);
    QStringList expected{"1", "Seznam provozních záznamů A1"};
    if (!range.isEmpty()) {
        expected << range;
        const PlacedItem *shown = find(w, range).item;
        QVERIFY2(shown, qPrintable(texts(w, BandKind::Footer).join(" | ")));
        QCOMPARE(shown->rect.top(), footer->rect.top());
        QVERIFY(shown->rect.left() > footer->rect.right());
        QVERIFY(shown->rect.right() < find(w, "1").item->rect.left());
        QCOMPARE(shown->font, footer->font);
        QCOMPARE(shown->color, footer->color);
    }
    QCOMPARE(texts(w, BandKind::Footer), expected);
}

// Where the lists' order is not plain: rows without the value they are
// ordered by (first in ascending order, last in descending), and names by
// their bytes, capitals before small letters.
void TestReportLists::listsOrderAsTheFileDoes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<double>("left");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("devices: nameless first, capitals before small letters")
        << "acPrintZ"
        << "INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('auto', 'C3'), (NULL, 'N1')" << 193.0
        << QStringList{"N1", "B2", "A1", "C3"};
    QTest::newRow("performed maintenance: undated last")
        << "acPrintUdr"
        << "INSERT INTO PROVED (ZARID, UKONID, PROVEDENO, POZNAMKA) VALUES (1, 1, NULL, 'bez data')" << 338.0
        << QStringList{"olej 15W40", "jedna; dva; tři", "", "bez data"};
    QTest::newRow("operation records: undated first")
        << "acPrintP"
        << "INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, POPIS) VALUES (1, NULL, 1, 1, 'bez data')" << 300.0
        << QStringList{"bez data", "cesta", "", "sekání", "dny"};
}

void TestReportLists::listsOrderAsTheFileDoes()
{
    QFETCH(QString, command);
    QFETCH(QString, insert);
    QFETCH(double, left);
    exec(insert);
    print(
        command, command == QLatin1String("acPrintZ") ? std::function<void(TfDatF *)>() : [](TfDatF *d) {
            d->checkAll->setChecked(true);
            d->BitBtn1->click();
        });
    TrRepo *w = lastWindow();
    QVERIFY(w);
    QCOMPARE(m_errors, QStringList());
    QTEST(detailColumn(w, left), "rows");
}

// A device's list must not walk an index through every device's rows to
// get its order, nor read a whole table to find its rows (the cost would
// follow the fleet, not the list); it gives the rows of its view, every
// column, and rows of the same date or name still come by record number.
void TestReportLists::listsReadOnlyTheirDevicesRows_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("column");
    QTest::addColumn<double>("left");
    QTest::addColumn<QStringList>("rows");
    // The list's rows as its view gives them (in the list's order, ties by record number).
    QTest::addColumn<QString>("viewSql");
    QTest::newRow("prescribed work") << "acPrintU"
                                     << "HODNOTA" << 300.0 << QStringList{"250,5", "15 000", "", "7", "8"}
                                     << "SELECT DRUH,NAZEV,HODN,JEDN,NASLED2,NASLED,PROV FROM WUKONY WHERE ZARID=1 "
                                        "ORDER BY +UKONN";
    QTest::newRow("performed maintenance")
        << "acPrintUdr"
        << "POZNAMKA" << 338.0 << QStringList{"olej 15W40", "jedna; dva; tři", "první", "druhá", ""}
        << "SELECT NAZEV,PROVEDENO,POZNAMKA FROM WPROVED WHERE ZARID=1 "
           "ORDER BY +PROVEDENO DESC";
    QTest::newRow("operation records") << "acPrintP"
                                       << "POPIS" << 300.0
                                       << QStringList{"cesta", "", "sekání", "dny", "první", "druhý", "jiná"}
                                       << "SELECT DATUM,POPIS,HODNOTA,JEDN,PRIZNAK FROM WPROVOZ WHERE ZARID=1 "
                                          "ORDER BY +DATUM";
    QTest::newRow("operation records of a period")
        << "acPrintP"
        << "POPIS" << 300.0 << QStringList{"sekání", "dny", "první", "druhý", "jiná"}
        << "SELECT DATUM,POPIS,HODNOTA,JEDN,PRIZNAK FROM WPROVOZ WHERE ZARID=1 "
           "AND +DATUM>='2024-03-01' AND +DATUM<='2024-04-01' ORDER BY +DATUM";
    // The device's rows in more runs of record numbers than a few ranges name.
    QTest::newRow("performed maintenance scattered among another device's")
        << "acPrintUdr"
        << "POZNAMKA" << 338.0
        << (QStringList(10, "x") + QStringList{"olej 15W40", "jedna; dva; tři", "první", "druhá", ""})
        << "SELECT NAZEV,PROVEDENO,POZNAMKA FROM WPROVED WHERE ZARID=1 ORDER BY +PROVEDENO DESC";
    QTest::newRow("performed maintenance of a period")
        << "acPrintUdr"
        << "POZNAMKA" << 338.0 << QStringList{"jedna; dva; tři", "první", "druhá"}
        << "SELECT NAZEV,PROVEDENO,POZNAMKA FROM WPROVED WHERE ZARID=1 "
           "AND +PROVEDENO>='2024-01-01' AND +PROVEDENO<='2024-01-31' ORDER BY +PROVEDENO DESC";
}

void TestReportLists::listsReadOnlyTheirDevicesRows()
{
    QFETCH(QString, command);
    QFETCH(double, left);
    QFETCH(QString, viewSql);
    // Ties, entered with record numbers out of order; and rows of another
    // device. A periodic work in days that counts running states, a
    // performance whose work is gone (the view leaves it out), and a record
    // in a unit outside the codes.
    exec("INSERT INTO UKONY (RECID, ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, PROVOZ) VALUES "
         "(20, 1, 1, 3, 1, 8, 'N'), (10, 1, 1, 3, 3, 7, 'Y'), (30, 2, 1, 1, 1, 9, 'Y')");
    exec("INSERT INTO PROVED (RECID, ZARID, UKONID, PROVEDENO, POZNAMKA) VALUES "
         "(20, 1, 1, '2024-01-05', 'druhá'), (10, 1, 1, '2024-01-05', 'první'), (30, 2, 30, '2024-01-05', 'B'), "
         "(40, 1, 99, '2024-01-06', 'bez práce')");
    exec(
        "INSERT INTO PROVOZ (RECID, ZARID, DATUM, JEDNOTKA, HODNOTA, POPIS) VALUES "
        "(20, 1, '2024-04-01', 1, 1, 'druhý'), (10, 1, '2024-04-01', 1, 1, 'první'), (30, 2, '2024-04-01', 1, 1, 'B'), "
        "(40, 1, '2024-04-01', 7, 2, 'jiná')");
    if (QString(QTest::currentDataTag()).contains(QLatin1String("scattered")))
        for (int i = 0; i < 10; ++i)
            exec(QStringLiteral("INSERT INTO PROVED (RECID, ZARID, UKONID, PROVEDENO, POZNAMKA) VALUES "
                                "(%1, 1, 2, '2024-05-01', 'x'), (%2, 2, 30, '2024-05-01', 'y')")
                     .arg(101 + 2 * i)
                     .arg(102 + 2 * i));
    const bool period = QString(QTest::currentDataTag()).endsWith(QLatin1String("of a period"));
    // The prescribed work asks no date range.
    print(
        command, command == QLatin1String("acPrintU") ? std::function<void(TfDatF *)>() : [period](TfDatF *d) {
            d->checkAll->setChecked(!period);
            d->dOd->setDate(QDate(2024, 1, 1));
            d->dDo->setDate(QDate(2024, 4, 1));
            if (d->iniSection == QLatin1String("repoprovoz"))
                d->dOd->setDate(QDate(2024, 3, 1));
            else
                d->dDo->setDate(QDate(2024, 1, 31));
            d->BitBtn1->click();
        });
    TrRepo *w = lastWindow();
    QVERIFY(w);
    QTEST(detailColumn(w, left), "rows");

    // Every column of every row as the view gives it.
    auto read = [this](const QString &sql) {
        QSqlQuery q(m_data->db);
        if (!q.exec(sql))
            return QStringList{q.lastError().text()};
        QStringList rows;
        while (q.next()) {
            QStringList values;
            for (int c = 0; c < q.record().count(); ++c)
                values << q.record().fieldName(c) + QLatin1Char('=')
                              + (q.isNull(c) ? QStringLiteral("NULL") : q.value(c).toString());
            rows << values.join(QLatin1Char(' '));
        }
        return rows;
    };
    if (isServerConnection(m_data->db)) {
        // A server reads the view's rows of the same key in no particular
        // order, and its plan is its own: the same rows, every column.
        QStringList list = read(w->query.sql());
        QStringList view = read(viewSql.remove(QLatin1Char('+')));
        list.sort();
        view.sort();
        QCOMPARE(list, view);
        return;
    }
    QCOMPARE(read(w->query.sql()), read(viewSql));

    QSqlQuery plan(m_data->db);
    QVERIFY(plan.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + w->query.sql()));
    QStringList steps;
    while (plan.next())
        steps << plan.value(3).toString();
    static const QRegularExpression wholeTable(QStringLiteral("\\bSCAN (TABLE )?(UKONY|PROVED|PROVOZ)\\b"));
    for (const QString &step : std::as_const(steps))
        QVERIFY2(!step.contains(QLatin1String("USING INDEX")) && !step.contains(QLatin1String("USING COVERING INDEX"))
                     && !wholeTable.match(step).hasMatch(),
                 qPrintable(steps.join(QLatin1String(" / "))));
}

void TestReportLists::cancelledRangeOpensNothing()
{
    const int menuEntries = int(m_main->mmTisky->actions().size());
    print("acPrintP", [](TfDatF *d) { d->BitBtn2->click(); });
    print("acPrintUdr", [](TfDatF *d) { d->BitBtn2->click(); });
    QVERIFY(openWindows.isEmpty());
    QCOMPARE(m_main->mmTisky->actions().size(), menuEntries);
    print("acPrintZ");
    QCOMPARE(openWindows.size(), 1);
    QCOMPARE(m_main->mmTisky->actions().size(), menuEntries + 1);
}

void TestReportLists::commandsBringOpenListsForward()
{
    print("acPrintZ");
    TrRepo *devices = lastWindow();
    devices->showMinimized();
    print("acPrintZ");
    QCOMPARE(openWindows.size(), 1);
    QVERIFY(!devices->isMinimized());

    print("acPrintU");
    QCOMPARE(openWindows.size(), 2);
    print("acPrintU");
    QCOMPARE(openWindows.size(), 2);

    // The operation-record list asks no range while its window is open.
    print("acPrintP", [](TfDatF *d) { d->BitBtn1->click(); });
    QCOMPARE(openWindows.size(), 3);
    bool asked = false;
    QTimer closer; // closes the dialog should one come
    closer.setSingleShot(true);
    connect(&closer, &QTimer::timeout, [&asked] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            asked = true;
            modal->close();
        }
    });
    closer.start(200);
    m_main->action("acPrintP")->trigger();
    closer.stop();
    QVERIFY(!asked);
    QCOMPARE(openWindows.size(), 3);
    QCOMPARE(m_main->mmTisky->actions().size(), 3);
    // The detail command is hidden from the user.
    QVERIFY(!m_main->action("acPrintDet")->isVisible());
}

void TestReportLists::longTextsStayInTheirBoxes()
{
    const QString longName = QString::fromUtf8("Příliš žluťoučký kůň úpěl ďábelské ódy \xF0\x9F\x9A\x9C");
    QStringList details;
    for (int i = 1; i <= 40; ++i)
        details << QStringLiteral("řádek %1 ").arg(i) + QString(150, QLatin1Char('x'))
                       + QString::fromUtf8(" \xF0\x9F\x98\x80");
    QSqlQuery q(m_data->db);
    QVERIFY(q.prepare("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POPIS, TXT) VALUES (?, ?, ?, ?)"));
    q.addBindValue(longName);
    q.addBindValue("X\r\nY");
    q.addBindValue("popis\r\nna dva řádky");
    q.addBindValue(details.join("\r\n"));
    QVERIFY(q.exec());
    m_data->tZarizeni->refresh();
    selectDevice("X\r\nY");
    print("acPrintZ");
    TrRepo *list = lastWindow();
    for (const Report::Page &page : list->prepared().pages) {
        for (const PlacedItem &item : page.items) {
            if (item.band != BandKind::Detail)
                continue;
            QCOMPARE(item.lines.size(), 1);
            QVERIFY(item.rect.right() <= list->RLReport.margins.left() + list->RLReport.bandWidth() + 1e-9);
        }
    }
    const Found name = find(list, longName);
    QVERIFY(name.item);
    QCOMPARE(name.item->rect.width(), 166.0); // cut at its column, not drawn over the next
    QVERIFY(find(list, "X Y").item); // a line break prints as a blank

    // The details box: its lines wrapped to its width, the box no higher
    // than the page less 230 in the detail ...
    print("acPrintDet");
    TrRepo *detail = lastWindow();
    const Report::FontMeasurer measurer;
    const PlacedItem *box = nullptr;
    for (const PlacedItem &item : detail->prepared().pages[0].items)
        if (item.band == BandKind::Header && item.lines.size() > 1)
            box = &item;
    QVERIFY(box);
    QCOMPARE(box->rect.height(), 41 * box->lineHeight);
    QVERIFY(box->lines.size() * box->lineHeight <= box->rect.height() + 1e-9);
    for (const QString &line : box->lines)
        QVERIFY(measurer.width(box->font, line) <= box->rect.width() + 1e-9);
    QCOMPARE(detail->prepared().pageCount(), 1);

    // ... and an eighth of the page in the lists, with the headings below it.
    print("acPrintU");
    TrRepo *works = lastWindow();
    QCOMPARE(works->bandHeader.height, 140.0 + 88);
    AT(works, "Předepsané práce / úkony", 4, 140.0 + 88 - 14);
}

void TestReportLists::deviceWithNoRows()
{
    selectDevice("B2");
    print("acPrintP", [](TfDatF *d) {
        d->checkAll->setChecked(true);
        d->BitBtn1->click();
    });
    TrRepo *w = lastWindow();
    QCOMPARE(m_errors, QStringList());
    QVERIFY(w);
    QCOMPARE(w->prepared().rowCount, 0);
    QCOMPARE(w->prepared().pageCount(), 1);
    QVERIFY(texts(w, BandKind::Detail).isEmpty());
    // The summary box with its label and empty sums, right below the header.
    QCOMPARE(texts(w, BandKind::Summary), QStringList({"c e l k e m", "", ""}));
    QCOMPARE(find(w, "c e l k e m").item->rect.top(), w->RLReport.margins.top() + w->bandHeader.height + 8);
    QVERIFY(find(w, "Auto B2 (1)").item);
    // An empty details text gives a box one line high; the headings follow it.
    QVERIFY(find(w, "Datum").item);
    const double line = Report::FontMeasurer().lineHeight(Report::namedFont("Lucida Console", 8));
    QCOMPARE(w->bandHeader.height, line + 88);
    QCOMPARE(texts(w, BandKind::Footer), QStringList({"1", "Seznam provozních záznamů B2"}));
}

void TestReportLists::databaseErrorLeavesNoWindow()
{
    // The prescribed-work list names its works through the catalogue.
    // The server drops the views that read the table with it (the file
    // keeps them, broken); there the list reads the catalogue itself.
    const bool server = m_store->onServer();
    exec(server ? "DROP TABLE NAZVYUK CASCADE" : "DROP TABLE NAZVYUK");
    const int menuEntries = int(m_main->mmTisky->actions().size());
    print("acPrintU");
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(server ? "relation \"nazvyuk\" does not exist" : "NAZVYUK"),
             qPrintable(m_errors.first()));
    QVERIFY(openWindows.isEmpty());
    QCOMPARE(m_main->mmTisky->actions().size(), menuEntries);
    // The error did not leave the shared connection or the other lists broken.
    print("acPrintZ");
    QCOMPARE(openWindows.size(), 1);
}

void TestReportLists::deviceListPrintedToPdf()
{
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext is missing: install poppler-utils (tools/setup.sh does)");
    print("acPrintZ");
    TrRepo *w = lastWindow();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = m_home->filePath("zarizeni.pdf");
    printer.setOutputFileName(pdf);
    printOn(printer, w->prepared());
    QProcess process;
    process.start(pdftotext, {"-layout", pdf, "-"});
    QVERIFY(process.waitForFinished(30000));
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY(text.contains("Seznam zařízení"));
    QVERIFY(text.contains(QRegularExpression("Název\\s+Označení\\s+Popis\\s+Počátek provozu")));
    QVERIFY(text.contains(QRegularExpression("1\\s+Traktor\\s+A1\\s+Zetor 7211\\s+01\\.05\\.2020")));
    QVERIFY(text.contains(Report::czechLongDate(Formats::today())));
}

QString TestReportLists::pdfText(const TrRepo *window)
{
    const QString pdf = m_home->filePath("list.pdf");
    QFile::remove(pdf);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printOn(printer, window->prepared());
    QProcess process;
    process.start(QStandardPaths::findExecutable("pdftotext"), {"-layout", pdf, "-"});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

void TestReportLists::notesPrintOnOneLine_data()
{
    QTest::addColumn<QString>("note");
    QTest::newRow("CR LF (imported)") << "jedna\r\ndva\r\ntři";
    QTest::newRow("LF (typed in the editor)") << "jedna\ndva\ntři";
    QTest::newRow("CR alone") << "jedna\rdva\rtři";
    QTest::newRow("mixed") << "jedna\ndva\r\ntři";
}

void TestReportLists::notesPrintOnOneLine()
{
    QFETCH(QString, note);
    QSqlQuery q(m_data->db);
    QVERIFY(q.prepare("UPDATE PROVED SET POZNAMKA=? WHERE RECID=1"));
    q.addBindValue(note);
    QVERIFY(q.exec());
    print("acPrintUdr", [](TfDatF *d) {
        d->checkAll->setChecked(true);
        d->BitBtn1->click();
    });
    TrRepo *w = lastWindow();
    QVERIFY(w);
    QVERIFY(detailColumn(w, 338).contains("jedna; dva; tři"));
    QVERIFY2(pdfText(w).contains(QRegularExpression("Kontrola brzd\\s+05\\.01\\.2024\\s+jedna; dva; tři\\n")),
             qPrintable(pdfText(w)));
}

void TestReportLists::oneWindowPerListAndDevice_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("caption");
    QTest::newRow("prescribed work") << "acPrintU"
                                     << "Seznam předepsaných prací ";
    QTest::newRow("performed maintenance") << "acPrintUdr"
                                           << "Seznam provedené údržby ";
    QTest::newRow("operation records") << "acPrintP"
                                       << "Seznam provozních záznamů ";
}

void TestReportLists::oneWindowPerListAndDevice()
{
    QFETCH(QString, command);
    QFETCH(QString, caption);
    // C3, like B2, has no records at all.
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Vozík', 'C3')");
    m_data->tZarizeni->refresh();
    // The range is asked only for a window that is not open yet (an
    // answer left waiting would take the next test's question).
    const bool ranged = command != "acPrintU";
    std::function<void(TfDatF *)> wholeList;
    if (ranged)
        wholeList = [](TfDatF *d) {
            d->checkAll->setChecked(true);
            d->BitBtn1->click();
        };
    // Prints where the list's window is open: no question may come.
    auto printOpen = [&] {
        bool asked = false;
        QTimer closer;
        closer.setSingleShot(true);
        connect(&closer, &QTimer::timeout, [&asked] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                asked = true;
                modal->close();
            }
        });
        closer.start(200);
        print(command);
        closer.stop();
        QVERIFY(!asked);
    };
    auto captions = [] {
        QStringList found;
        for (const QWidget *window : openWindows)
            found << window->windowTitle();
        return found;
    };
    selectDevice("A1");
    print(command, wholeList);
    QCOMPARE(captions(), QStringList{caption + "A1"});
    // Other rows of the same device: the same window comes forward.
    const qint64 work = m_data->tUkony->recid(), record = m_data->tProvoz->recid();
    m_data->tUkony->next();
    m_data->tProvoz->next();
    QVERIFY(m_data->tUkony->recid() != work && m_data->tProvoz->recid() != record);
    printOpen();
    QCOMPARE(captions(), QStringList{caption + "A1"});
    // Other devices, with no records of their own: windows of their own.
    selectDevice("B2");
    if (command == "acPrintUdr") // offered for a prescribed work only
        exec(
            "INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (2, 1, 1, 1, 100), (3, 1, 1, 1, 100)");
    m_data->tUkony->refresh();
    print(command, wholeList);
    selectDevice("C3");
    m_data->tUkony->refresh();
    print(command, wholeList);
    QCOMPARE(captions(), QStringList({caption + "A1", caption + "B2", caption + "C3"}));
    // Back on A1: its window comes forward.
    openWindows.first()->showMinimized();
    selectDevice("A1");
    printOpen();
    QCOMPARE(captions(), QStringList({caption + "A1", caption + "B2", caption + "C3"}));
    QVERIFY(!openWindows.first()->isMinimized());
}

void TestReportLists::listsPrintedToPdfSayWhatWasChosen()
{
    QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "pdftotext is missing: install poppler-utils");
    // The unit a blank after the amount, in its column.
    print("acPrintU");
    QString text = pdfText(lastWindow());
    QVERIFY2(text.contains(QRegularExpression("Kontrola brzd\\s+Periodicky\\s+15 000 km\\n")), qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression("Výměna oleje\\s+Jednorázově\\s+250,5 hod\\n")), qPrintable(text));
    QCOMPARE(find(lastWindow(), " km").inBand, QPointF(364, 2));

    // A range: printed beside the footer's title on every page.
    print("acPrintUdr", [](TfDatF *d) {
        d->checkAll->setChecked(false);
        d->dOd->setDate(QDate(2024, 1, 1));
        d->dDo->setDate(QDate(2024, 12, 31));
        d->BitBtn1->click();
    });
    text = pdfText(lastWindow());
    QVERIFY2(text.contains(
                 QRegularExpression("Seznam provedené údržby A1\\s+Období: 01\\.01\\.2024 - 31\\.12\\.2024\\s+1\\n")),
             qPrintable(text));

    // No records in the range: the summary box still shows, with empty sums.
    print("acPrintP", [](TfDatF *d) {
        d->checkAll->setChecked(false);
        d->dOd->setDate(QDate(2025, 1, 1));
        d->dDo->setDate(QDate(2025, 1, 31));
        d->BitBtn1->click();
    });
    text = pdfText(lastWindow());
    QVERIFY2(text.contains(QRegularExpression("Stav \\[km\\]\\s+Popis\\s+c ?e ?l ?k ?e ?m\\s+Seznam provozních")),
             qPrintable(text));
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestReportLists test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lists.moc"
