// The main window as the user works in it: how the grids draw their cells,
// the keys and the typed filters, the grids' own functions, help topics and
// the about box.

#include "data/datamodule.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "grid/dbgrid.h"
#include "grid/griddialogs.h"
#include "guitest.h"
#include "mainwindow/mainwindow.h"
#include "platform/application.h"
#include "platform/contrast.h"
#include "platform/plaintext.h"
#include "scratchdir.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTextDocumentFragment>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

namespace {
// Types text as the keyboard would deliver it, Czech letters included.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}
} // namespace

class TestGrids : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bandingAndSelectionColours_data();
    void bandingAndSelectionColours();
    void fulfilledWorkIsGrey();
    void numbersTooWideShowHashes_data();
    void numbersTooWideShowHashes();
    void typedFilterAndItsLabel();
    void filterLabelTakes32Bytes_data();
    void filterLabelTakes32Bytes();
    void gridKeysRunTheirCommands_data();
    void gridKeysRunTheirCommands();
    void helpTopics_data();
    void helpTopics();
    void findDialogMovesToTheNextMatch();
    void sortFilterAndQuickFilter();
    void columnsDialogAndCellCopy();
    void aboutBox();
    void aboutBoxShowsItsWholeText();
    void datesAndNumbersAreCzechUnderAnyLocale();
    void doubleClickAnywhereRunsTheEditHandler_data();
    void doubleClickAnywhereRunsTheEditHandler();
    void hiddenRowsAreNeverActedOn();
    void commandHintsLeaveTheDatabasePath();
    void f1InADialogStopsAtItsWindow();
    void namesInHintsAreNeverMarkup();
    void quickFilterCoversNoRow();
    void leadingBlankStartsNoFilter_data();
    void leadingBlankStartsNoFilter();
    void shiftF10OpensThePopupMenu_data();
    void shiftF10OpensThePopupMenu();
    void tabSkipsTheToolbars();
    void everyControlHasAName();
    void darkPaletteKeepsTextReadable();

private:
    static double renderedContrast(QWidget *widget);
    void exec(const QString &sql);
    QColor pixelOf(TDBGrid *grid, int row, int column);
    int darkestChannel(TDBGrid *grid, int row, int column);

    std::unique_ptr<ScratchDir> m_home;
    std::unique_ptr<Tdm> m_data;
    std::unique_ptr<TsvcMainWnd> m_window;
    QList<int> m_help;
};

void TestGrids::initTestCase()
{
    installHelpKey(qApp);
    installPlainToolTips(qApp);
}

void TestGrids::init()
{
    m_home = std::make_unique<ScratchDir>();
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_help.clear();
    CoreUi::setHelp([this](int topic) {
        m_help << topic;
        return false;
    });
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    m_data->DataModuleCreate();
    exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Výměna oleje'), ('STK'), ('Kontrola brzd')");
    for (int i = 1; i <= 4; ++i)
        exec(QString("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKK) VALUES ('Traktor', 'Z%1', %2)")
                 .arg(i)
                 .arg(i * 1000));
    exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, AKTIVNI) VALUES (1, 1, 1, 1, 5000, 'Y')");
    exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, AKTIVNI) VALUES (1, 2, 2, 3, 30, 'N')");
    exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, AKTIVNI) VALUES (1, 1, 3, 2, 250, 'Y')");
    exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, POPIS) VALUES (1, '2026-01-10', 1, 120.5, 'Pole')");
    exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, POPIS) VALUES (1, '2026-02-10', 2, 8, 'Orba')");
    exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, POPIS) VALUES (1, '2026-03-10', 1, 300, 'Přejezd')");
    exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 1, '2026-01-05')");
    // The one-off work was performed: the evaluation finds it fulfilled (grey).
    exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 2, '2026-01-06')");
    for (TTable *t : {m_data->tNazvyUk, m_data->tZarizeni})
        t->refresh();
    m_data->tZarizeni->first();
    m_window = std::make_unique<TsvcMainWnd>();
    m_window->resize(1200, 800);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestGrids::cleanup()
{
    failUnseenModalWindows();
    m_window.reset();
    m_data.reset();
    dm = nullptr;
    CoreUi::setHelp(nullptr);
}

