// The prescribed-work, performed-maintenance and operation-record editors
// through their opening routines, and the main window's add and edit
// commands that put the grids on the saved rows.

#include "data/formats.h"
#include "editors/deviceeditor.h"
#include "editors/maintenanceeditor.h"
#include "editors/operationeditor.h"
#include "editors/workcatalogue.h"
#include "editors/workeditor.h"
#include "editortest.h"
#include "grid/dbgrid.h"
#include "mainwindow/mainwindow.h"
#include "platform/application.h"
#include "testdb.h"
#include "widgets/dateentry.h"
#include "widgets/lookupcombo.h"
#include "widgets/memoentry.h"
#include "widgets/numberentry.h"
#include "widgets/unitcombo.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <limits>

// Tests the record editors TfUkony, TfProved, TfProvoz and TfZarizeni, and the catalogue Tfutypy.
// They are opened through their static opening routines and through the main window's commands.
// The fixture builds the database in init() and takes it down in cleanup().
class TestDetailEditors : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Each test starts again from the rows init() inserts.
    void cleanup() { f.tearDown(); }

    void workValidity_data();
    void workValidity();
    void workSaved_data();
    void workSaved();
    void deadlineStartLaterThanExpiry();
    void workNameFromCatalogue_data();
    void workNameFromCatalogue();
    void inactiveWorkIsReadOnly();
    void noDeviceNoEditor_data();
    void noDeviceNoEditor();

    void performedWorkTurnsInactive();
    void futureDate_data();
    void futureDate();
    void performedDateValidity();

    void operationUnits();
    void operationValidity_data();
    void operationValidity();
    void operationRecalculatesOnlyWhenNeeded_data();
    void operationRecalculatesOnlyWhenNeeded();
    void refusedPostKeepsNote_data();
    void refusedPostKeepsNote();
    void operationReading_data();
    void operationReading();
    void readingAndAmountFollowEachOther();
    void readingOverExactAmounts();
    void readingTakenAgainAtSave_data();
    void readingTakenAgainAtSave();

    void commandsPosition();
    void helpTopics();

    void tabGoesRound_data();
    void tabGoesRound();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void performedShowsItsOwnWork();
    void longNoteKeptWhole_data();
    void longNoteKeptWhole();
    void rowDeletedMeanwhile_data();
    void rowDeletedMeanwhile();
    void rowChangedMeanwhile_data();
    void rowChangedMeanwhile();
    void catalogueNameChangedMeanwhile_data();
    void catalogueNameChangedMeanwhile();
    void newNoteGoesToTheNewRow_data();
    void newNoteGoesToTheNewRow();
    void lockedDatabase_data();
    void lockedDatabase();
    void fullDiskOrReadOnlyDatabase_data();
    void fullDiskOrReadOnlyDatabase();
    void noteInAnotherEncodingKeptUnlessEdited_data();
    void noteInAnotherEncodingKeptUnlessEdited();
    void namesAreNeverMarkup_data();
    void namesAreNeverMarkup();
    void everyControlHasAName_data();
    void everyControlHasAName();

private:
    EditorFixture f;
    // Registers the handler before editRecord() starts, because editRecord() blocks while the
    // editor is shown. It returns what editRecord() returns: the saved row's RECID, or -1 as the
    // tests check.
    template <typename Editor>
    qint64 open(bool addNew, std::function<void(Editor *)> act)
    {
        whenShown<Editor>([act](Editor *w) {
            act(w);
            // An act that did not close the editor still ends with reject(), so editRecord()
            // returns and the test goes on.
            if (w->isVisible())
                w->reject();
        });
        return Editor::editRecord(addNew);
    }
    // Like open(), but picks the editor by number and works on it only once it is the active
    // window, so keyboard tests can use it.
    qint64 openAny(int editor, bool addNew, std::function<void(QDialog *)> act);
};

void TestDetailEditors::init()
{
    // Names 1 Olej, 2 Brzdy and 3 STK. JEDNOTKA 1 is km, 2 hours and 3 days, and the unit combo's
    // index is JEDNOTKA − 1. Record 1 drove 100 km to a running state of 1100 from the device's
    // start of 1000. Record 2 has 7 hours.
    f.setUp();
    // Device 1 (A1) with a periodic work 1 in km and two operation records in
    // hours, the later one current; device 2 (B2) has nothing.
    f.exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej'), ('Brzdy'), ('STK')");
    f.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKK, POCATEKP) VALUES ('Auto', 'A1', 1000, '2020-01-01'), "
           "('Bagr', 'B2', 0, '2020-01-01')");
    f.exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, PROVOZ, AKTIVNI) VALUES (1, 1, 1, 1, 5000, "
           "'Y', 'Y')");
    f.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) VALUES (1, '2025-01-10', 1, 100, 1100), "
           "(1, '2025-02-10', 2, 7, 7)");
    f.refreshAll();
    // Puts the device table on device 1, the device the editors then work on.
    f.data->tZarizeni->first();
}

// ---------------------------------------------------------------- prescribed work

void TestDetailEditors::workValidity_data()
{
    // kind is the button id of the work's kind: 1 periodic, 2 one-off, 3 deadline. unit −1 leaves
    // the unit combo with no choice.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("expiry");
    QTest::addColumn<bool>("enabled");
    // Values are typed in the Czech form with a decimal comma, so "0,5" is half a unit and "1,2,3"
    // is not a number.
    QTest::newRow("periodic complete") << 1 << true << "5000" << 0 << ""
                                       << "" << true;
    QTest::newRow("one-off half a unit") << 2 << true << "0,5" << 1 << ""
                                         << "" << true;
    QTest::newRow("no name") << 1 << false << "5000" << 0 << ""
                             << "" << false;
    QTest::newRow("value 0") << 1 << true << "0" << 0 << ""
                             << "" << false;
    QTest::newRow("value below 0") << 2 << true << "-5" << 0 << ""
                                   << "" << false;
    QTest::newRow("value not a number") << 1 << true << "1,2,3" << 0 << ""
                                        << "" << false;
    // 1e20 is refused as well as zero, negative and unreadable values.
    QTest::newRow("value beyond range") << 1 << true << "100000000000000000000" << 0 << ""
                                        << "" << false;
    QTest::newRow("no unit") << 1 << true << "5000" << -1 << ""
                             << "" << false;
    // A deadline needs a start and an expiry date. The same day counts as valid, and so does
    // expiry in year 9999.
    QTest::newRow("deadline same day") << 3 << true << "" << -1 << "01.03.2026"
                                       << "01.03.2026" << true;
    QTest::newRow("deadline in year 9999") << 3 << true << "" << -1 << "01.03.2026"
                                           << "31.12.9999" << true;
    QTest::newRow("deadline without start") << 3 << true << "" << -1 << ""
                                            << "01.03.2026" << false;
    // 31.02.2026 is no day, so the expiry cannot be read and OK stays disabled.
    QTest::newRow("deadline bad expiry") << 3 << true << "" << -1 << "01.03.2026"
                                         << "31.02.2026" << false;
    QTest::newRow("deadline no name") << 3 << false << "" << -1 << "01.03.2026"
                                      << "02.03.2026" << false;
}

// Sets up a new work of each kind and reads whether OK is enabled. It never saves.
void TestDetailEditors::workValidity()
{
    QFETCH(int, kind);
    QFETCH(bool, name);
    QFETCH(QString, value);
    QFETCH(int, unit);
    QFETCH(QString, start);
    QFETCH(QString, expiry);
    QFETCH(bool, enabled);
    // Starts at the opposite of the expected value, so a handler that never runs makes the compare
    // fail.
    bool okEnabled = !enabled;
    open<TfUkony>(true, [&](TfUkony *w) {
        // A new work starts as periodic, with OK disabled until a name and the values are given.
        QCOMPARE(w->workKind(), 1);
        QVERIFY(!w->bOK->isEnabled());
        w->kinds->button(kind)->click();
        if (name)
            w->eUkon->setCurrentIndex(0);
        if (kind != 3) {
            w->eHodnota->setText(value);
            w->eJednotka->setCurrentIndex(unit);
        } else {
            typeInto(w->eNasled2->edit(), start);
            typeInto(w->eNasled->edit(), expiry);
        }
        okEnabled = w->bOK->isEnabled();
    });
    QCOMPARE(okEnabled, enabled);
    // The editor was rejected, so only the work from init() exists.
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM UKONY").toInt(), 1);
}

void TestDetailEditors::workSaved_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("unit");
    // The expected row is the listed columns joined with "|". Empty columns are NULL in the table
    // and turned into empty text by the query.
    QTest::addColumn<QString>("stored"); // PRIZNAK|JEDNOTKA|HODNOTA|NASLED2|NASLED|PROVOZ|AKTIVNI
    const QString today = Formats::toStoredDate(Formats::today());
    QTest::newRow("periodic km") << 1 << 0 << "1|1|12.5|||Y|Y";
    QTest::newRow("periodic hours") << 1 << 1 << "1|2|12.5|||Y|Y";
    // Only the days unit gives PROVOZ 'N'. Work in km or hours gives 'Y'.
    QTest::newRow("periodic days") << 1 << 2 << "1|3|12.5|||N|Y";
    QTest::newRow("one-off km") << 2 << 0 << "2|1|12.5|||Y|Y";
    // A deadline keeps no unit value and stores JEDNOTKA 3. Both dates are today, set when the
    // deadline kind is clicked.
    QTest::newRow("deadline") << 3 << -1 << "3|3||" + today + "|" + today + "|Y|Y";
}

// Types values for a periodic work, switches to the deadline kind and back to the row's kind, then
// saves. This checks which values each kind stores.
void TestDetailEditors::workSaved()
{
    QFETCH(int, kind);
    QFETCH(int, unit);
    QFETCH(QString, stored);
    // Quotes, a newline, an emoji and 8000 more characters, so any cut or change to the note shows
    // in the compares.
    const QString note = QString::fromUtf8("Kontrola \"ložisek\" 🛠\n") + QString(8000, QLatin1Char('y'));
    const qint64 saved = open<TfUkony>(true, [&](TfUkony *w) {
        w->eUkon->setKey(2);
        // Values of the other form are typed and then left behind.
        w->eHodnota->setText(QStringLiteral("12,5"));
        w->eJednotka->setCurrentIndex(unit);
        w->kinds->button(3)->click();
        // Choosing the deadline fills both dates with today.
        QCOMPARE(w->eNasled->date(), Formats::today());
        QCOMPARE(w->eNasled2->date(), Formats::today());
        QVERIFY(!w->eHodnota->isEnabled() && w->eNasled->isEnabled());
        w->kinds->button(kind)->click();
        w->eTxt->setPlainText(note);
        QVERIFY(w->bOK->isEnabled());
        w->bOK->click();
    });
    // One work existed, so the new row gets RECID 2.
    QCOMPARE(saved, 2);
    QCOMPARE(
        f.scalar("SELECT PRIZNAK || '|' || JEDNOTKA || '|' || IFNULL(HODNOTA, '') || '|' || IFNULL(NASLED2, '') || '|' "
                 "|| IFNULL(NASLED, '') || '|' || PROVOZ || '|' || AKTIVNI FROM UKONY WHERE RECID=2")
            .toString(),
        stored);
    QCOMPARE(f.scalar("SELECT CAST(POZNAMKA AS TEXT) FROM UKONY WHERE RECID=2").toString(), note);
    // Device 1 followed by name 2, concatenated: "12".
    QCOMPARE(f.scalar("SELECT ZARID || UKONN FROM UKONY WHERE RECID=2").toString(), QStringLiteral("12"));
    // The table shows the saved row with its note.
    QVERIFY(f.data->tUkony->locate(2));
    QCOMPARE(f.data->tUkony->value("POZNAMKA").toString(), note);
}