void TestGrids::exec(const QString &sql)
{
    QSqlQuery q(m_data->db);
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

QColor TestGrids::pixelOf(TDBGrid *grid, int row, int column)
{
    const QImage image = grid->viewport()->grab().toImage();
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    return image.pixelColor(cell.right() - 4, cell.top() + 2);
}

int TestGrids::darkestChannel(TDBGrid *grid, int row, int column)
{
    const QImage image = grid->viewport()->grab().toImage();
    const QRect cell = grid->visualRect(grid->model()->index(row, column)).adjusted(1, 1, -2, -2);
    int darkest = 255;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            darkest = qMin(darkest, qMin(c.red(), qMin(c.green(), c.blue())));
        }
    return darkest;
}

void TestGrids::bandingAndSelectionColours_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<int>("column");
    QTest::addColumn<QColor>("odd"); // 1st, 3rd, ... record
    QTest::addColumn<QColor>("even"); // 2nd, 4th, ... record

    QTest::newRow("devices") << "gridZarizeni" << 5 << QColor(255, 255, 255) << QColor(239, 239, 239);
    QTest::newRow("operation records") << "gridProvoz" << 2 << QColor(232, 255, 254) << QColor(219, 239, 238);
    QTest::newRow("prescribed work") << "gridUkony" << 1 << QColor(254, 255, 242) << QColor(238, 239, 228);
}

void TestGrids::bandingAndSelectionColours()
{
    QFETCH(QString, gridName);
    QFETCH(int, column);
    auto *grid = m_window->findChild<TDBGrid *>(gridName);
    QVERIFY(grid);
    QVERIFY(grid->model()->rowCount() >= 3);
    // The first row is current: drawn in the selection colour.
    QCOMPARE(pixelOf(grid, 0, column), QColor(216, 216, 216));
    QTEST(pixelOf(grid, 1, column), "even");
    QTEST(pixelOf(grid, 2, column), "odd");
    grid->table()->last();
    QTEST(pixelOf(grid, 0, column), "odd");
}

void TestGrids::fulfilledWorkIsGrey()
{
    TDBGrid *grid = m_window->gridUkony;
    // Sorted by catalogue number: the second row is the fulfilled one-off work.
    QCOMPARE(dm->tUkony->valueAt(1, dm->tUkony->fieldIndex("AKTIVNI")).toBool(), false);
    for (int column = 0; column < 3; ++column) {
        QVERIFY(darkestChannel(grid, 1, column) >= 110);
        QVERIFY(darkestChannel(grid, 2, column) < 60);
    }
    // Selecting it does not change the text colour.
    dm->tUkony->moveTo(1);
    QVERIFY(darkestChannel(grid, 1, 0) >= 110);
    QCOMPARE(pixelOf(grid, 1, 2), QColor(216, 216, 216));
}

// A number wider than its cell shows as "###" at the side it is aligned to,
// never as the part of it that the cell's edge leaves: "-123 456 789 012"
// cut at its front reads as a positive number, "12 345 678 901" cut at its
// end as a smaller one. The far edge of the cell stays free of ink.
void TestGrids::numbersTooWideShowHashes_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("update");
    QTest::addColumn<bool>("rightAligned");
    QTest::newRow("running state, right-aligned")
        << "gridProvoz" << 3 << "UPDATE PROVOZ SET PRIZNAK=-123456789012" << true;
    QTest::newRow("amount, right-aligned") << "gridProvoz" << 1 << "UPDATE PROVOZ SET HODNOTA=-123456789.5" << true;
    QTest::newRow("start state, from the left")
        << "gridZarizeni" << 4 << "UPDATE ZARIZENI SET POCATEKK=12345678901" << false;
}

void TestGrids::numbersTooWideShowHashes()
{
    QFETCH(QString, gridName);
    QFETCH(int, column);
    QFETCH(QString, update);
    QFETCH(bool, rightAligned);
    exec(update);
    for (TTable *t : {m_data->tZarizeni, m_data->tProvoz})
        t->refresh();
    auto *grid = m_window->findChild<TDBGrid *>(gridName);
    QVERIFY(grid);
    const int row = grid->model()->rowCount() - 1; // not the current row, without the focus frame
    QVERIFY(row > 0);
    const QString text = grid->cellText(row, column);
    const QFontMetrics metrics(grid->columnSpecs()[column].font.value_or(grid->font()));
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    QVERIFY2(metrics.horizontalAdvance(text) > cell.width(), qPrintable(text));
    const QImage image = grid->viewport()->grab().toImage();
    auto inked = [&](int fromX, int toX) {
        for (int y = cell.top() + 1; y < cell.bottom(); ++y)
            for (int x = fromX; x <= toX; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) < 128)
                    return true;
            }
        return false;
    };
    const int near = rightAligned ? cell.right() - 40 : cell.left() + 1;
    const int far = rightAligned ? cell.left() + 1 : cell.right() - 12;
    QVERIFY(inked(near, near + 39));
    QVERIFY(!inked(far, far + 10));
}

void TestGrids::typedFilterAndItsLabel()
{
    TDBGrid *grid = m_window->gridProvoz;
    grid->setFocus();
    QCOMPARE(grid->model()->rowCount(), 3);
    typeText(grid, "př");
    QCOMPARE(m_window->filtProvoz->text(), QString("př"));
    QCOMPARE(dm->provozFilter, QString("př"));
    QTRY_VERIFY(m_window->filtProvoz->isVisibleTo(m_window.get()));
    QCOMPARE(grid->model()->rowCount(), 1); // "Přejezd", matched ignoring case
    platformKeyClick(grid, Qt::Key_Backspace, QString(QChar(8)));
    QCOMPARE(m_window->filtProvoz->text(), QString());
    QTRY_VERIFY(!m_window->filtProvoz->isVisibleTo(m_window.get()));
    QCOMPARE(grid->model()->rowCount(), 3);

    typeText(grid, "km");
    QCOMPARE(grid->model()->rowCount(), 2);
    // Delete as X11 sends it, with U+007F: it clears, and never enters the filter.
    platformKeyClick(grid, Qt::Key_Delete, QString(QChar(0x7f)));
    QCOMPARE(dm->provozFilter, QString());
    QCOMPARE(m_window->filtProvoz->text(), QString());
    QCOMPARE(grid->model()->rowCount(), 3);
    platformKeyClick(grid, Qt::Key_Delete, QString(QChar(0x7f)));
    QCOMPARE(dm->provozFilter, QString());
    QCOMPARE(grid->model()->rowCount(), 3);
    // Other control characters (Escape, C1 controls) are not typed either.
    platformKeyClick(grid, Qt::Key_Escape, QString(QChar(0x1b)));
    typeText(grid, QString(QChar(0x85)));
    QCOMPARE(dm->provozFilter, QString());

    // Typed text is shown as it stands, never as markup.
    typeText(grid, "<b>");
    QCOMPARE(m_window->filtProvoz->text(), QString("<b>"));
    QVERIFY(m_window->filtProvoz->sizeHint().width()
            >= QFontMetrics(m_window->filtProvoz->font()).horizontalAdvance("<b>"));
    platformKeyClick(grid, Qt::Key_Backspace, QString(QChar(8)));

    // "Zrušení všech filtrů" clears every grid's filter and label.
    m_window->gridZarizeni->setFocus();
    typeText(m_window->gridZarizeni, "z1");
    QCOMPARE(m_window->gridZarizeni->model()->rowCount(), 1);
    m_window->action("acDelFilt")->trigger();
    QCOMPARE(dm->zarFilter, QString());
    QCOMPARE(m_window->filtZar->text(), QString());
    QCOMPARE(m_window->gridZarizeni->model()->rowCount(), 4);
}

void TestGrids::filterLabelTakes32Bytes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("plain letters") << QString("a").repeated(40) << QString("a").repeated(32);
    QTest::newRow("Czech letters") << QString("č").repeated(20) << QString("č").repeated(16);
}

void TestGrids::filterLabelTakes32Bytes()
{
    QFETCH(QString, typed);
    TDBGrid *grid = m_window->gridUkony;
    grid->setFocus();
    typeText(grid, typed);
    QTEST(m_window->filtUkon->text(), "kept");
    QTEST(dm->ukonyFilter, "kept");
}