// eNasled2 is the start of the term and eNasled its expiry. A start of 15.03. after an expiry of
// 01.03. keeps OK disabled until the focus leaves the start entry.
void TestDetailEditors::deadlineStartLaterThanExpiry()
{
    bool before = true, after = false;
    QString moved;
    open<TfUkony>(true, [&](TfUkony *w) {
        // The expiry rule follows the keyboard focus: the window must be active.
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->eUkon->setKey(3);
        w->kinds->button(3)->click();
        w->eNasled->edit()->setFocus();
        typeInto(w->eNasled->edit(), QStringLiteral("01.03.2030"));
        typeInto(w->eNasled2->edit(), QStringLiteral("15.03.2030"));
        before = w->bOK->isEnabled();
        // Leaving the term start moves the expiry to it.
        w->eTxt->setFocus();
        moved = w->eNasled->text();
        after = w->bOK->isEnabled();
    });
    QVERIFY(!before);
    QCOMPARE(moved, QStringLiteral("15.03.2030"));
    QVERIFY(after);
}

// The catalogue is opened from work 1, named Olej, with name 3 (STK) as the catalogue's current
// row.
void TestDetailEditors::workNameFromCatalogue_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("name");
    QTest::newRow("Enter on a row chooses it") << 0 << "STK";
    QTest::newRow("Esc keeps the name") << 1 << "Olej";
    QTest::newRow("close box keeps the name") << 2 << "Olej";
}

// Edits work 1 without saving. It picks a name in the catalogue, then adds a new name to the
// catalogue from an empty name entry.
void TestDetailEditors::workNameFromCatalogue()
{
    QFETCH(int, how);
    QFETCH(QString, name);
    QString chosen;
    QString addedShown;
    open<TfUkony>(false, [&](TfUkony *w) {
        whenShown<Tfutypy>(
            [&](Tfutypy *c) {
                // Moved before the key is sent, because Enter chooses the catalogue's current row.
                f.data->tNazvyUk->locate(3);
                if (how == 0)
                    QTest::keyClick(c->lNazev, Qt::Key_Return);
                else if (how == 1)
                    QTest::keyClick(c->lNazev, Qt::Key_Escape);
                else
                    c->close();
            },
            w);
        w->bSel->click();
        chosen = w->eUkon->currentText();
        // Enter on the empty name opens the catalogue; a name added there is offered.
        w->eUkon->setKey(QVariant());
        whenShown<Tfutypy>(
            [&](Tfutypy *c) {
                c->bAdd->click();
                typeInto(c->eNazev, QStringLiteral("Nový úkon"));
                c->bSave->click();
                c->bClose->click();
            },
            w);
        // The new name chosen in the catalogue shows in the name entry after the catalogue closes.
        QTest::keyClick(w->eUkon, Qt::Key_Return);
        addedShown = w->eUkon->currentText();
    });
    QCOMPARE(chosen, name);
    QCOMPARE(addedShown, QStringLiteral("Nový úkon"));
    // Nothing was saved: the work keeps its name.
    QCOMPARE(f.scalar("SELECT UKONN FROM UKONY WHERE RECID=1").toInt(), 1);
}

// With AKTIVNI 'N' the editor shows the label labAkt and disables every control that could change
// or save the work.
void TestDetailEditors::inactiveWorkIsReadOnly()
{
    f.exec("UPDATE UKONY SET AKTIVNI='N' WHERE RECID=1");
    f.refreshAll();
    QStringList enabled;
    bool label = false;
    open<TfUkony>(false, [&](TfUkony *w) {
        label = w->labAkt->isVisible();
        // The order of this list is the order of the compare, so it must match the expected names.
        for (QWidget *c : QList<QWidget *>{w->eUkon, w->bSel, w->ePriznak, w->eHodnota, w->eJednotka, w->eNasled2,
                                           w->eNasled, w->eTxt, w->bOK, w->bCan, w->helpBtn})
            if (c->isEnabled())
                enabled << c->objectName();
    });
    QVERIFY(label);
    // Nothing can be saved, so no name can be chosen either.
    QCOMPARE(enabled, QStringList({"bCan", "helpBtn"}));
}

// editor 0 is TfUkony, 1 TfProvoz and 2 TfProved. Each needs a current row to add or edit under,
// and without one it only shows the warning.
void TestDetailEditors::noDeviceNoEditor_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<bool>("addNew");
    QTest::addColumn<QString>("message");
    const QString device = QStringLiteral("Nejprve je nutno vybrat / zadat zařízení.");
    const QString work =
        QStringLiteral("Nejprve je nutno vybrat / zadat předepsanou práci, které se tento záznam bude týkat.");
    QTest::newRow("prescribed work") << 0 << true << device;
    QTest::newRow("operation record") << 1 << true << device;
    QTest::newRow("performed, add") << 2 << true << work;
    QTest::newRow("performed, edit") << 2 << false << work;
}

// The editor is not shown. The opening routine warns once, returns −1 and leaves all three detail
// tables in browse state, with no insert or edit begun.
void TestDetailEditors::noDeviceNoEditor()
{
    QFETCH(int, editor);
    QFETCH(bool, addNew);
    QFETCH(QString, message);
    // No device at all; for performed maintenance a device without work is enough.
    if (editor == 2)
        f.data->tZarizeni->locate(2);
    else
        f.exec("DELETE FROM ZARIZENI");
    f.refreshAll();
    // Queues the answer for the one warning, so the message box does not wait for a user.
    f.answerQuestions({false});
    const qint64 result = editor == 0   ? TfUkony::editRecord(addNew)
                          : editor == 1 ? TfProvoz::editRecord(addNew)
                                        : TfProved::editRecord(addNew);
    QCOMPARE(result, -1);
    QCOMPARE(f.asked.size(), 1);
    QCOMPARE(f.asked[0].title, QStringLiteral("Upozornění"));
    QCOMPARE(f.asked[0].text, message);
    for (TTable *t : {f.data->tUkony, f.data->tProvoz, f.data->tProved})
        QCOMPARE(t->state(), TTable::State::Browse);
}

// ---------------------------------------------------------------- performed maintenance

void TestDetailEditors::performedWorkTurnsInactive()
{
    // A one-off work done today counts as fulfilled.
    f.exec("UPDATE UKONY SET PRIZNAK=2 WHERE RECID=1");
    f.refreshAll();
    QString title;
    bool okAtOnce = false;
    const qint64 saved = open<TfProved>(true, [&](TfProved *w) {
        title = w->windowTitle();
        // A new performed record already has a valid date, today, so OK is enabled at once.
        okAtOnce = w->bOK->isEnabled();
        w->eTxt->setPlainText(QString::fromUtf8("Vyměněno 🛢"));
        w->bOK->click();
    });
    // The title names the device, its label, the number in brackets and the work's name.
    QCOMPARE(title, QStringLiteral("Provedení předepsané práce: Auto A1  (1): Olej"));
    QVERIFY(okAtOnce);
    QCOMPARE(saved, 1);
    QCOMPARE(f.scalar("SELECT ZARID || '|' || UKONID || '|' || PROVEDENO || '|' || CAST(POZNAMKA AS TEXT) FROM PROVED")
                 .toString(),
             "1|1|" + Formats::toStoredDate(Formats::today()) + QString::fromUtf8("|Vyměněno 🛢"));
    // The work is now inactive in the database.
    QCOMPARE(f.scalar("SELECT AKTIVNI FROM UKONY WHERE RECID=1").toString(), QStringLiteral("N"));
    // The grid's table knows it at once (drawn grey), and the editor opens it read-only.
    QVERIFY(!f.data->tUkony->value("AKTIVNI").toBool());
    bool readOnly = false;
    open<TfUkony>(false, [&](TfUkony *w) { readOnly = w->labAkt->isVisible() && !w->bOK->isEnabled(); });
    QVERIFY(readOnly);
}

// editor 0 is TfProved and 1 TfProvoz. daysAhead greater than 1000000 stands for 31.12.9999 rather
// than a count of days.
void TestDetailEditors::futureDate_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<int>("daysAhead");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    QTest::newRow("performed today") << 0 << 0 << false << false << true;
    QTest::newRow("performed tomorrow, Yes") << 0 << 1 << true << true << true;
    QTest::newRow("performed tomorrow, No") << 0 << 1 << false << true << false;
    QTest::newRow("operation today") << 1 << 0 << false << false << true;
    QTest::newRow("operation in year 9999, Yes") << 1 << 2900000 << true << true << true;
    QTest::newRow("operation tomorrow, No") << 1 << 1 << false << true << false;
}