void TestGrids::gridKeysRunTheirCommands_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("command"); // empty: none runs

    QTest::newRow("Enter edits a device") << "gridZarizeni" << int(Qt::Key_Return) << 0 << "acUpravitZ";
    QTest::newRow("Insert adds a record") << "gridProvoz" << int(Qt::Key_Insert) << 0 << "acProvozP";
    QTest::newRow("Ctrl+Delete deletes work")
        << "gridUkony" << int(Qt::Key_Delete) << int(Qt::ControlModifier) << "acSmazatU";
    QTest::newRow("Shift+Enter still edits")
        << "gridProvedeno" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "acProvedU";
    QTest::newRow("Ctrl+Shift+Delete does nothing")
        << "gridUkony" << int(Qt::Key_Delete) << int(Qt::ControlModifier | Qt::ShiftModifier) << "";
    QTest::newRow("Delete alone does not delete") << "gridZarizeni" << int(Qt::Key_Delete) << 0 << "";
}

void TestGrids::gridKeysRunTheirCommands()
{
    QFETCH(QString, gridName);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, command);
    auto *grid = m_window->findChild<TDBGrid *>(gridName);
    QList<QPair<QString, int>> triggered;
    for (QAction *a : m_window->ac)
        connect(a, &QAction::triggered, this, [&triggered, a] { triggered << qMakePair(a->objectName(), 1); });
    grid->setFocus();
    // A delete command asks first: "Ne" (Escape) keeps the data for the next rows.
    QTimer answerNo;
    connect(&answerNo, &QTimer::timeout, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            QTest::keyClick(modal, Qt::Key_Escape);
    });
    answerNo.start(5);
    QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QStringList names;
    for (const auto &t : triggered)
        names << t.first;
    QCOMPARE(names, command.isEmpty() ? QStringList() : QStringList{command});
}

void TestGrids::helpTopics_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("topic");
    QTest::newRow("device note box: the window's topic") << "eTxt" << 2;
    QTest::newRow("device grid") << "gridZarizeni" << 2;
    QTest::newRow("operation records") << "gridProvoz" << 3;
    QTest::newRow("prescribed work") << "gridUkony" << 4;
    QTest::newRow("performed maintenance") << "gridProvedeno" << 5;
}

void TestGrids::helpTopics()
{
    QFETCH(QString, focus);
    auto *widget = m_window->findChild<QWidget *>(focus);
    QVERIFY(widget);
    m_window->activateWindow();
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_F1);
    QCOMPARE(m_help.size(), 1);
    QTEST(m_help.first(), "topic");
    QTest::keyClick(widget, Qt::Key_F1, Qt::ShiftModifier); // only F1 alone asks for help
    QCOMPARE(m_help.size(), 1);
}

void TestGrids::findDialogMovesToTheNextMatch()
{
    TDBGrid *grid = m_window->gridProvoz;
    QCOMPARE(dm->tProvoz->value("POPIS").toString(), QString("Přejezd")); // newest first
    bool found = false;
    whenModalShown([&found](QWidget *w) {
        auto *find = qobject_cast<TGridFindDialog *>(w);
        find->eText->setText("ORBA");
        found = find->findNext();
        find->reject();
    });
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(found);
    QCOMPARE(dm->tProvoz->value("POPIS").toString(), QString("Orba"));
}

void TestGrids::sortFilterAndQuickFilter()
{
    TDBGrid *grid = m_window->gridProvoz;
    auto popisOfRow = [grid](int row) { return grid->cellText(row, 4); };
    QCOMPARE(popisOfRow(0), QString("Přejezd"));

    // Sort by the amount, ascending.
    whenModalShown([](QWidget *w) {
        auto *sort = qobject_cast<TGridSortDialog *>(w);
        sort->cbColumn->setCurrentIndex(sort->cbColumn->findData(1));
        sort->rbAscending->setChecked(true);
        sort->accept();
    });
    QTest::keyClick(grid, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(popisOfRow(0), QString("Orba"));
    QCOMPARE(popisOfRow(2), QString("Přejezd"));

    // Filter: amount above 100.
    whenModalShown([](QWidget *w) {
        auto *filter = qobject_cast<TGridFilterDialog *>(w);
        filter->cbColumn->setCurrentIndex(filter->cbColumn->findData(1));
        filter->cbOperator->setCurrentText(">");
        filter->eValue->setText("100");
        filter->accept();
    });
    QTest::keyClick(grid, Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(grid->model()->rowCount(), 2);
    grid->setConditions({});
    QCOMPARE(grid->model()->rowCount(), 3);

    // Quick filter under the titles.
    QTest::keyClick(grid, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(grid->quickFilterVisible());
    auto *popis = grid->findChild<QLineEdit *>("quickFilter4");
    QVERIFY(popis);
    QTest::keyClicks(popis, "ole");
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(popisOfRow(0), QString("Pole"));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(!grid->quickFilterVisible());
    QCOMPARE(grid->model()->rowCount(), 3);

    // Selection functions.
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 3);
    grid->invertSelection();
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 0);
    grid->invertSelection();
    grid->deselectAllRows();
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 0);
}