// A date after today asks whether it is right. Yes saves, No leaves the editor open and writes
// nothing. Today asks nothing.
void TestDetailEditors::futureDate()
{
    QFETCH(int, editor);
    QFETCH(int, daysAhead);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    // 31.12.9999 is taken as a fixed date rather than today plus 2900000 days.
    const QDate date = daysAhead > 1000000 ? QDate(9999, 12, 31) : Formats::today().addDays(daysAhead);
    bool stayedOpen = false;
    auto act = [&](TRecordEditor *w, TDateEntry *entry) {
        // Queued before OK is clicked, so the question asked during the save finds its answer.
        f.answerQuestions({answer});
        typeInto(entry->edit(), Formats::dottedDate(date));
        w->bOK->click();
        stayedOpen = w->isVisible();
    };
    qint64 result = -1;
    if (editor == 0) {
        result = open<TfProved>(true, [&](TfProved *w) { act(w, w->eDatum); });
    } else {
        result = open<TfProvoz>(true, [&](TfProvoz *w) {
            // An operation record needs an amount before OK is enabled. The unit is already hours,
            // from the latest record.
            w->eHodnota->setText(QStringLiteral("10"));
            act(w, w->eDatum);
        });
    }
    QCOMPARE(f.asked.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(f.asked[0].title, QStringLiteral("Upozornění"));
        // The message is written with CR LF but compared with LF, so the expected text is changed
        // to match.
        QCOMPARE(f.asked[0].text, QStringLiteral("Zadané datum je budoucí!\r\nJe to v pořádku?").replace("\r\n", "\n"));
    }
    QCOMPARE(stayedOpen, !saved);
    QCOMPARE(result > 0, saved);
    // Performed maintenance stores its date in PROVEDENO and operation records in DATUM, both as
    // ISO text.
    const QString table = editor == 0 ? "PROVED" : "PROVOZ";
    const QString column = editor == 0 ? "PROVEDENO" : "DATUM";
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM " + table + " WHERE " + column + "='" + Formats::toStoredDate(date) + "'")
                 .toInt(),
             saved ? 1 : 0);
    // Ordered by date, the new record in hours follows record 2, so its state is 7 + 10 = 17.
    // Record 1 keeps 1100, even with the date in year 9999.
    if (editor == 1 && saved) {
        // The running states stay whole and exact, a far future included.
        QCOMPARE(
            f.scalar("SELECT group_concat(PRIZNAK, ',') FROM (SELECT PRIZNAK FROM PROVOZ ORDER BY DATUM)").toString(),
            QStringLiteral("1100,7,17"));
    }
}

// OK follows the date entry as it is typed: a valid stored date, empty, an unfinished year, then
// the year completed to 06.05.2025.
void TestDetailEditors::performedDateValidity()
{
    f.exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 1, '2025-05-05')");
    f.refreshAll();
    QList<bool> states;
    open<TfProved>(false, [&](TfProved *w) {
        states << w->bOK->isEnabled();
        typeInto(w->eDatum->edit(), QString());
        states << w->bOK->isEnabled();
        typeInto(w->eDatum->edit(), QStringLiteral("06.05.202"));
        states << w->bOK->isEnabled();
        // Appends the missing digit to what is already there, so "06.05.202" becomes "06.05.2025".
        QTest::keyClicks(w->eDatum->edit(), QStringLiteral("5"));
        states << w->bOK->isEnabled();
        w->bOK->click();
    });
    QCOMPARE(states, QList<bool>({true, false, false, true}));
    // Saved in the ISO form.
    QCOMPARE(f.scalar("SELECT PROVEDENO FROM PROVED").toString(), QStringLiteral("2025-05-06"));
}

// ---------------------------------------------------------------- operation records

void TestDetailEditors::operationUnits()
{
    // The latest record is in hours: a new one starts in hours; "dnů" is never offered.
    QStringList items;
    QString preset;
    QString date;
    open<TfProvoz>(true, [&](TfProvoz *w) {
        for (int i = 0; i < w->eJednotka->count(); ++i)
            items << w->eJednotka->itemText(i);
        preset = w->eJednotka->currentText();
        date = w->eDatum->text();
        QVERIFY(!w->bOK->isEnabled());
        // The description entry takes at most 64 characters.
        QCOMPARE(w->ePopis->maxLength(), 64);
    });
    QCOMPARE(items, QStringList({"km", "hod"}));
    QCOMPARE(preset, QStringLiteral("hod"));
    QCOMPARE(date, Formats::dottedDate(Formats::today()));
    // A device without records gets no unit.
    f.data->tZarizeni->locate(2);
    int index = 0;
    // Device 2 has no records, so no unit is preset.
    open<TfProvoz>(true, [&](TfProvoz *w) { index = w->eJednotka->currentIndex(); });
    QCOMPARE(index, -1);
    // A stored record in days shows no unit.
    f.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (2, '2025-01-01', 3, 5)");
    f.refreshAll();
    // A stored record in days (JEDNOTKA 3) has no entry in the two-item list, so the combo shows
    // no choice.
    open<TfProvoz>(false, [&](TfProvoz *w) { index = w->eJednotka->currentIndex(); });
    QCOMPARE(index, -1);
}

// Amounts are typed with a decimal comma. A space groups thousands, so "999 999 999" is the
// largest valid amount, and 1e20 is refused.
void TestDetailEditors::operationValidity_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("half") << "0,5" << 0 << "01.01.2025" << true;
    QTest::newRow("zero") << "0" << 0 << "01.01.2025" << false;
    QTest::newRow("empty") << "" << 0 << "01.01.2025" << false;
    QTest::newRow("not a number") << "1,2,3" << 0 << "01.01.2025" << false;
    QTest::newRow("1e20 typed") << "100000000000000000000" << 0 << "01.01.2025" << false;
    QTest::newRow("largest") << "999 999 999" << 1 << "01.01.2025" << true;
    QTest::newRow("no unit") << "10" << -1 << "01.01.2025" << false;
    QTest::newRow("no date") << "10" << 0 << "" << false;
    QTest::newRow("bad date") << "10" << 0 << "32.01.2025" << false;
}

// Fills in a new operation record and reads whether OK is enabled. Nothing is saved.
void TestDetailEditors::operationValidity()
{
    QFETCH(QString, amount);
    QFETCH(int, unit);
    QFETCH(QString, date);
    QFETCH(bool, enabled);
    bool okEnabled = !enabled;
    open<TfProvoz>(true, [&](TfProvoz *w) {
        typeInto(w->eHodnota->edit(), amount);
        w->eJednotka->setCurrentIndex(unit);
        typeInto(w->eDatum->edit(), date);
        okEnabled = w->bOK->isEnabled();
    });
    QCOMPARE(okEnabled, enabled);
    // Nothing was saved, so only the two records from init() exist.
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM PROVOZ").toInt(), 2);
}

// change picks the one field edited on record 1. Only amount, unit and date affect the running
// states.
void TestDetailEditors::operationRecalculatesOnlyWhenNeeded_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("recalculated");
    QTest::newRow("description only") << 0 << false;
    QTest::newRow("note only") << 1 << false;
    QTest::newRow("amount") << 2 << true;
    QTest::newRow("unit") << 3 << true;
    QTest::newRow("date") << 4 << true;
}

// Record 1 is given the wrong state 1 instead of 1100. A save that recomputes the states replaces
// it, and a save that does not leaves it.
void TestDetailEditors::operationRecalculatesOnlyWhenNeeded()
{
    QFETCH(int, change);
    QFETCH(bool, recalculated);
    // A wrong state on the first record shows whether the states were recomputed.
    f.exec("UPDATE PROVOZ SET PRIZNAK=1 WHERE RECID=1");
    f.refreshAll();
    f.data->tProvoz->locate(1);
    open<TfProvoz>(false, [&](TfProvoz *w) {
        switch (change) {
        case 0:
            typeInto(w->ePopis, QStringLiteral("jen popis"));
            break;
        case 1:
            w->eTxt->setPlainText(QStringLiteral("jen poznámka"));
            break;
        case 2:
            typeInto(w->eHodnota->edit(), QStringLiteral("150"));
            break;
        case 3:
            w->eJednotka->setCurrentIndex(1);
            break;
        default:
            typeInto(w->eDatum->edit(), QStringLiteral("11.01.2025"));
            break;
        }
        // changedValues() already tells, before the save, whether the states will be recomputed.
        QCOMPARE(w->changedValues(), recalculated);
        w->bOK->click();
    });
    const int state = f.scalar("SELECT PRIZNAK FROM PROVOZ WHERE RECID=1").toInt();
    QCOMPARE(state != 1, recalculated);
}

// The note, or the running states that follow the record, refused: nothing
// of the save is written, and the editor keeps what was typed.
void TestDetailEditors::refusedPostKeepsNote_data()
{
    QTest::addColumn<QString>("column");
    QTest::newRow("note") << "TXT";
    QTest::newRow("running state") << "PRIZNAK";
}

// The trigger aborts every UPDATE that sets the named column. The row count is expected to stay 2,
// so the row the save inserted is undone too.
void TestDetailEditors::refusedPostKeepsNote()
{
    QFETCH(QString, column);
    // A temporary trigger that refuses the write with an error text chosen for the test.
    f.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF " + column
           + " ON PROVOZ BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    const QString note = QString::fromUtf8("Cesta do Brna – \"dálnice\" 🚗");
    QString kept;
    const qint64 result = open<TfProvoz>(true, [&](TfProvoz *w) {
        typeInto(w->eHodnota->edit(), QStringLiteral("42"));
        w->eTxt->setPlainText(note);
        w->bOK->click();
        // The note, the amount and whether the editor is still open, joined in one string so one
        // compare checks all three.
        kept = w->eTxt->toPlainText() + "|" + w->eHodnota->text() + "|" + (w->isVisible() ? "open" : "closed");
    });
    QCOMPARE(result, -1);
    QCOMPARE(kept, note + "|42|open");
    // The refused save is reported once as an error, and no question is asked.
    QCOMPARE(f.errors.size(), 1);
    // Neither the row nor its note was written; the table has no ghost row.
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM PROVOZ").toInt(), 2);
    // The in-memory table has no row the database lacks.
    QCOMPARE(f.data->tProvoz->recordCount(), 2);
}

// A km reading less the running state just before the record's day: A1
// starts at 1000 km, drove 100 km on 10.01. and 50.5 km on 01.03. (the dial
// shows 1150,5 km, the running state counts 1150); 7 hours on 10.02.
void TestDetailEditors::operationReading_data()
{
    // state is stateBefore(), the running state on the day before the record. amount is reading −
    // state, for example 1300 − 1150,5 = 149,5. An invalid amount means the reading is refused and
    // the amount entry is empty.
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("state");
    QTest::addColumn<QVariant>("amount"); // none: the amount entry stays empty
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("after every record") << "15.03.2025" << 0 << "1300"
                                        << "Stav tachometru:" << 1150.5 << QVariant(149.5) << true << "";
    // On 01.02. only record 1 comes before, so the state is 1100 and 1120 − 1100 = 20.
    QTest::newRow("between records") << "01.02.2025" << 0 << "1120"
                                     << "Stav tachometru:" << 1100.0 << QVariant(20.0) << true << "";
    // The reading may equal the state of a later record, 1150,5 on 01.03., but not exceed it.
    QTest::newRow("at a later record's state") << "01.02.2025" << 0 << "1150,5"
                                               << "Stav tachometru:" << 1100.0 << QVariant(50.5) << true << "";
    // With no record before, the state is the device's start of 1000 km.
    QTest::newRow("before every record") << "01.01.2025" << 0 << "1000,5"
                                         << "Stav tachometru:" << 1000.0 << QVariant(0.5) << true << "";
    // A record on the same day counts as before the new one, so the state is 1150,5.
    QTest::newRow("on the day of a record") << "01.03.2025" << 0 << "1200"
                                            << "Stav tachometru:" << 1150.5 << QVariant(49.5) << true << "";
    QTest::newRow("hours") << "15.03.2025" << 1 << "10"
                           << "Stav motohodin:" << 7.0 << QVariant(3.0) << true << "";
    // A reading equal to the state gives an amount of 0, which is not refused. OK stays disabled
    // because the amount must be above zero.
    QTest::newRow("at the state") << "15.03.2025" << 0 << "1150,5"
                                  << "Stav tachometru:" << 1150.5 << QVariant(0.0) << false << "";
    QTest::newRow("below the state") << "15.03.2025" << 0 << "1150,4"
                                     << "Stav tachometru:" << 1150.5 << QVariant() << false
                                     << "nižší než stav před záznamem (1 150,5 km)";
    QTest::newRow("above a later record's state") << "01.02.2025" << 0 << "1150,6"
                                                  << "Stav tachometru:" << 1100.0 << QVariant() << false
                                                  << "vyšší než stav pozdějšího záznamu ze dne 01.03.2025 (1 150,5 km)";
    // No hours record comes before 01.02., so the state is 0. The record of 10.02. with 7 hours
    // limits the reading to 7, and 8 is above it.
    QTest::newRow("above a later record in hours") << "01.02.2025" << 1 << "8"
                                                   << "Stav motohodin:" << 0.0 << QVariant() << false
                                                   << "vyšší než stav pozdějšího záznamu ze dne 10.02.2025 (7 hod)";
    // Typed digit by digit: the amount of the last reading within range
    // must not stay behind.
    QTest::newRow("beyond the entry's range")
        << "15.03.2025" << 0 << "1000000000"
        << "Stav tachometru:" << 1150.5 << QVariant() << false << "nejvýše 999 999 999";
}

// Adds record 3 (50,5 km on 01.03., state 1150), types the row's day, unit and reading, checks
// what the editor shows and saves if it can.
void TestDetailEditors::operationReading()
{
    QFETCH(QString, date);
    QFETCH(int, unit);
    QFETCH(QString, reading);
    QFETCH(QString, label);
    QFETCH(double, state);
    QFETCH(QVariant, amount);
    QFETCH(bool, saved);
    QFETCH(QString, refusal);
    f.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) VALUES (1, '2025-03-01', 1, 50.5, 1150)");
    f.refreshAll();
    // Records each row's id, amount and state, so a refused save can be shown to have changed
    // nothing.
    const QString before = f.scalar("SELECT group_concat(RECID || HODNOTA || PRIZNAK) FROM PROVOZ").toString();
    // Taken so the test can show that the save did not reload the table.
    const int provozLoads = f.data->tProvoz->loadCount();
    QString shownRefusal;
    const qint64 result = open<TfProvoz>(true, [&](TfProvoz *w) {
        typeInto(w->eDatum->edit(), date);
        w->eJednotka->setCurrentIndex(unit);
        typeInto(w->eStav->edit(), reading);
        QCOMPARE(w->lStav->text(), label);
        QCOMPARE(w->stateBefore(), std::optional<double>(state));
        QCOMPARE(w->eHodnota->value().has_value(), amount.isValid());
        if (amount.isValid())
            QCOMPARE(*w->eHodnota->value(), amount.toDouble());
        QCOMPARE(w->bOK->isEnabled(), saved);
        // readingRefused() is true exactly when the amount entry is empty.
        QCOMPARE(w->readingRefused(), !amount.isValid());
        shownRefusal = w->lStavInfo->text();
        w->bOK->click();
        if (w->isVisible())
            w->reject();
    });
    if (!refusal.isEmpty())
        QVERIFY2(shownRefusal.contains(refusal), qPrintable(shownRefusal));
    if (!saved) {
        QCOMPARE(result, -1);
        QCOMPARE(f.scalar("SELECT group_concat(RECID || HODNOTA || PRIZNAK) FROM PROVOZ").toString(), before);
        return;
    }
    // Stored as a record typed as an amount; its running state is the reading.
    QVERIFY(result > 0);
    QCOMPARE(f.scalar(QString("SELECT HODNOTA FROM PROVOZ WHERE RECID=%1").arg(result)).toDouble(), amount.toDouble());
    QCOMPARE(f.scalar(QString("SELECT JEDNOTKA FROM PROVOZ WHERE RECID=%1").arg(result)).toInt(), unit + 1);
    // States count rounded amounts. Only a whole amount such as 20 makes the stored state equal
    // the reading, 1120. A row like 149,5 skips this check.
    if (amount.toDouble() == std::nearbyint(amount.toDouble()))
        QCOMPARE(f.scalar(QString("SELECT PRIZNAK FROM PROVOZ WHERE RECID=%1").arg(result)).toDouble(),
                 Formats::parseNumber(reading, nullptr));
    // The save and its running states took the rows into memory as written,
    // without reading the table whole.
    QCOMPARE(f.data->tProvoz->loadCount(), provozLoads);
    QSqlQuery stored(f.data->db);
    QVERIFY(stored.exec("SELECT RECID, PRIZNAK FROM PROVOZ WHERE ZARID=1"));
    // Every row of device 1 in memory holds the state the database holds, including rows whose
    // state the save recomputed.
    while (stored.next()) {
        QVERIFY(f.data->tProvoz->locate(stored.value(0).toLongLong()));
        QCOMPARE(f.data->tProvoz->value("PRIZNAK").toLongLong(), stored.value(1).toLongLong());
    }
}

// The amount shows as a reading and the reading as an amount; a change of
// the day keeps what was typed last. An edited record does not count itself.
void TestDetailEditors::readingAndAmountFollowEachOther()
{
    f.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) VALUES (1, '2025-03-01', 1, 50.5, 1150)");
    f.refreshAll();
    // Today is after 01.03., so the state is 1150,5 km. In hours it is record 2's 7 hours.
    open<TfProvoz>(true, [&](TfProvoz *w) {
        // A new record starts today in km (the latest record's unit).
        QCOMPARE(w->stateBefore(), std::optional<double>(1150.5));
        QVERIFY(w->eStav->isEmpty());
        QCOMPARE(w->lStav->text(), QStringLiteral("Stav tachometru:"));
        w->eJednotka->setCurrentIndex(1);
        QCOMPARE(w->stateBefore(), std::optional<double>(7));
        QCOMPARE(w->lStav->text(), QStringLiteral("Stav motohodin:"));
        w->eJednotka->setCurrentIndex(0);
        typeInto(w->eDatum->edit(), "15.03.2025");
        // An amount typed last sets the reading: 1150,5 + 40 = 1190,5.
        typeInto(w->eHodnota->edit(), "40");
        QCOMPARE(w->eStav->value(), std::optional<double>(1190.5));
        // Moving the day to 01.02. keeps the amount typed last. The state becomes 1100 and the
        // reading 1140.
        typeInto(w->eDatum->edit(), "01.02.2025");
        QCOMPARE(w->eStav->value(), std::optional<double>(1140));
        QCOMPARE(w->eHodnota->value(), std::optional<double>(40));
        QVERIFY(w->lStavInfo->text().contains("1 100 km"));
        // Above the record of 01.03. until the day moves past it.
        typeInto(w->eStav->edit(), "1300");
        QVERIFY(w->readingRefused());
        QVERIFY(!w->eHodnota->value());
        // On 15.03. the reading typed last is kept and now fits: 1300 − 1150,5 = 149,5.
        typeInto(w->eDatum->edit(), "15.03.2025");
        QCOMPARE(w->eHodnota->value(), std::optional<double>(149.5));
        QCOMPARE(w->eStav->value(), std::optional<double>(1300));
        // A reading that is corrected after a refusal is taken.
        typeInto(w->eStav->edit(), "1000");
        QVERIFY(!w->bOK->isEnabled());
        typeInto(w->eStav->edit(), "1250");
        QCOMPARE(w->eHodnota->value(), std::optional<double>(99.5));
        QVERIFY(w->bOK->isEnabled());
        w->reject();
    });
    // The record of 01.03., added last, has the highest RECID.
    const qint64 third = f.scalar("SELECT MAX(RECID) FROM PROVOZ").toLongLong();
    QVERIFY(f.data->tProvoz->locate(third));
    open<TfProvoz>(false, [&](TfProvoz *w) {
        // The edited record is not counted in its own state: 1100, and its reading is 1100 + 50,5.
        QCOMPARE(w->stateBefore(), std::optional<double>(1100));
        QCOMPARE(w->eStav->value(), std::optional<double>(1150.5));
        typeInto(w->eStav->edit(), "1180");
        // 1180 − 1100 = 80. It is saved with the amount 80 and the reading 1180 as its state.
        QCOMPARE(w->eHodnota->value(), std::optional<double>(80));
        w->bOK->click();
    });
    QCOMPARE(f.scalar(QString("SELECT HODNOTA FROM PROVOZ WHERE RECID=%1").arg(third)).toDouble(), 80.0);
    QCOMPARE(f.scalar(QString("SELECT PRIZNAK FROM PROVOZ WHERE RECID=%1").arg(third)).toLongLong(), 1180);
}

// ---------------------------------------------------------------- commands