void TestGrids::columnsDialogAndCellCopy()
{
    TDBGrid *grid = m_window->gridZarizeni;
    whenModalShown([](QWidget *w) {
        auto *columns = qobject_cast<TGridColumnsDialog *>(w);
        columns->lbColumns->item(5)->setCheckState(Qt::Unchecked);
        columns->accept();
    });
    QTest::keyClick(grid, Qt::Key_W, Qt::ControlModifier);
    QVERIFY(grid->isColumnHidden(5));

    grid->setCurrentIndex(grid->model()->index(1, 4));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("2 000")); // the column's number format

    // Optimised widths stay within the columns' limits.
    grid->optimiseColumnWidths();
    QCOMPARE(grid->columnWidth(0), 24);
    QCOMPARE(grid->columnWidth(3), 80);
}

void TestGrids::aboutBox()
{
    QString text, caption, button;
    whenModalShown([&](QWidget *w) {
        auto *d = qobject_cast<TfDialogy *>(w);
        text = d->memo->toPlainText();
        caption = d->windowTitle();
        button = d->btnNCan->text();
        d->btnNCan->click();
    });
    m_window->mAbout->trigger();
    QCOMPARE(caption, QString("   O programu"));
    QCOMPARE(button, QString("Zavřít"));
    // The name and version first, as they always were...
    QVERIFY2(text.startsWith("Torvelka\n\nverze 1.0 beta.\n"), qPrintable(text));
    // ...the same version that --version and the Debian package name ("1.0~beta")...
    const QString version = QString(TORVELKA_VERSION).replace('~', ' ');
    QVERIFY2(text.contains("verze " + version + ".\n"), qPrintable(version));
    // ...then the copyright, the licence without warranty and where its text is.
    QVERIFY(text.contains("Copyright © 2026"));
    QVERIFY(text.contains("GPL-3.0-or-later"));
    QVERIFY(text.contains("bez jakékoli záruky"));
    QVERIFY(text.contains("https://www.gnu.org/licenses/gpl-3.0.html"));
}

void TestGrids::aboutBoxShowsItsWholeText()
{
    // The question dialog has no scroll bars: every line of the about box
    // must fit into its text box.
    int hiddenBelow = -1;
    whenModalShown([&](QWidget *w) {
        auto *d = qobject_cast<TfDialogy *>(w);
        hiddenBelow = d->memo->verticalScrollBar()->maximum();
        d->btnNCan->click();
    });
    m_window->mAbout->trigger();
    QCOMPARE(hiddenBelow, 0);
}

void TestGrids::datesAndNumbersAreCzechUnderAnyLocale()
{
    // An English machine locale must not give "2 Apr 2013" or "2 233.8".
    const QLocale machine;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    exec("UPDATE ZARIZENI SET POCATEKP = '2013-04-02', POCATEKK = 1234567 WHERE RECID = 1");
    exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) VALUES (1, '2026-04-01', 1, 2233.8, 2233)");
    dm->tZarizeni->refresh();
    QVERIFY(dm->tZarizeni->locate(1));
    TDBGrid *devices = m_window->gridZarizeni;
    const int row = devices->currentIndex().row();
    QCOMPARE(devices->cellText(row, 3), QString("02.04.2013"));
    QCOMPARE(devices->cellText(row, 4), QString("1 234 567"));
    TDBGrid *records = m_window->gridProvoz;
    QCOMPARE(records->cellText(0, 0), QString("01.04.2026"));
    QCOMPARE(records->cellText(0, 1), QString("2 233,8"));
    QCOMPARE(records->cellText(0, 3), QString("2 233"));
    // The grid's filter conditions read the forms the grid shows.
    records->setConditions({{1, QStringLiteral("="), QStringLiteral("2 233,8")}});
    QCOMPARE(records->model()->rowCount(), 1);
    records->setConditions({{0, QStringLiteral(">="), QStringLiteral("1.4.2026")}});
    QCOMPARE(records->model()->rowCount(), 1);
    records->setConditions({});
    QLocale::setDefault(machine);
}

void TestGrids::doubleClickAnywhereRunsTheEditHandler_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<bool>("belowTheRows");
    QTest::newRow("on a row") << 1 << false;
    QTest::newRow("below the last row") << 1 << true;
    QTest::newRow("empty grid") << 4 << true; // device 4 has no prescribed work
}

void TestGrids::doubleClickAnywhereRunsTheEditHandler()
{
    QFETCH(int, device);
    QFETCH(bool, belowTheRows);
    QVERIFY(dm->tZarizeni->locate(device));
    TDBGrid *grid = m_window->gridUkony;
    QSignalSpy edits(grid, &TDBGrid::gridDoubleClicked);
    const int rows = grid->model()->rowCount();
    const QPoint at = belowTheRows ? QPoint(30, grid->viewport()->height() - 4)
                                   : grid->visualRect(grid->model()->index(0, 1)).center();
    QVERIFY(!belowTheRows || grid->indexAt(at).row() < 0 || rows == 0);
    // The edit handler opens the prescribed-work editor (on a new row when
    // the grid is empty); Esc closes it.
    QString opened;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            opened = QString::fromLatin1(modal->metaObject()->className());
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    });
    answer.start(5);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(edits.count(), 1);
    QCOMPARE(opened, QStringLiteral("TfUkony"));
}

void TestGrids::hiddenRowsAreNeverActedOn()
{
    exec("UPDATE ZARIZENI SET TXT = 'Poznámka k Z1' WHERE RECID = 1");
    dm->tZarizeni->refresh();
    QVERIFY(dm->tZarizeni->locate(1));
    TDBGrid *grid = m_window->gridZarizeni;
    QCOMPARE(m_window->eTxt->toPlainText(), QString("Poznámka k Z1"));

    // A quick filter that hides the current device moves the table to a shown one.
    grid->setQuickFilterText(2, "Z3");
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(dm->tZarizeni->value("OZNACENI").toString(), QString("Z3"));
    QCOMPARE(m_window->eTxt->toPlainText(), QString());

    // One that hides every device leaves nothing to act on.
    QVERIFY(dm->tZarizeni->locate(1));
    grid->setQuickFilterText(2, "nikde");
    QCOMPARE(grid->model()->rowCount(), 0);
    QVERIFY(!m_window->action("acSmazatZ")->isEnabled());
    QVERIFY(!m_window->action("acPridatU")->isEnabled());
    QVERIFY(!m_window->action("acProvozP")->isEnabled());
    QVERIFY(m_window->action("acPridatZ")->isEnabled());
    QCOMPARE(m_window->eTxt->toPlainText(), QString());
    bool asked = false;
    answerModalIfShown(
        [&](QWidget *w) {
            asked = true;
            QTest::keyClick(w, Qt::Key_Escape);
        },
        300);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QTest::qWait(350);
    QVERIFY(!asked);
    QCOMPARE(m_data->tZarizeni->recordCount(), 4);

    // Shown again, the commands come back.
    grid->setQuickFilterText(2, "");
    QVERIFY(m_window->action("acSmazatZ")->isEnabled());
    QCOMPARE(m_window->eTxt->toPlainText(), QString("Poznámka k Z1"));
}

void TestGrids::commandHintsLeaveTheDatabasePath()
{
    const QString path = m_window->status->text();
    QVERIFY(path.startsWith("   Database: "));
    // What the window system sends while the mouse rests on a command.
    QStatusTipEvent hint(QStringLiteral("Přidat zařízení"));
    QApplication::sendEvent(m_window->toolLU, &hint);
    QCOMPARE(m_window->statusBar()->currentMessage(), QString());
    QVERIFY(m_window->status->isVisible());
    QCOMPARE(m_window->status->text(), path);
}

void TestGrids::f1InADialogStopsAtItsWindow()
{
    QDialog dialog(m_window.get());
    auto *edit = new QLineEdit(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F1);
    // The dialog has no topic of its own: 0 (the contents), not the main window's 2.
    QCOMPARE(m_help, QList<int>{0});
}