void TestDetailEditors::commandsPosition()
{
    TsvcMainWnd window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    f.data->tZarizeni->locate(1);
    f.data->tProvoz->locate(1);

    // Adding an operation record and saving: the grid is on the new row.
    whenShown<TfProvoz>([](TfProvoz *w) {
        typeInto(w->eHodnota->edit(), QStringLiteral("25"));
        typeInto(w->eDatum->edit(), QStringLiteral("01.01.2025"));
        w->bOK->click();
    });
    // acProvozP adds an operation record. After the save the table is on the new RECID 3.
    window.action("acProvozP")->trigger();
    QCOMPARE(f.data->tProvoz->recid(), 3);
    // Cancelling an add leaves the grid where it was.
    f.data->tProvoz->locate(1);
    whenShown<TfProvoz>([](TfProvoz *w) { w->reject(); });
    window.action("acProvozP")->trigger();
    QCOMPARE(f.data->tProvoz->recid(), 1);
    // An edit that moves the record in the sort order (newest first) keeps the grid on it.
    const int rowBefore = f.data->tProvoz->recNo();
    whenShown<TfProvoz>([](TfProvoz *w) {
        typeInto(w->eDatum->edit(), QStringLiteral("01.01.2024"));
        w->bOK->click();
    });
    window.action("acProvozU")->trigger();
    QCOMPARE(f.data->tProvoz->recid(), 1);
    QVERIFY(f.data->tProvoz->recNo() != rowBefore);

    // A device added and cancelled: the grid stays on the device before.
    f.data->tZarizeni->locate(2);
    whenShown<TfZarizeni>([](TfZarizeni *w) { w->reject(); });
    // acPridatZ adds a device. Cancel leaves the table on device 2, and a save puts it on the new
    // device 3.
    window.action("acPridatZ")->trigger();
    QCOMPARE(f.data->tZarizeni->recid(), 2);
    // Saved: the grid is on the new device.
    whenShown<TfZarizeni>([](TfZarizeni *w) {
        typeInto(w->eNazev->lineEdit(), QStringLiteral("Cisterna"));
        typeInto(w->eOznaceni->lineEdit(), QStringLiteral("C3"));
        w->bOK->click();
    });
    window.action("acPridatZ")->trigger();
    QCOMPARE(f.data->tZarizeni->recid(), 3);

    // Prescribed work and performed maintenance of device 1.
    f.data->tZarizeni->locate(1);
    whenShown<TfUkony>([](TfUkony *w) {
        w->eUkon->setKey(2);
        typeInto(w->eHodnota->edit(), QStringLiteral("30"));
        w->eJednotka->setCurrentIndex(2);
        w->bOK->click();
    });
    // acPridatU adds work 2. LUKONN, the name shown for it, comes from name 2, Brzdy.
    window.action("acPridatU")->trigger();
    QCOMPARE(f.data->tUkony->recid(), 2);
    QCOMPARE(f.data->tUkony->value("LUKONN").toString(), QStringLiteral("Brzdy"));
    whenShown<TfProved>([](TfProved *w) { w->bOK->click(); });
    // acProvedP adds performed maintenance for the current work, which is now work 2.
    window.action("acProvedP")->trigger();
    QCOMPARE(f.data->tProved->recordCount(), 1);
    QCOMPARE(f.data->tProved->value("UKONID").toLongLong(), 2);
    // Double-click on a grid edits its current row.
    whenShown<TfUkony>([](TfUkony *w) {
        typeInto(w->eHodnota->edit(), QStringLiteral("45"));
        w->bOK->click();
    });
    // The grid's double-click signal opens the editor for its current row, work 2, and the value
    // 45 is saved.
    emit window.gridUkony->gridDoubleClicked();
    QCOMPARE(f.data->tUkony->recid(), 2);
    QCOMPARE(f.scalar("SELECT HODNOTA FROM UKONY WHERE RECID=2").toDouble(), 45.0);
    // The catalogue command opens the catalogue for maintenance.
    bool catalogue = false;
    whenShown<Tfutypy>([&](Tfutypy *w) {
        // The catalogue opened from the maintenance command shows "&Zavřít" on its close button.
        catalogue = w->bClose->text() == QStringLiteral("&Zavřít");
        w->bClose->click();
    });
    window.action("acUtypy")->trigger();
    QVERIFY(catalogue);
}

// Each editor's help button, then F1 in an entry, asks for that editor's topic: device 100,
// operation record 200, prescribed work 300, performed maintenance 400 and catalogue 500.
void TestDetailEditors::helpTopics()
{
    // A static flag, so installHelpKey() runs only once in the process even when this test
    // function runs again.
    static bool keyInstalled = false;
    if (!keyInstalled) {
        installHelpKey(qApp);
        keyInstalled = true;
    }
    QList<int> topics;
    // Records the topics instead of opening help.
    CoreUi::setHelp([&topics](int topic) {
        topics << topic;
        return true;
    });
    // The help button, then F1 in the first entry, of each editor.
    auto both = [](TRecordEditor *w, QWidget *entry) {
        w->helpBtn->click();
        QTest::keyClick(entry, Qt::Key_F1);
    };
    open<TfZarizeni>(false, [&](TfZarizeni *w) { both(w, w->ePocatek->edit()); });
    open<TfProvoz>(false, [&](TfProvoz *w) { both(w, w->eDatum->edit()); });
    open<TfUkony>(false, [&](TfUkony *w) { both(w, w->eTxt); });
    open<TfProved>(true, [&](TfProved *w) { both(w, w->eTxt); });
    whenShown<Tfutypy>([](Tfutypy *w) {
        w->helpBtn->click();
        QTest::keyClick(w->lNazev, Qt::Key_F1);
        w->reject();
    });
    Tfutypy::showCatalogue(false);
    QCOMPARE(topics, QList<int>({100, 100, 200, 200, 300, 300, 400, 400, 500, 500}));
}

// ---------------------------------------------------------------- keyboard, and saving under faults

namespace {

// The named control that holds the focus: an entry's typing line, a combo
// box's line and a radio button of the kind stand for their control.
QString focusName()
{
    QWidget *w = QApplication::focusWidget();
    while (w && (w->objectName().isEmpty() || w->objectName() == QLatin1String("text")))
        w = w->parentWidget();
    const QString name = w ? w->objectName() : QString();
    return name.startsWith(QLatin1String("ePriznak")) ? QStringLiteral("ePriznak") : name;
}

// What another program does to the database, on a connection of its own.
void byAnotherProgram(const QString &database, const QString &sql)
{
    const QString name = QStringLiteral("another program");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(database);
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// Opens an editor (0 device, 1 prescribed work, 2 performed maintenance,
// 3 operation record, 4 the catalogue) as the commands do, lets `act` work
// in the active window, and returns the editor's result.
qint64 TestDetailEditors::openAny(int editor, bool addNew, std::function<void(QDialog *)> act)
{
    whenShown<QDialog>([act](QDialog *w) {
        QApplication::setActiveWindow(w);
        if (QTest::qWaitForWindowActive(w))
            act(w);
        if (w->isVisible())
            w->reject();
    });
    switch (editor) {
    case 0:
        return TfZarizeni::editRecord(addNew);
    case 1:
        return TfUkony::editRecord(addNew);
    case 2:
        return TfProved::editRecord(addNew);
    case 3:
        return TfProvoz::editRecord(addNew);
    default:
        // Any other number opens the catalogue.
        return Tfutypy::showCatalogue(false);
    }
}

// Each order starts and ends with the same control, so size − 1 Tab presses go once round the
// editor.
void TestDetailEditors::tabGoesRound_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<bool>("addNew");
    QTest::addColumn<QStringList>("order");
    // From the first focus round to it again; disabled and hidden controls
    // and the help buttons are skipped.
    QTest::newRow("device") << 0 << false << QStringList{"eNazev", "eOznaceni", "eKM",  "ePocatek", "ePopis",
                                                         "eTxt",   "bOK",       "bCan", "bDoc",     "eNazev"};
    QTest::newRow("prescribed work") << 1 << false << QStringList{"eUkon", "ePriznak", "eHodnota", "eJednotka",
                                                                  "eTxt",  "bOK",      "bCan",     "eUkon"};
    QTest::newRow("performed maintenance") << 2 << true << QStringList{"eDatum", "eTxt", "bOK", "bCan", "eDatum"};
    QTest::newRow("operation record") << 3 << false << QStringList{"eDatum", "eHodnota", "eJednotka", "eStav", "ePopis",
                                                                   "eTxt",   "bOK",      "bCan",      "eDatum"};
    QTest::newRow("catalogue") << 4 << false << QStringList{"lNazev", "bAdd", "bEdit", "bDele", "bClose", "lNazev"};
}

// Goes round forward with Tab, then back with Shift+Tab from where it ended. The backward list is
// the forward order reversed.
void TestDetailEditors::tabGoesRound()
{
    QFETCH(int, editor);
    QFETCH(bool, addNew);
    QFETCH(QStringList, order);
    QStringList forward, backward;
    openAny(editor, addNew, [&](QDialog *) {
        forward << focusName();
        for (int i = 1; i < order.size(); ++i) {
            platformKeyClick(QApplication::focusWidget(), Qt::Key_Tab, QStringLiteral("\t"));
            forward << focusName();
        }
        // Starts with the control the forward round ended on, which is the first one again.
        backward << focusName();
        for (int i = 1; i < order.size(); ++i) {
            platformKeyClick(QApplication::focusWidget(), Qt::Key_Backtab, QString(), Qt::ShiftModifier);
            backward << focusName();
        }
    });
    QCOMPARE(forward, order);
    std::reverse(order.begin(), order.end());
    QCOMPARE(backward, order);
}

// Return presses the button that has the focus instead of the default button. Zrušit gives −1. OK
// saves work 1 or a new performed row with RECID 1. The catalogue gives Tfutypy::Cancel once
// openAny() closes it.
void TestDetailEditors::enterPressesFocusedButton_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<bool>("addNew");
    QTest::addColumn<QString>("button");
    QTest::addColumn<qint64>("result");
    QTest::newRow("device, Zrušit") << 0 << false << "bCan" << qint64(-1);
    QTest::newRow("prescribed work, OK") << 1 << false << "bOK" << qint64(1);
    QTest::newRow("performed maintenance, OK") << 2 << true << "bOK" << qint64(1);
    QTest::newRow("operation record, Zrušit") << 3 << false << "bCan" << qint64(-1);
    QTest::newRow("catalogue, Přidat") << 4 << false << "bAdd" << qint64(Tfutypy::Cancel);
}

// Focuses the named button, presses Return and checks the editor's result and what happened to the
// window or the focus.
void TestDetailEditors::enterPressesFocusedButton()
{
    QFETCH(int, editor);
    QFETCH(bool, addNew);
    QFETCH(QString, button);
    QFETCH(qint64, result);
    bool closed = false;
    QString focusAfter;
    const qint64 answer = openAny(editor, addNew, [&](QDialog *w) {
        auto *b = w->findChild<QAbstractButton *>(button);
        QVERIFY(b);
        b->setFocus();
        platformKeyClick(b, Qt::Key_Return, QStringLiteral("\r"));
        closed = !w->isVisible();
        focusAfter = focusName();
    });
    QCOMPARE(answer, result);
    // The catalogue's "Přidat" starts a new name; the editors' buttons close them.
    if (editor == 4)
        QCOMPARE(focusAfter, QStringLiteral("eNazev"));
    else
        QVERIFY(closed);
}

// Editing the performed row of work 2 must show work 2 (Brzdy), although the main window's current
// work is 1 (Olej).
void TestDetailEditors::performedShowsItsOwnWork()
{
    f.exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, PROVOZ, AKTIVNI) VALUES (1, 1, 2, 1, 900, "
           "'Y', 'Y')");
    f.exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 2, '2025-03-01')");
    f.refreshAll();
    // The main window shows work 1 (Olej) while the performed row of work 2 is edited.
    QVERIFY(f.data->tUkony->locate(1));
    QVERIFY(f.data->tProved->locate(1));
    QString caption, title;
    openAny(2, false, [&](QDialog *w) {
        caption = w->windowTitle();
        title = static_cast<TfProved *>(w)->lUkon->text();
    });
    const QString own = f.data->deviceTitle() + QStringLiteral(": Brzdy");
    QCOMPARE(caption, QStringLiteral("Provedení předepsané práce: ") + own);
    QCOMPARE(title, own);
    // A new record still belongs to the current work.
    openAny(2, true, [&](QDialog *w) { title = static_cast<TfProved *>(w)->lUkon->text(); });
    QCOMPARE(title, f.data->deviceTitle() + QStringLiteral(": Olej"));
}

void TestDetailEditors::longNoteKeptWhole_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::newRow("device") << 0 << "ZARIZENI"
                            << "TXT";
    QTest::newRow("prescribed work") << 1 << "UKONY"
                                     << "POZNAMKA";
    QTest::newRow("performed maintenance") << 2 << "PROVED"
                                           << "POZNAMKA";
    QTest::newRow("operation record") << 3 << "PROVOZ"
                                      << "TXT";
}

// hex(zeroblob(5000)) is 10000 zeros. Replacing each "00" with "ab" keeps 10000 characters, and
// "konec" makes 10005. The UPDATE has no WHERE, so every row of the table gets it.
void TestDetailEditors::longNoteKeptWhole()
{
    QFETCH(int, editor);
    QFETCH(QString, table);
    QFETCH(QString, column);
    // A stored note longer than the entries take (the import writes such notes).
    f.exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 1, '2025-03-01')");
    f.exec(QString("UPDATE %1 SET %2 = replace(hex(zeroblob(5000)), '00', 'ab') || 'konec'").arg(table, column));
    f.refreshAll();
    const QString stored = f.scalar(QString("SELECT CAST(%2 AS TEXT) FROM %1 LIMIT 1").arg(table, column)).toString();
    QCOMPARE(stored.size(), 10005);
    qsizetype shown = 0;
    const qint64 saved = openAny(editor, false, [&](QDialog *w) {
        auto *memo = w->findChild<TMemoEntry *>(QStringLiteral("eTxt"));
        shown = memo->toPlainText().size();
        // Typing at the end cannot make it longer still.
        memo->moveCursor(QTextCursor::End);
        // The memo already holds more than its limit, so the typed "xyz" is not added. The save
        // writes back the stored note unchanged.
        QTest::keyClicks(memo, QStringLiteral("xyz"));
        w->findChild<QPushButton *>(QStringLiteral("bOK"))->click();
    });
    QVERIFY(saved > 0);
    QCOMPARE(shown, stored.size());
    QCOMPARE(
        f.scalar(QString("SELECT CAST(%2 AS TEXT) FROM %1 WHERE RECID=%3").arg(table, column).arg(saved)).toString(),
        stored);
}

// Another program deletes the edited row, or the row the new one belongs to. OK then warns, saves
// nothing and stays open. count and expected check that nothing was put back.
void TestDetailEditors::rowDeletedMeanwhile_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<bool>("addNew");
    QTest::addColumn<QString>("deletion");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("expected");
    const QString row = QStringLiteral("Záznam mezitím vymazal jiný program, změny nelze uložit.");
    const QString device = QStringLiteral("Zařízení mezitím vymazal jiný program, záznam k němu nelze uložit.");
    const QString work = QStringLiteral("Předepsanou práci mezitím vymazal jiný program, záznam k ní nelze uložit.");
    // Only device 2 remains. The edited device is not written again.
    QTest::newRow("edited device") << 0 << false << "DELETE FROM ZARIZENI WHERE RECID=1" << row
                                   << "SELECT COUNT(*) FROM ZARIZENI" << 1;
    QTest::newRow("edited prescribed work")
        << 1 << false << "DELETE FROM UKONY WHERE RECID=1" << row << "SELECT COUNT(*) FROM UKONY" << 0;
    QTest::newRow("edited operation record")
        << 3 << false << "DELETE FROM PROVOZ WHERE RECID=2" << row << "SELECT COUNT(*) FROM PROVOZ" << 1;
    QTest::newRow("work added to a deleted device") << 1 << true << "DELETE FROM ZARIZENI WHERE RECID=1" << device
                                                    << "SELECT COUNT(*) FROM UKONY WHERE ZARID=1" << 0;
    QTest::newRow("record added to a deleted device") << 3 << true << "DELETE FROM ZARIZENI WHERE RECID=1" << device
                                                      << "SELECT COUNT(*) FROM PROVOZ WHERE ZARID=1" << 0;
    QTest::newRow("performed added to a deleted work")
        << 2 << true << "DELETE FROM UKONY WHERE RECID=1" << work << "SELECT COUNT(*) FROM PROVED" << 0;
}

// Types a note (and an amount where the editor has one), lets another connection delete a row,
// then clicks OK.
void TestDetailEditors::rowDeletedMeanwhile()
{
    QFETCH(int, editor);
    QFETCH(bool, addNew);
    QFETCH(QString, deletion);
    QFETCH(QString, message);
    QFETCH(QString, count);
    QFETCH(int, expected);
    // One answer for the one warning.
    f.answerQuestions({false});
    bool open = false;
    QString kept;
    const qint64 result = openAny(editor, addNew, [&](QDialog *w) {
        auto *memo = w->findChild<TMemoEntry *>(QStringLiteral("eTxt"));
        memo->setPlainText(QStringLiteral("psáno mezitím"));
        if (auto *amount = w->findChild<TNumberEntry *>(QStringLiteral("eHodnota")))
            typeInto(amount->edit(), QStringLiteral("42"));
        // A new work needs a name and a unit before OK is enabled.
        if (auto *work = w->findChild<TLookupCombo *>(QStringLiteral("eUkon")); work && addNew) {
            work->setKey(2);
            w->findChild<TUnitCombo *>(QStringLiteral("eJednotka"))->setCurrentIndex(0);
        }
        byAnotherProgram(f.data->db.databaseName(), deletion);
        w->findChild<QPushButton *>(QStringLiteral("bOK"))->click();
        open = w->isVisible();
        kept = memo->toPlainText();
    });
    QCOMPARE(result, -1);
    QVERIFY(open);
    QCOMPARE(kept, QStringLiteral("psáno mezitím"));
    QCOMPARE(f.asked.size(), 1);
    QCOMPARE(f.asked[0].title, QStringLiteral("Upozornění"));
    QCOMPARE(f.asked[0].text, message);
    // The deletion is shown as a warning, not reported as an error.
    QVERIFY(f.errors.isEmpty());
    QCOMPARE(f.scalar(count).toInt(), expected);
}

// Another program changes the row an editor has open. What the save would
// write over is not written unasked: the user is told and either keeps what
// was typed (written over the other's change) or takes the other's version
// (nothing written, the table shows it). A change of what the editor leaves
// alone is no question and stays.
void TestDetailEditors::rowChangedMeanwhile_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("column"); // what the change wrote
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<bool>("keep"); // the answer: keep what was typed
    QTest::addColumn<QString>("saved"); // the column's text at the end
    const QString device = "UPDATE ZARIZENI SET NAZEV='Jiné auto' WHERE RECID=1";
    const QString work = "UPDATE UKONY SET HODNOTA=6000 WHERE RECID=1";
    const QString performed = "UPDATE PROVED SET PROVEDENO='2025-04-01'";
    const QString record = "UPDATE PROVOZ SET HODNOTA=9 WHERE RECID=2";
    QTest::newRow("device, kept") << 0 << device << "NAZEV"
                                  << "ZARIZENI"
                                  << "TXT" << true << "Auto";
    QTest::newRow("device, taken") << 0 << device << "NAZEV"
                                   << "ZARIZENI"
                                   << "TXT" << false << "Jiné auto";
    QTest::newRow("work, kept") << 1 << work << "HODNOTA"
                                << "UKONY"
                                << "POZNAMKA" << true << "5000";
    QTest::newRow("work, taken") << 1 << work << "HODNOTA"
                                 << "UKONY"
                                 << "POZNAMKA" << false << "6000";
    QTest::newRow("performed, kept") << 2 << performed << "PROVEDENO"
                                     << "PROVED"
                                     << "POZNAMKA" << true << "2025-03-01";
    QTest::newRow("performed, taken") << 2 << performed << "PROVEDENO"
                                      << "PROVED"
                                      << "POZNAMKA" << false << "2025-04-01";
    QTest::newRow("record, kept") << 3 << record << "HODNOTA"
                                  << "PROVOZ"
                                  << "TXT" << true << "7";
    QTest::newRow("record, taken") << 3 << record << "HODNOTA"
                                   << "PROVOZ"
                                   << "TXT" << false << "9";
    QTest::newRow("note of a record, kept") << 3 << "UPDATE PROVOZ SET TXT='jeho poznámka' WHERE RECID=2"
                                            << "TXT"
                                            << "PROVOZ"
                                            << "TXT" << true << "psáno mezitím";
    QTest::newRow("note of a record, taken") << 3 << "UPDATE PROVOZ SET TXT='jeho poznámka' WHERE RECID=2"
                                             << "TXT"
                                             << "PROVOZ"
                                             << "TXT" << false << "jeho poznámka";
    // The device's order is the program's own: not what the editor writes.
    QTest::newRow("device's order") << 0 << "UPDATE ZARIZENI SET PRIZNAK=9 WHERE RECID=1"
                                    << "PRIZNAK"
                                    << "ZARIZENI"
                                    << "TXT" << true << "9";
}