// A work named like markup: the hint of "Přidat záznam údržby" names it as it
// stands, and the main window shows no name as markup in its labels.
void TestGrids::namesInHintsAreNeverMarkup()
{
    exec("UPDATE NAZVYUK SET NAZEV = '<img src=/nikde.png>' || NAZEV");
    exec("UPDATE ZARIZENI SET NAZEV = '<b>Traktor</b>' WHERE RECID = 1");
    m_data->tNazvyUk->refresh();
    m_data->tZarizeni->refresh();
    m_data->tZarizeni->first();
    QVERIFY(m_window->toolAddUdrzba->toolTip().contains("<img src=/nikde.png>"));
    for (QToolButton *button : {m_window->toolAddUdrzba, m_window->toolAddUdrzba2}) {
        const QPoint at(2, 2);
        QHelpEvent request(QEvent::ToolTip, at, button->mapToGlobal(at));
        QApplication::sendEvent(button, &request);
        const QString shown = QToolTip::text();
        const QString seen = Qt::mightBeRichText(shown) ? QTextDocumentFragment::fromHtml(shown).toPlainText() : shown;
        QCOMPARE(seen, button->toolTip());
        QToolTip::hideText();
    }
    typeText(m_window->gridZarizeni, "<b>");
    const QStringList rich = labelsShowingMarkup(m_window.get());
    QVERIFY2(rich.isEmpty(), qPrintable(rich.join(QStringLiteral("; "))));
}

// The quick filter shows between the titles and the rows: the first row, the
// most urgent in the evaluation and the current one after Ctrl+Home, stays
// in view, and hiding the filter gives its room back.
void TestGrids::quickFilterCoversNoRow()
{
    TDBGrid *grid = m_window->gridProvoz;
    grid->setFocus();
    const int rowsTop = grid->viewport()->y();
    QTest::keyClick(grid, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    auto *filter = grid->findChild<QWidget *>("quickFilter");
    QVERIFY(filter && filter->isVisible());
    const QRect firstRow = grid->visualRect(grid->model()->index(0, 0)).translated(grid->viewport()->pos());
    QVERIFY2(!filter->geometry().intersects(firstRow), "the quick filter covers the first row");
    QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())));
    QVERIFY(filter->geometry().top() > grid->horizontalHeader()->y()); // the titles stay above it
    QCOMPARE(grid->viewport()->y(), rowsTop + filter->height());
    QTest::keyClick(grid, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(grid->viewport()->y(), rowsTop);
}

void TestGrids::leadingBlankStartsNoFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("rows");
    QTest::newRow("Space alone") << " "
                                 << "" << 3;
    QTest::newRow("blanks before the text") << "  ole"
                                            << "ole" << 1;
    QTest::newRow("blank inside the text") << "o le"
                                           << "o le" << 0;
}

// A blank typed into a grid with no filter yet is not a filter of its own:
// the red label would show nothing while rows vanish.
void TestGrids::leadingBlankStartsNoFilter()
{
    QFETCH(QString, typed);
    QFETCH(int, rows);
    TDBGrid *grid = m_window->gridProvoz;
    grid->setFocus();
    typeText(grid, typed);
    QTEST(dm->provozFilter, "filter");
    QTEST(m_window->filtProvoz->text(), "filter");
    QCOMPARE(grid->model()->rowCount(), rows);
    QTRY_COMPARE(m_window->filtProvoz->isVisibleTo(m_window.get()), !dm->provozFilter.isEmpty());
}

void TestGrids::shiftF10OpensThePopupMenu_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<QString>("menuName");
    QTest::newRow("devices") << "gridZarizeni"
                             << "popupZ";
    QTest::newRow("operation records") << "gridProvoz"
                                       << "popupPz";
    QTest::newRow("prescribed work") << "gridUkony"
                                     << "popupU";
    QTest::newRow("performed maintenance") << "gridProvedeno"
                                           << "popupPd";
}