// Types a note, lets another connection change the open row, and saves. The queued answer decides
// whether the typed version or the other's is kept.
void TestDetailEditors::rowChangedMeanwhile()
{
    QFETCH(int, editor);
    QFETCH(QString, change);
    QFETCH(QString, column);
    QFETCH(QString, table);
    QFETCH(QString, memo);
    QFETCH(bool, keep);
    QFETCH(QString, saved);
    f.exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 1, '2025-03-01')");
    f.refreshAll();
    // The rows the editors open on: device 1, its work 1, that work's
    // performed maintenance 1 and its current operation record 2.
    const qint64 row = editor == 3 ? 2 : 1;
    // PRIZNAK is not written by the editor, so its change asks nothing and stays.
    const bool asks = column != QLatin1String("PRIZNAK");
    f.answerQuestions({keep});
    bool open = true;
    const qint64 result = openAny(editor, false, [&](QDialog *w) {
        w->findChild<TMemoEntry *>(QStringLiteral("eTxt"))->setPlainText(QStringLiteral("psáno mezitím"));
        byAnotherProgram(f.data->db.databaseName(), change);
        w->findChild<QPushButton *>(QStringLiteral("bOK"))->click();
        open = w->isVisible();
    });
    QVERIFY(!open);
    QCOMPARE(f.asked.size(), asks ? 1 : 0);
    if (asks)
        QVERIFY2(f.asked[0].text.startsWith(QStringLiteral("Záznam mezitím změnil jiný uživatel.")),
                 qPrintable(f.asked[0].text));
    QVERIFY(f.errors.isEmpty());
    const QString at = QString(" FROM %1 WHERE RECID=%2").arg(table).arg(row);
    // CAST of a REAL gives text like "5000.0". Removing ".0" makes it "5000" to match the data.
    QCOMPARE(f.scalar("SELECT CAST(" + column + " AS TEXT)" + at).toString().remove(".0"), saved);
    // What was typed is written only when kept.
    const QString note = f.scalar("SELECT " + memo + at).toString();
    // Keeping writes the typed note and returns the row. Taking writes nothing, returns −1 and
    // leaves the other's note.
    if (keep) {
        QCOMPARE(result, row);
        QCOMPARE(note, QStringLiteral("psáno mezitím"));
    } else {
        QCOMPARE(result, -1);
        QVERIFY(note != QStringLiteral("psáno mezitím"));
    }
}

// The same in the work-name catalogue: a name renamed elsewhere while it is
// renamed here.
void TestDetailEditors::catalogueNameChangedMeanwhile_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("saved");
    QTest::newRow("kept") << true << "Olej motorový";
    QTest::newRow("taken") << false << "Olej převodový";
}

// Renames name 1 in the catalogue while another connection renames it too. After the question the
// entry shows the version that was kept.
void TestDetailEditors::catalogueNameChangedMeanwhile()
{
    QFETCH(bool, keep);
    QFETCH(QString, saved);
    f.answerQuestions({keep});
    whenShown<Tfutypy>([&](Tfutypy *c) {
        QVERIFY(f.data->tNazvyUk->locate(1));
        c->bEdit->click();
        typeInto(c->eNazev, QStringLiteral("Olej motorový"));
        byAnotherProgram(f.data->db.databaseName(), "UPDATE NAZVYUK SET NAZEV='Olej převodový' WHERE RECID=1");
        c->bSave->click();
        QCOMPARE(c->eNazev->text(), saved);
        c->bClose->click();
    });
    Tfutypy::showCatalogue(false);
    QCOMPARE(f.asked.size(), 1);
    QVERIFY(f.asked[0].text.startsWith(QStringLiteral("Záznam mezitím změnil jiný uživatel.")));
    QCOMPARE(f.scalar("SELECT NAZEV FROM NAZVYUK WHERE RECID=1").toString(), saved);
}

// Five records of 7,4 hours: the dial shows 37, the running states count
// 35. A reading of 42 is 5 hours more, and the states stay totals of
// rounded amounts.
void TestDetailEditors::readingOverExactAmounts()
{
    for (int day = 1; day <= 5; ++day)
        f.exec(
            QString(
                "INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) VALUES (2, '2025-01-0%1', 2, 7.4, %2)")
                .arg(day)
                .arg(7 * day));
    f.refreshAll();
    QVERIFY(f.data->tZarizeni->locate(2));
    const qint64 result = open<TfProvoz>(true, [&](TfProvoz *w) {
        typeInto(w->eDatum->edit(), "01.02.2025");
        w->eJednotka->setCurrentIndex(1);
        // The state before a new record sums the exact amounts: 5 × 7,4 = 37.
        QCOMPARE(w->stateBefore(), std::optional<double>(37));
        QCOMPARE(w->lStavInfo->text(), QStringLiteral("stav před záznamem: 37 hod"));
        // 42 − 37 = 5. The stored state adds the rounded amount to the last state: 35 + 5 = 40.
        typeInto(w->eStav->edit(), "42");
        QCOMPARE(w->eHodnota->value(), std::optional<double>(5));
        w->bOK->click();
    });
    QVERIFY(result > 0);
    QCOMPARE(f.scalar(QString("SELECT HODNOTA FROM PROVOZ WHERE RECID=%1").arg(result)).toDouble(), 5.0);
    QCOMPARE(f.scalar(QString("SELECT PRIZNAK FROM PROVOZ WHERE RECID=%1").arg(result)).toLongLong(), 40);
}

// Another program writes a record of A1 while a reading of 1300 km on
// 15.03. is typed (the state before is 1150,5 km then): the amount is the
// reading less the state the database has when the record is saved, and a
// reading that no longer fits is refused with the new state shown.
void TestDetailEditors::readingTakenAgainAtSave_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QVariant>("amount"); // none: refused, nothing saved
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("state"); // what the editor shows after the refusal
    QTest::newRow("a record before it")
        << "INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, '2025-03-10', 1, 20)" << QVariant(129.5)
        << ""
        << "";
    QTest::newRow("an amount changed before it")
        << "UPDATE PROVOZ SET HODNOTA=60.5 WHERE RECID=3" << QVariant(139.5) << ""
        << "";
    QTest::newRow("the reading now below")
        << "INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, '2025-03-10', 1, 200)" << QVariant()
        << "Stav je nižší než stav před záznamem (1 350,5 km), nelze jej zapsat."
        << "1 350,5 km";
    QTest::newRow("the reading now at the state")
        << "INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, '2025-03-10', 1, 149.5)" << QVariant()
        << "Stav není vyšší než stav před záznamem (1 300 km), nelze jej zapsat."
        << "1 300 km";
    QTest::newRow("a later record below the reading")
        << "INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, '2025-03-20', 1, 100)" << QVariant()
        << "Stav je vyšší než stav pozdějšího záznamu ze dne 20.03.2025 (1 250,5 km), nelze jej zapsat."
        << "1 250,5 km";
}

void TestDetailEditors::readingTakenAgainAtSave()
{
    QFETCH(QString, written);
    QFETCH(QVariant, amount);
    QFETCH(QString, message);
    QFETCH(QString, state);
    // Record 3 of 01.03. with 50,5 km makes the state before 15.03. 1150,5.
    f.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) VALUES (1, '2025-03-01', 1, 50.5, 1150)");
    f.refreshAll();
    f.answerQuestions({false});
    bool stillOpen = false;
    QString shown;
    const qint64 result = open<TfProvoz>(true, [&](TfProvoz *w) {
        typeInto(w->eDatum->edit(), "15.03.2025");
        typeInto(w->eStav->edit(), "1300");
        QCOMPARE(w->eHodnota->value(), std::optional<double>(149.5));
        // The other connection writes after the amount 149,5 was shown and before OK, so only the
        // save sees the new state.
        byAnotherProgram(f.data->db.databaseName(), written);
        w->bOK->click();
        stillOpen = w->isVisible();
        shown = w->lStavInfo->text();
    });
    // A refused reading asks one question, writes no record of 15.03. and shows the new state in
    // the editor.
    if (!amount.isValid()) {
        QCOMPARE(result, -1);
        QVERIFY(stillOpen);
        QCOMPARE(f.asked.size(), 1);
        QCOMPARE(f.asked[0].text, message);
        QVERIFY2(shown.contains(state), qPrintable(shown));
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM PROVOZ WHERE DATUM='2025-03-15'").toInt(), 0);
        return;
    }
    QVERIFY(result > 0);
    QVERIFY(f.asked.isEmpty());
    QCOMPARE(f.scalar(QString("SELECT HODNOTA FROM PROVOZ WHERE RECID=%1").arg(result)).toDouble(), amount.toDouble());
    // The running states count rounded amounts: 1000 + 100 + 50 + 20 + 130
    // and 1000 + 100 + 60 + 140.
    QCOMPARE(f.scalar(QString("SELECT PRIZNAK FROM PROVOZ WHERE RECID=%1").arg(result)).toLongLong(), 1300);
}

// highest puts a row at the largest RECID a signed 64-bit integer can hold. The extra rows belong
// to device 2 or to no work, so they do not touch device 1's rows.
void TestDetailEditors::newNoteGoesToTheNewRow_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("highest");
    const QString top = QStringLiteral("9223372036854775807");
    QTest::newRow("device") << 0 << "ZARIZENI"
                            << "TXT"
                            << "INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (" + top + ", 'Jeřáb', 'J9')";
    QTest::newRow("prescribed work") << 1 << "UKONY"
                                     << "POZNAMKA"
                                     << "INSERT INTO UKONY (RECID, ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES ("
                                            + top + ", 2, 1, 1, 1, 10)";
    QTest::newRow("performed maintenance")
        << 2 << "PROVED"
        << "POZNAMKA"
        << "INSERT INTO PROVED (RECID, ZARID, UKONID, PROVEDENO) VALUES (" + top + ", 2, 0, '2025-01-01')";
    QTest::newRow("operation record") << 3 << "PROVOZ"
                                      << "TXT"
                                      << "INSERT INTO PROVOZ (RECID, ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (" + top
                                             + ", 2, '2025-01-01', 1, 5)";
}

// Adds a row with a note while a row already holds the largest RECID. The note must land on the
// new row, and the row at the top must keep its NULL.
void TestDetailEditors::newNoteGoesToTheNewRow()
{
    QFETCH(int, editor);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, highest);
    // A row holds the highest RECID there can be: the database gives the new
    // row another one.
    f.exec(highest);
    f.refreshAll();
    // The editors add under device 1.
    f.data->tZarizeni->locate(1);
    const qint64 saved = openAny(editor, true, [&](QDialog *w) {
        if (editor == 0) {
            auto *d = static_cast<TfZarizeni *>(w);
            typeInto(d->eNazev->lineEdit(), QStringLiteral("Nové"));
            typeInto(d->eOznaceni->lineEdit(), QStringLiteral("N1"));
        } else if (editor == 1) {
            auto *u = static_cast<TfUkony *>(w);
            u->eUkon->setKey(2);
            typeInto(u->eHodnota->edit(), QStringLiteral("30"));
            u->eJednotka->setCurrentIndex(0);
        } else if (editor == 3) {
            typeInto(static_cast<TfProvoz *>(w)->eHodnota->edit(), QStringLiteral("25"));
        }
        w->findChild<TMemoEntry *>(QStringLiteral("eTxt"))->setPlainText(QStringLiteral("nová poznámka"));
        w->findChild<QPushButton *>(QStringLiteral("bOK"))->click();
    });
    QVERIFY(saved > 0);
    // The new row did not reuse the largest RECID.
    QVERIFY(saved != std::numeric_limits<qint64>::max());
    QCOMPARE(
        f.scalar(QString("SELECT CAST(%2 AS TEXT) FROM %1 WHERE RECID=%3").arg(table, column).arg(saved)).toString(),
        QStringLiteral("nová poznámka"));
    QVERIFY(f.scalar(QString("SELECT %2 FROM %1 WHERE RECID=9223372036854775807").arg(table, column)).isNull());
}