// Shift+F10, the other key of pop-up menus, opens the grid's menu by its
// current row.
void TestGrids::shiftF10OpensThePopupMenu()
{
    QFETCH(QString, gridName);
    QFETCH(QString, menuName);
    auto *grid = m_window->findChild<TDBGrid *>(gridName);
    auto *menu = m_window->findChild<QMenu *>(menuName);
    QVERIFY(grid && menu);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(menu->isVisible());
    const QRect row = grid->visualRect(grid->currentIndex());
    if (row.isValid())
        QVERIFY(qAbs(menu->pos().y() - grid->viewport()->mapToGlobal(row.center()).y()) <= row.height());
    menu->hide();
    QTest::keyClick(grid, Qt::Key_F10);
    QVERIFY(!menu->isVisible()); // F10 alone is not the menu's key
}

// Tab goes round the grids and note boxes; the toolbars' buttons (help and
// "Přidat záznam údržby" included) are clicked, never Tab stops where Enter
// would do nothing.
void TestGrids::tabSkipsTheToolbars()
{
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->gridZarizeni->setFocus(Qt::TabFocusReason);
    QSet<QString> grids;
    QStringList inToolbars;
    for (int i = 0; i < 24; ++i) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (qobject_cast<TDBGrid *>(focus))
            grids << focus->objectName();
        for (QWidget *w = focus; w; w = w->parentWidget())
            if (qobject_cast<QToolBar *>(w))
                inToolbars << focus->objectName() + " " + focus->toolTip();
        platformKeyClick(focus, Qt::Key_Tab, QStringLiteral("\t"));
    }
    QCOMPARE(grids.size(), 4);
    QCOMPARE(inToolbars, QStringList());
}

// A screen reader tells the four grids and their note boxes apart, and
// names the toolbars' picture buttons ("?" included).
void TestGrids::everyControlHasAName()
{
    const QStringList unnamed = unnamedControls(m_window.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
    QSet<QString> names;
    for (const char *name :
         {"gridZarizeni", "gridProvoz", "gridUkony", "gridProvedeno", "eTxt", "ePozn", "ePoznUkony", "ePoznProved"})
        names << QAccessible::queryAccessibleInterface(m_window->findChild<QWidget *>(name))->text(QAccessible::Name);
    QCOMPARE(names.size(), 8);

    // The grid's own dialogs too.
    for (const Qt::Key key : {Qt::Key_T, Qt::Key_W}) {
        QStringList inDialog{QStringLiteral("(no dialog)")};
        whenModalShown([&inDialog](QWidget *w) {
            inDialog = unnamedControls(w);
            qobject_cast<QDialog *>(w)->reject();
        });
        QTest::keyClick(m_window->gridProvoz, key, Qt::ControlModifier);
        QVERIFY2(inDialog.isEmpty(), qPrintable(inDialog.join(QStringLiteral("; "))));
    }
}

// The contrast of a widget's text as drawn: its background is the colour most
// of its pixels have, its text the pixel that stands out most against it.
double TestGrids::renderedContrast(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    double best = 1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        best = qMax(best, contrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

// Under a dark palette the titles of focused and unfocused grids, the red
// status field and the red filter label still read at 4.5:1.
void TestGrids::darkPaletteKeepsTextReadable()
{
    const QPalette light = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(50, 50, 50));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Button, QColor(60, 60, 64));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    // The program started under the dark palette of the desktop.
    cleanup();
    QApplication::setPalette(dark);
    const auto restore = qScopeGuard([&light] { QApplication::setPalette(light); });
    init();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->gridProvoz->setFocus();
    QCOMPARE(m_window->gridProvoz->titleColor(), QColor(192, 192, 192));
    typeText(m_window->gridZarizeni, "t");
    auto *backup = m_window->findChild<QPushButton *>("fieldBackup");
    QVERIFY(backup);
    QTRY_VERIFY(backup->isVisible());
    const QList<QPair<QString, QWidget *>> shown{{"unfocused titles", m_window->gridZarizeni->horizontalHeader()},
                                                 {"focused titles", m_window->gridProvoz->horizontalHeader()},
                                                 {"backup field", backup},
                                                 {"filter label", m_window->filtZar}};
    for (const auto &[what, widget] : shown) {
        const double contrast = renderedContrast(widget);
        QVERIFY2(contrast >= 4.5, qPrintable(QString("%1: %2").arg(what).arg(contrast)));
    }
    // The unfocused titles take the palette's colour of buttons.
    QCOMPARE(m_window->gridZarizeni->titleColor(), dark.color(QPalette::Button));
}

QTEST_MAIN(TestGrids)
#include "tst_grids.moc"