void TestDetailEditors::lockedDatabase_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<bool>("addNew");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::newRow("operation record added") << 3 << true << "PROVOZ"
                                            << "TXT";
    QTest::newRow("device edited") << 0 << false << "ZARIZENI"
                                   << "TXT";
    QTest::newRow("prescribed work edited") << 1 << false << "UKONY"
                                            << "POZNAMKA";
}

// Another process holds an exclusive transaction while OK is clicked. The save is refused with one
// message, not an error, and the editor stays open. After the commit, a second OK saves once.
void TestDetailEditors::lockedDatabase()
{
    QFETCH(int, editor);
    QFETCH(bool, addNew);
    QFETCH(QString, table);
    QFETCH(QString, column);
    // Skipped without the sqlite3 shell, which ShellTransaction needs.
    if (!hasShell())
        QSKIP("the sqlite3 shell is missing (tools/setup.sh installs it)");
    const int rowsBefore = f.scalar("SELECT COUNT(*) FROM " + table).toInt();
    f.answerQuestions({false});
    ShellTransaction other;
    bool open = false;
    QString kept;
    QStringList failedWith;
    const qint64 result = openAny(editor, addNew, [&](QDialog *w) {
        auto *memo = w->findChild<TMemoEntry *>(QStringLiteral("eTxt"));
        memo->setPlainText(QStringLiteral("poznámka"));
        if (auto *amount = w->findChild<TNumberEntry *>(QStringLiteral("eHodnota")))
            typeInto(amount->edit(), QStringLiteral("42"));
        // Another program takes the database while the editor is open.
        QVERIFY(other.begin(f.data->db.databaseName(), QStringLiteral("SELECT 1"), QStringLiteral("EXCLUSIVE")));
        auto *ok = w->findChild<QPushButton *>(QStringLiteral("bOK"));
        QElapsedTimer saving;
        saving.start();
        ok->click();
        // Logged only, so the time the refused save took shows in the test output.
        qInfo("refused save took %lld ms", saving.elapsed());
        open = w->isVisible();
        kept = memo->toPlainText();
        failedWith = f.errors;
        // The other program ends; OK now saves what was typed, once.
        QVERIFY2(other.commit(), qPrintable(other.errors()));
        ok->click();
    });
    QVERIFY(open);
    QCOMPARE(kept, QStringLiteral("poznámka"));
    QCOMPARE(failedWith, QStringList());
    QCOMPARE(f.asked.size(), 1);
    QCOMPARE(f.asked[0].text, QStringLiteral("Záznam se nepodařilo uložit.\nDatabázi právě používá jiný program. "
                                             "Ukončete ho a uložení opakujte."));
    QVERIFY(result > 0);
    // An add makes exactly one row, not one per click, and an edit adds none.
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM " + table).toInt(), rowsBefore + (addNew ? 1 : 0));
    QCOMPARE(
        f.scalar(QString("SELECT CAST(%2 AS TEXT) FROM %1 WHERE RECID=%3").arg(table, column).arg(result)).toString(),
        QStringLiteral("poznámka"));
    QVERIFY(f.errors.isEmpty());
}

// cause "full" limits the file to its present size. cause "read-only" sets query_only. Both refuse
// the save with a message that names the cause.
void TestDetailEditors::fullDiskOrReadOnlyDatabase_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<bool>("addNew");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("says");
    QTest::newRow("disk full, operation record added") << 3 << true << "full"
                                                       << "Na disku s databází není místo";
    QTest::newRow("disk full, device edited") << 0 << false << "full"
                                              << "Na disku s databází není místo";
    QTest::newRow("read-only, prescribed work edited") << 1 << false << "read-only"
                                                       << "Databáze je jen pro čtení";
}

void TestDetailEditors::fullDiskOrReadOnlyDatabase()
{
    QFETCH(int, editor);
    QFETCH(bool, addNew);
    QFETCH(QString, cause);
    QFETCH(QString, says);
    f.answerQuestions({false});
    // A note that needs new pages of the file.
    const QString note = QString(6000, QLatin1Char('x'));
    bool open = false;
    QString kept;
    QStringList failedWith;
    const qint64 result = openAny(editor, addNew, [&](QDialog *w) {
        auto *memo = w->findChild<TMemoEntry *>(QStringLiteral("eTxt"));
        memo->setPlainText(note);
        if (auto *amount = w->findChild<TNumberEntry *>(QStringLiteral("eHodnota")))
            typeInto(amount->edit(), QStringLiteral("42"));
        if (cause == "full")
            f.exec("PRAGMA max_page_count = " + f.scalar("PRAGMA page_count").toString());
        else
            f.exec("PRAGMA query_only = ON");
        auto *ok = w->findChild<QPushButton *>(QStringLiteral("bOK"));
        ok->click();
        open = w->isVisible();
        kept = memo->toPlainText();
        failedWith = f.errors;
        // Room again, or writable again: OK now saves what was typed.
        f.exec("PRAGMA max_page_count = 1073741823");
        f.exec("PRAGMA query_only = OFF");
        ok->click();
    });
    QVERIFY(open);
    QCOMPARE(kept, note);
    QCOMPARE(failedWith, QStringList());
    QCOMPARE(f.asked.size(), 1);
    QVERIFY2(f.asked[0].text.startsWith(QStringLiteral("Záznam se nepodařilo uložit.\n") + says),
             qPrintable(f.asked[0].text));
    QVERIFY(result > 0);
    QVERIFY(f.errors.isEmpty());
}

void TestDetailEditors::noteInAnotherEncodingKeptUnlessEdited_data()
{
    QTest::addColumn<bool>("edit");
    QTest::newRow("saved as it was") << false;
    QTest::newRow("note edited") << true;
}

// Device 1's note is stored as raw bytes in a hex literal. Saving without touching the memo must
// leave them byte for byte. An edited note is saved as the typed text in UTF-8.
void TestDetailEditors::noteInAnotherEncodingKeptUnlessEdited()
{
    QFETCH(bool, edit);
    // "Údržba č. 5" in Windows-1250, as another program stored it.
    const QByteArray stored("\xda"
                            "dr\x9e"
                            "ba \xe8. 5");
    // Bytes written as a blob literal, not as text, so the database stores them exactly as given.
    f.exec("UPDATE ZARIZENI SET TXT = X'" + QString::fromLatin1(stored.toHex()) + "' WHERE RECID = 1");
    f.refreshAll();
    QVERIFY(f.data->tZarizeni->locate(1));
    const qint64 result = openAny(0, false, [&](QDialog *w) {
        if (edit)
            w->findChild<TMemoEntry *>(QStringLiteral("eTxt"))->setPlainText(QStringLiteral("nová poznámka"));
        w->findChild<QPushButton *>(QStringLiteral("bOK"))->click();
    });
    QCOMPARE(result, 1);
    const QByteArray now = f.scalar("SELECT TXT FROM ZARIZENI WHERE RECID = 1").toByteArray();
    if (edit)
        QCOMPARE(QString::fromUtf8(now), QStringLiteral("nová poznámka"));
    else
        QCOMPARE(now.toHex(), stored.toHex());
    QVERIFY(f.errors.isEmpty());
}

// Each editor opened on rows whose names, label and document file name contain markup tags.
void TestDetailEditors::namesAreNeverMarkup_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<bool>("addNew");
    QTest::newRow("device with its document") << 0 << false;
    QTest::newRow("prescribed work") << 1 << false;
    QTest::newRow("performed maintenance") << 2 << true;
    QTest::newRow("operation record") << 3 << false;
}

// Names come from the user and from imported files. A name that looks like
// markup ("<img src=/dev/zero>" made a label read that file) is shown as it
// stands in every label of the editors.
void TestDetailEditors::namesAreNeverMarkup()
{
    QFETCH(int, editor);
    QFETCH(bool, addNew);
    // Every name the editors' labels show is given tags, so any label that treats text as markup
    // would show it.
    f.exec("UPDATE ZARIZENI SET NAZEV = '<b>Auto</b>', OZNACENI = '<i>A1</i>' WHERE RECID = 1");
    f.exec("UPDATE NAZVYUK SET NAZEV = '<u>Olej</u>' WHERE RECID = 1");
    // The document's bytes are only a short start of a file, enough for the device editor to list
    // the document.
    f.exec("INSERT INTO DOKLADY (RECID, FILENAME, DOC) VALUES (1, '<b>návod</b>.pdf', x'255044462D')");
    f.refreshAll();
    f.data->tZarizeni->first();
    QStringList rich;
    QStringList shown;
    openAny(editor, addNew, [&](QDialog *w) {
        // Labels that would read their text as markup.
        rich = labelsShowingMarkup(w);
        for (const QLabel *label : w->findChildren<QLabel *>())
            if (label->text().contains(QLatin1Char('<')))
                shown << label->objectName();
    });
    // At least one label shows a name with '<', so the check does not pass just because no name
    // was shown.
    QVERIFY2(!shown.isEmpty(), "no label shows the names");
    QVERIFY2(rich.isEmpty(), qPrintable(rich.join(QStringLiteral("; "))));
}

// editor 2 opens a new performed record and the others edit. 4 is the catalogue.
void TestDetailEditors::everyControlHasAName_data()
{
    QTest::addColumn<int>("editor");
    QTest::newRow("device") << 0;
    QTest::newRow("prescribed work") << 1;
    QTest::newRow("performed maintenance") << 2;
    QTest::newRow("operation record") << 3;
    QTest::newRow("catalogue") << 4;
}

// A screen reader names every entry by its label (compound entries included),
// and every picture button by what it does.
void TestDetailEditors::everyControlHasAName()
{
    QFETCH(int, editor);
    // Preset, so an editor that never opened fails with this text.
    QStringList unnamed{QStringLiteral("(editor not shown)")};
    QString stateName;
    openAny(editor, editor == 2, [&](QDialog *w) {
        unnamed = unnamedControls(w);
        if (editor == 3) {
            // After the unit changes to hours, the accessible name of the state entry's focus
            // proxy follows it.
            static_cast<TfProvoz *>(w)->eJednotka->setValue(2); // hours
            stateName = w->findChild<QWidget *>("eStav")->focusProxy()->accessibleName();
        }
    });
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
    if (editor == 3)
        QCOMPARE(stateName, QStringLiteral("Stav motohodin")); // the label follows the unit
}

// Runs the tests with QTEST_MAIN's own application object, unlike the other file's main().
QTEST_MAIN(TestDetailEditors)
#include "tst_detaileditors.moc"
