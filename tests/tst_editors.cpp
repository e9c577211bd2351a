// The device editor and the work-name catalogue through their opening
// routines: what they accept, what they save, what cancelling leaves, the
// device editor's size, and the catalogue's two modes.

#include "editors/deviceeditor.h"
#include "editors/workcatalogue.h"
#include "editortest.h"
#include "grid/dbgrid.h"
#include "widgets/dateentry.h"
#include "widgets/memoentry.h"

#include "data/formats.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

// Each private slot is a QtTest test function; a slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row added there.
class TestEditors : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before, and cleanup after, every test function and every one of its data
    // rows, so each run gets its own f.setUp and f.tearDown.
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void deviceValidity_data();
    void deviceValidity();
    void newDeviceSavedWithCopiedWork();
    void deviceTextsRoundTrip();
    void deviceCancelled_data();
    void deviceCancelled();
    void deviceEditModeHasNoLists();
    void editOnEmptyTableAdds();
    void deviceKeys();
    void deviceSize_data();
    void deviceSize();
    void failedSaveKeepsEverything_data();
    void failedSaveKeepsEverything();
    void deviceDocument();
    void namesOfferedNotCompleted();
    void documentFilterMatchesEveryFile();

    void catalogueAddRenameDelete();
    void catalogueNames_data();
    void catalogueNames();
    void catalogueChooseMode_data();
    void catalogueChooseMode();
    void catalogueCloseBoxWhileAdding();
    void catalogueCzechOrder_data();
    void catalogueCzechOrder();

private:
    // The fixture every test works through: its database and tables (data), the ini file, the home
    // folder, and the recorded errors and asked dialogs.
    EditorFixture f;
    // Opens the device editor, lets `act` work in it, returns the result.
    qint64 device(bool addNew, std::function<void(TfZarizeni *)> act);
};

// The hook is registered before editRecord is called, because act has to run while the editor is
// open. If act leaves the window visible, reject closes it so that editRecord can return. The
// tests expect -1 after a cancel and the saved record's RECID after a save.
qint64 TestEditors::device(bool addNew, std::function<void(TfZarizeni *)> act)
{
    whenShown<TfZarizeni>([act](TfZarizeni *w) {
        act(w);
        if (w->isVisible())
            w->reject();
    });
    return TfZarizeni::editRecord(addNew);
}

// The OK button becomes enabled only once name, designation and a real date are all filled. The km
// field may stay empty, but if filled it must be a whole number within range. A blank counts as
// text, 30.02.2024 is refused as a date, "12,5" is not whole, and eleven nines exceed the range.
void TestEditors::deviceValidity_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("designation");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("km");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("complete") << "Traktor"
                              << "T1"
                              << "01.02.2024"
                              << "1500" << true;
    QTest::newRow("no km") << "Traktor"
                           << "T1"
                           << "01.02.2024"
                           << "" << true;
    QTest::newRow("spaces are text") << " "
                                     << " "
                                     << "01.02.2024"
                                     << "" << true;
    QTest::newRow("no name") << ""
                             << "T1"
                             << "01.02.2024"
                             << "" << false;
    QTest::newRow("no designation") << "Traktor"
                                    << ""
                                    << "01.02.2024"
                                    << "" << false;
    QTest::newRow("no date") << "Traktor"
                             << "T1"
                             << ""
                             << "" << false;
    QTest::newRow("impossible date") << "Traktor"
                                     << "T1"
                                     << "30.02.2024"
                                     << "" << false;
    QTest::newRow("km not whole") << "Traktor"
                                  << "T1"
                                  << "01.02.2024"
                                  << "12,5" << false;
    QTest::newRow("km beyond range") << "Traktor"
                                     << "T1"
                                     << "01.02.2024"
                                     << "99999999999" << false;
}

void TestEditors::deviceValidity()
{
    QFETCH(QString, name);
    QFETCH(QString, designation);
    QFETCH(QString, start);
    QFETCH(QString, km);
    QFETCH(bool, enabled);
    // Starts as the opposite of the expected value, so the comparison fails if the callback never
    // ran.
    bool okEnabled = !enabled;
    // Starts true for the same reason: the check below passes only if the callback read a disabled
    // OK.
    bool startsEnabled = true;
    // A new device, with OK never clicked, so the helper's reject ends the editor.
    device(true, [&](TfZarizeni *w) {
        startsEnabled = w->bOK->isEnabled();
        typeInto(w->eNazev->lineEdit(), name);
        typeInto(w->eOznaceni->lineEdit(), designation);
        typeInto(w->ePocatek->edit(), start);
        w->eKM->setText(km); // as pasted: the entry takes only signs, digits and blanks as typed
        okEnabled = w->bOK->isEnabled();
    });
    // Even in add mode with today's date preset, OK starts disabled because name and designation
    // are empty.
    QVERIFY(!startsEnabled);
    QCOMPARE(okEnabled, enabled);
    // Nothing is clicked, so whatever OK showed, the table stays empty.
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM ZARIZENI").toInt(), 0);
}

void TestEditors::newDeviceSavedWithCopiedWork()
{
    // One work name, two devices, and two work rows for device 1 that differ in PRIZNAK, PROVOZ
    // and HODNOTA; the new device repeats device 1's name and designation.
    f.exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej')");
    f.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1'), ('Bagr', 'B1')");
    f.exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, PROVOZ) VALUES "
           "(1, 1, 1, 1, 5000, 'Y'), (1, 3, 1, 3, NULL, 'N')");
    f.refreshAll();
    QStringList names;
    QString preset;
    const qint64 saved = device(true, [&](TfZarizeni *w) {
        // In add mode the name list holds each existing device name, sorted.
        for (int i = 0; i < w->eNazev->count(); ++i)
            names << w->eNazev->itemText(i);
        preset = w->ePocatek->text();
        // The document button and the order and document labels belong only to edit mode.
        QVERIFY(w->bDoc->isHidden() && w->labPoradi->isHidden() && w->labDoc->isHidden());
        typeInto(w->eNazev->lineEdit(), QStringLiteral("Auto"));
        typeInto(w->eOznaceni->lineEdit(), QStringLiteral("A1"));
        // "1 500" is typed with a blank between the digits, and POCATEKK below expects it stored
        // as 1500.
        typeInto(w->eKM, QStringLiteral("1 500"));
        typeInto(w->ePopis, QStringLiteral("druhé"));
        w->bOK->click();
    });
    QCOMPARE(names, QStringList({"Auto", "Bagr"}));
    // The start date is preset to today in dotted form and stored in the format
    // Formats::toStoredDate gives.
    QCOMPARE(preset, Formats::dottedDate(Formats::today()));
    // The two devices inserted above hold RECIDs 1 and 2, so the new row is expected at 3.
    QCOMPARE(saved, 3);
    QSqlQuery q(f.data->db);
    QVERIFY(q.exec("SELECT NAZEV, OZNACENI, POCATEKP, POCATEKK, POPIS, PRIZNAK FROM ZARIZENI WHERE RECID=3")
            && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Auto"));
    QCOMPARE(q.value(2).toString(), Formats::toStoredDate(Formats::today()));
    QCOMPARE(q.value(3).toLongLong(), 1500);
    QCOMPARE(q.value(4).toString(), QStringLiteral("druhé"));
    // With the name and designation of an existing device, the new row gets PRIZNAK 2. In
    // failedSaveKeepsEverything a new name gets 1.
    QCOMPARE(q.value(5).toInt(), 2);
    // The periodic work was copied, and the prescribed-work table shows it
    // once the grid is on the new device.
    QVERIFY(f.data->locateRecord(*f.data->tZarizeni, saved, -1));
    // Device 1 has two work rows; only one, with HODNOTA 5000, is expected under the new device.
    QCOMPARE(f.data->tUkony->recordCount(), 1);
    QCOMPARE(f.data->tUkony->value("HODNOTA").toDouble(), 5000.0);
    // Edit mode shows the order number.
    QString order;
    // Edit mode opens on the current record, which locateRecord has just moved to the new device.
    device(false, [&](TfZarizeni *w) {
        order = w->tPoradi->text();
        QVERIFY(w->tPoradi->isVisible());
    });
    QCOMPARE(order, QStringLiteral("2"));
}

void TestEditors::deviceTextsRoundTrip()
{
    // The note is far longer than 8,192 characters: a line with diacritics, both quote kinds and
    // an emoji, then 8,192 x's. The name is 40 characters past its prefix. Both must be cut, not
    // refused.
    const QString note =
        QString::fromUtf8("Příliš žluťoučký kůň \"úpěl\" 'ďábelské' ódy 🚜\n") + QString(8192, QLatin1Char('x'));
    const QString name = QString::fromUtf8("Čtyřkolka \"Ř\" 🚜 ") + QString(40, QLatin1Char('n'));
    qint64 saved = device(true, [&](TfZarizeni *w) {
        typeInto(w->eNazev->lineEdit(), name);
        // Quotes and SQL text in the designation must be stored verbatim. The queries below also
        // still find ZARIZENI afterwards.
        typeInto(w->eOznaceni->lineEdit(), QStringLiteral("x'); DROP TABLE ZARIZENI; --"));
        // Pasted or typed, the note stops at 8,192 characters.
        w->eTxt->insertPlainText(note);
        QCOMPARE(w->eTxt->toPlainText().size(), 8192);
        w->bOK->click();
    });
    QVERIFY(saved > 0);
    // The name stops at the column's 32 characters; the note at 8,192.
    QCOMPARE(f.scalar("SELECT NAZEV FROM ZARIZENI").toString(), name.left(32));
    QCOMPARE(f.scalar("SELECT OZNACENI FROM ZARIZENI").toString(), QStringLiteral("x'); DROP TABLE ZARIZENI; --"));
    // TXT is cast to TEXT so that the comparison is made on the string rather than on whatever
    // type the column returns.
    QCOMPARE(f.scalar("SELECT CAST(TXT AS TEXT) FROM ZARIZENI").toString(), note.left(8192));
    // And the editor shows them again exactly.
    QString shownNote;
    // Edit mode on the saved device must load the note back in full, emoji and line break
    // included.
    device(false, [&](TfZarizeni *w) { shownNote = w->eTxt->toPlainText(); });
    QCOMPARE(shownNote, note.left(8192));
}

// Four ways to leave without saving: the Zrušit button, Esc in a line entry, Esc in the memo
// (which must not keep the key for itself), and the window's close().
void TestEditors::deviceCancelled_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Zrušit") << 0;
    QTest::newRow("Esc in an entry") << 1;
    QTest::newRow("Esc in the memo") << 2;
    QTest::newRow("close box") << 3;
}

void TestEditors::deviceCancelled()
{
    QFETCH(int, how);
    // One device already exists, so the edit-mode pass has a record to change and the add-mode
    // pass has a row count to keep.
    f.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POPIS) VALUES ('Auto', 'A1', 'původní')");
    f.refreshAll();
    // Both modes run in each data row; each pass resizes to 700×500 before leaving.
    for (bool addNew : {true, false}) {
        const qint64 result = device(addNew, [how](TfZarizeni *w) {
            typeInto(w->eNazev->lineEdit(), QStringLiteral("Jiné"));
            typeInto(w->eOznaceni->lineEdit(), QStringLiteral("X"));
            // The memo is changed in both passes, so an unsaved TXT write would show up as a
            // second row or a changed one.
            w->eTxt->setPlainText(QStringLiteral("změna"));
            w->resize(700, 500);
            switch (how) {
            case 0:
                w->bCan->click();
                break;
            case 1:
                QTest::keyClick(w->eNazev->lineEdit(), Qt::Key_Escape);
                break;
            case 2:
                QTest::keyClick(w->eTxt, Qt::Key_Escape);
                break;
            default:
                w->close();
                break;
            }
        });
        // Every way out gives -1, as no record was saved.
        QCOMPARE(result, -1);
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM ZARIZENI").toInt(), 1);
        // Name and POPIS concatenated in one string, so a single comparison shows that neither
        // field changed.
        QCOMPARE(f.scalar("SELECT NAZEV || POPIS FROM ZARIZENI").toString(), QStringLiteral("Autopůvodní"));
        // The insert or edit the editor began on the table must be cancelled, leaving it back in
        // Browse with its one row.
        QCOMPARE(f.data->tZarizeni->state(), TTable::State::Browse);
        QCOMPARE(f.data->tZarizeni->recordCount(), 1);
        // The size is kept all the same.
        QCOMPARE(f.data->iniFile->readInteger("fZarizeni", "width", 0), 700);
        QCOMPARE(f.data->iniFile->readInteger("fZarizeni", "height", 0), 500);
    }
}

void TestEditors::deviceEditModeHasNoLists()
{
    // 'Auto' occurs twice and one name is NULL, to show how the add-mode lists treat repeats and
    // missing names.
    f.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Bagr', 'B1'), ('Auto', 'A1'), ('Auto', 'A2'), (NULL, 'C')");
    f.refreshAll();
    QStringList names, designations;
    device(true, [&](TfZarizeni *w) {
        for (int i = 0; i < w->eNazev->count(); ++i)
            names << w->eNazev->itemText(i);
        for (int i = 0; i < w->eOznaceni->count(); ++i)
            designations << w->eOznaceni->itemText(i);
    });
    // Each name is listed once, sorted, with the NULL name as an empty first entry.
    QCOMPARE(names, QStringList({"", "Auto", "Bagr"}));
    // Designations come sorted too: B1, inserted first, ends up last.
    QCOMPARE(designations, QStringList({"A1", "A2", "B1", "C"}));
    int listed = -1;
    QString shown;
    device(false, [&](TfZarizeni *w) {
        // In edit mode both drop-downs are empty, so their combined count is 0.
        listed = w->eNazev->count() + w->eOznaceni->count();
        shown = w->eNazev->currentText();
        QVERIFY(w->bDoc->isVisible());
        // Entry limits: 32 characters for the name and 64 for the description.
        QCOMPARE(w->eNazev->lineEdit()->maxLength(), 32);
        QCOMPARE(w->ePopis->maxLength(), 64);
    });
    QCOMPARE(listed, 0);
    // The name entry shows the current record's NAZEV even with no list behind it.
    QCOMPARE(shown, f.data->tZarizeni->value("NAZEV").toString());
}

void TestEditors::editOnEmptyTableAdds()
{
    // Even in edit mode, an empty table makes the editor add a new record, with the document
    // button hidden as in add mode.
    bool addMode = false;
    const qint64 saved = device(false, [&](TfZarizeni *w) {
        addMode = w->isNewRecord() && w->bDoc->isHidden();
        typeInto(w->eNazev->lineEdit(), QStringLiteral("Auto"));
        typeInto(w->eOznaceni->lineEdit(), QStringLiteral("A1"));
        w->bOK->click();
    });
    QVERIFY(addMode);
    // The first row in an empty table is expected at RECID 1.
    QCOMPARE(saved, 1);
    QCOMPARE(f.data->tZarizeni->recordCount(), 1);
}

void TestEditors::deviceKeys()
{
    f.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1')");
    f.refreshAll();
    QStringList focused;
    // Focus often sits on an unnamed inner widget, or on one named "text". The walk goes up to the
    // first named parent, so the entry's own name (such as eNazev) is reported.
    auto focusName = [] {
        QWidget *w = QApplication::focusWidget();
        while (w && (w->objectName().isEmpty() || w->objectName() == QLatin1String("text")))
            w = w->parentWidget();
        return w ? w->objectName() : QString();
    };
    const qint64 result = device(true, [&](TfZarizeni *w) {
        // The window is made active and the test waits for it, since key clicks are sent to
        // QApplication::focusWidget and must reach the editor.
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        focused << focusName();
        // Typing into whatever holds focus also checks that the editor opens with focus on the
        // name.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Auto"));
        // Enter moves on as Tab does, also out of the name's drop-down entry.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        focused << focusName();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("A2"));
        // The second Return leaves the designation. The expected order has eKM next after
        // eOznaceni.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        focused << focusName();
        // Esc ends the editor without saving what was typed, so the result is -1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    QCOMPARE(focused, QStringList({"eNazev", "eOznaceni", "eKM"}));
    QCOMPARE(result, -1);
}

void TestEditors::deviceSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("expectedWidth");
    QTest::addColumn<int>("expectedHeight");
    // The available geometry of the primary screen, excluding areas such as the taskbar, bounds
    // the restored size.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // 650×428 is the minimum the editor enforces. A missing or smaller stored size gives exactly
    // that.
    QTest::newRow("missing") << -1 << -1 << 650 << 428;
    QTest::newRow("smaller than the minimum") << 300 << 200 << 650 << 428;
    QTest::newRow("stored") << 800 << 500 << 800 << 500;
    // A stored size past the screen is cut to the available size, but never below the minimum.
    // qMax keeps 650×428 on a screen smaller than that.
    QTest::newRow("larger than the screen")
        << 20000 << 20000 << qMax(650, screen.width()) << qMax(428, screen.height());
}

void TestEditors::deviceSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, expectedWidth);
    QFETCH(int, expectedHeight);
    // A negative width writes nothing, so the "missing" row runs with no stored size.
    if (width > 0) {
        f.data->iniFile->writeInteger("fZarizeni", "width", width);
        f.data->iniFile->writeInteger("fZarizeni", "height", height);
    }
    QSize size;
    device(true, [&](TfZarizeni *w) { size = w->size(); });
    QCOMPARE(size, QSize(expectedWidth, expectedHeight));
}

void TestEditors::failedSaveKeepsEverything_data()
{
    QTest::addColumn<bool>("addNew");
    QTest::addColumn<QString>("failing");
    // The row's own write fails, or the long text written after it.
    QTest::newRow("new row refused") << true << "BEFORE INSERT ON ZARIZENI";
    // For a new row only the TXT update fails, so the row itself is written first and its note by
    // a separate update.
    QTest::newRow("new row's note refused") << true << "BEFORE UPDATE OF TXT ON ZARIZENI";
    QTest::newRow("edited row refused") << false << "BEFORE UPDATE OF NAZEV ON ZARIZENI";
    QTest::newRow("edited row's note refused") << false << "BEFORE UPDATE OF TXT ON ZARIZENI";
}

// A temporary trigger makes one write abort with SQLite's locked message. The first OK must then
// fail, report once, and keep the window open with everything typed. After the trigger is dropped,
// the second OK must save, with no trace left by the failed attempt.
void TestEditors::failedSaveKeepsEverything()
{
    QFETCH(bool, addNew);
    QFETCH(QString, failing);
    f.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP, TXT) VALUES ('Auto', 'A1', '2020-01-01', 'stará')");
    f.refreshAll();
    // The trigger is TEMP, so it exists only on this connection, and it is dropped below as
    // temp.refuse.
    f.exec("CREATE TEMP TRIGGER refuse " + failing + " BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
    bool stayedOpen = false;
    QString nameAfter, noteAfter;
    qint64 result = device(addNew, [&](TfZarizeni *w) {
        typeInto(w->eNazev->lineEdit(), QStringLiteral("Nové"));
        typeInto(w->eOznaceni->lineEdit(), QStringLiteral("N1"));
        w->eTxt->setPlainText(QStringLiteral("nová poznámka"));
        w->bOK->click();
        stayedOpen = w->isVisible();
        nameAfter = w->eNazev->currentText();
        noteAfter = w->eTxt->toPlainText();
        // Once the database takes writes again, OK saves what was typed.
        f.exec("DROP TRIGGER temp.refuse");
        // The second OK runs against the same editor state, with nothing typed again.
        w->bOK->click();
    });
    QVERIFY(stayedOpen);
    // Only the failed save reports; the successful one adds no error.
    QCOMPARE(f.errors.size(), 1);
    QVERIFY(f.errors.first().contains("database is locked"));
    QCOMPARE(nameAfter, QStringLiteral("Nové"));
    QCOMPARE(noteAfter, QStringLiteral("nová poznámka"));
    // Edit mode saves over RECID 1; add mode creates RECID 2.
    QCOMPARE(result, addNew ? 2 : 1);
    // In add mode, even when only the note failed, the half-written row must not survive beside
    // the saved one.
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM ZARIZENI").toInt(), addNew ? 2 : 1);
    QCOMPARE(f.scalar(QString("SELECT NAZEV || '/' || CAST(TXT AS TEXT) FROM ZARIZENI WHERE RECID=%1").arg(result))
                 .toString(),
             QStringLiteral("Nové/nová poznámka"));
    // The new device's name and designation differ from the existing one's, and it gets PRIZNAK 1.
    if (addNew)
        QCOMPARE(f.scalar("SELECT PRIZNAK FROM ZARIZENI WHERE RECID=2").toInt(), 1);
    // The table model agrees with the database, so it holds no stale row from the failed attempt.
    QCOMPARE(f.data->tZarizeni->recordCount(), addNew ? 2 : 1);
}

void TestEditors::deviceDocument()
{
    f.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1')");
    f.refreshAll();
    const QString path = f.home->filePath("návod.pdf");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A few bytes with a PDF header are enough for the file to be inserted.
        file.write("%PDF-1.4");
    }
    QStringList states;
    // Answers are used one per dialog, in order. The test expects five dialogs, and only the
    // second (the first removal question) gets a yes.
    f.answerQuestions({false, true, false, true, false});
    device(false, [&](TfZarizeni *w) {
        // chooseDocument is replaced so the button gets the path without any file dialog opening.
        w->chooseDocument = [&](QWidget *) { return path; };
        // The button text switches between inserting and removing, and the label shows the
        // inserted file's name.
        states << w->bDoc->text() + "|" + w->labDoc->text();
        w->bDoc->click(); // insert, "Info"
        states << w->bDoc->text() + "|" + w->labDoc->text();
        w->bDoc->click(); // remove? Yes, then "Info"
        states << w->bDoc->text() + "|" + w->labDoc->text();
        w->bDoc->click(); // insert again
        w->bDoc->click(); // remove? No
        states << w->bDoc->text() + "|" + w->labDoc->text();
    });
    QCOMPARE(states, QStringList({"Vložit dokument|", "Odebrat dokument|návod.pdf", "Vložit dokument|",
                                  "Odebrat dokument|návod.pdf"}));
    QStringList titles;
    for (const Asked &a : std::as_const(f.asked))
        titles << a.title + ": " + a.text;
    // The info message quotes the absolute path of the chosen file.
    QCOMPARE(titles.value(0), "Info: Dokument \"" + QFileInfo(path).absoluteFilePath() + "\" byl vložen.");
    QCOMPARE(titles.value(1), QStringLiteral("Vymazat dokument: Opravdu odebrat vložený dokument?"));
    QCOMPARE(titles.value(2), QStringLiteral("Info: Dokument byl odebrán."));
    // Five dialogs in all: after the two inserts, the two removal questions and one removal
    // notice.
    QCOMPARE(titles.size(), 5);
    // After the second insert, DOKLADY row 1 holds just the file name, without its folder.
    QCOMPARE(f.scalar("SELECT FILENAME FROM DOKLADY WHERE RECID=1").toString(), QStringLiteral("návod.pdf"));
}

void TestEditors::namesOfferedNotCompleted()
{
    // A digit-led name, an upper-case Š and a lower-case name test both the sort and the
    // completer.
    f.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('T815', 'A1'), ('Škoda', 'B1'), ('Zetor', 'C1'), "
           "('brzdič', 'D1')");
    f.refreshAll();
    QStringList names;
    bool offered = false;
    QString typed;
    QString focused;
    device(true, [&](TfZarizeni *w) {
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        for (int i = 0; i < w->eNazev->count(); ++i)
            names << w->eNazev->itemText(i);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("T8"));
        QAbstractItemView *popup = w->eNazev->completer()->popup();
        // Typing "T8" shows a popup with exactly one offer, T815.
        offered = popup->isVisible() && popup->model()->rowCount() == 1
                  && popup->model()->index(0, 0).data().toString() == QStringLiteral("T815");
        // Tab goes to the list while it is shown, as the window system does.
        QWidget *target =
            QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        // With the popup open, Tab goes to the popup, as it would on a real desktop. The popup
        // must pass focus on without taking its entry.
        platformKeyClick(target, Qt::Key_Tab, QStringLiteral("\t"));
        typed = w->eNazev->currentText();
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    });
    // In Czech order, as the grids sort.
    QCOMPARE(names, QStringList({"brzdič", "Škoda", "T815", "Zetor"}));
    QVERIFY(offered);
    // The entry keeps what was typed: the offer was shown, not filled in.
    QCOMPARE(typed, QStringLiteral("T8"));
    QCOMPARE(focused, QStringLiteral("eOznaceni"));
}

void TestEditors::documentFilterMatchesEveryFile()
{
    f.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1')");
    f.refreshAll();
    const QString folder = f.home->filePath("doklady");
    QVERIFY(QDir().mkpath(folder));
    // One file without an extension and one with, so the filter is tested on both.
    for (const QString &name : {QStringLiteral("README"), QStringLiteral("navod.pdf")}) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString filter;
    bool pdfListed = false, plainListed = false;
    device(false, [&](TfZarizeni *w) {
        // Registered before chooseDocument is called, so the callback runs while the modal file
        // dialog is open.
        whenModalShown([&](QWidget *modal) {
            auto *od = qobject_cast<QFileDialog *>(modal);
            QVERIFY(od);
            filter = od->selectedNameFilter();
            od->setDirectory(folder);
            auto *model = od->findChild<QFileSystemModel *>();
            QVERIFY(model);
            // QFileSystemModel reads folders in the background, so the test waits until the pdf is
            // listed. README is then checked at a point where the folder has been read.
            QTRY_VERIFY(model->index(folder + "/navod.pdf").isValid());
            pdfListed = true;
            plainListed = model->index(folder + "/README").isValid();
            od->reject();
        });
        // Rejecting the dialog makes chooseDocument return an empty string.
        QCOMPARE(w->chooseDocument(w), QString());
    });
    QCOMPARE(filter, QStringLiteral("Všechny soubory (*.*)"));
    QVERIFY(pdfListed);
    QVERIFY(plainListed);
}

// ---------------------------------------------------------------- catalogue

void TestEditors::catalogueAddRenameDelete()
{
    // A device exists so that a work row can refer to a name later. answerQuestions gives false to
    // the refusal warning and true to the deletion question.
    f.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1')");
    f.refreshAll();
    int result = 0;
    f.answerQuestions({false, true});
    whenShown<Tfutypy>([&](Tfutypy *w) {
        // In browse mode the name entry and Save are disabled, while delete is enabled even with
        // no names yet.
        QVERIFY(!w->eNazev->isEnabled() && !w->bSave->isEnabled() && w->bDele->isEnabled());
        w->bAdd->click();
        // Adding disables Add and enables the name entry; delete stays enabled.
        QVERIFY(w->isEditing() && w->eNazev->isEnabled() && !w->bAdd->isEnabled() && w->bDele->isEnabled());
        typeInto(w->eNazev, QStringLiteral("Výměna oleje"));
        QTest::keyClick(w->eNazev, Qt::Key_Return);
        // Return in the name entry saves and leaves editing, the same as Save.
        QVERIFY(!w->isEditing());
        w->bAdd->click();
        QTest::keyClicks(w->eNazev, QStringLiteral("Brzdy"));
        w->bSave->click();
        // The list is sorted by name; the new name is current.
        QCOMPARE(f.data->tNazvyUk->value("NAZEV").toString(), QStringLiteral("Brzdy"));
        // The work row points at name 1, the first name saved, Výměna oleje.
        f.exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES (1, 1, 1, 1, 100)");
        f.data->tUkony->refresh();
        QCOMPARE(f.data->tUkony->value("LUKONN").toString(), QStringLiteral("Výměna oleje"));
        // Renaming a name in use is allowed.
        f.data->tNazvyUk->locate(1);
        w->bEdit->click();
        QCOMPARE(w->eNazev->text(), QStringLiteral("Výměna oleje"));
        typeInto(w->eNazev, QStringLiteral("Olej"));
        QTest::keyClick(w->eNazev, Qt::Key_Return);
        // Deleting it is refused; the unused one goes after the question.
        w->bDele->click();
        // RECID 2 is Brzdy, which nothing uses, so after the yes it is deleted.
        f.data->tNazvyUk->locate(2);
        w->bDele->click();
        QTest::keyClick(w->lNazev, Qt::Key_Escape);
    });
    result = Tfutypy::showCatalogue(false);
    // Esc in the list gives Cancel, yet the names saved on the way stay saved.
    QCOMPARE(result, int(Tfutypy::Cancel));
    // Only the renamed name is left.
    QCOMPARE(f.scalar("SELECT group_concat(NAZEV, '|') FROM NAZVYUK").toString(), QStringLiteral("Olej"));
    QCOMPARE(f.asked.size(), 2);
    QCOMPARE(f.asked[0].title, QStringLiteral("Upozornění"));
    QCOMPARE(f.asked[0].text, QStringLiteral("Tento název úkonu nelze vymazat, již je použit v záznamech."));
    QCOMPARE(f.asked[1].title, QStringLiteral("Vymazat typ úkonu Brzdy"));
    QCOMPARE(f.asked[1].text, QStringLiteral("Opravdu vymazat tento úkon?"));
    // The prescribed-work grid shows the new name at once.
    QCOMPARE(f.data->tUkony->value("LUKONN").toString(), QStringLiteral("Olej"));
}

void TestEditors::catalogueNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("refused");
    // The duplicate check compares exact text. Only the same spelling is refused; case, inner
    // blanks and a leading blank make a different name, kept as typed.
    QTest::newRow("same text") << "Olej"
                               << "Olej" << true;
    QTest::newRow("other case") << "olej"
                                << "Olej|olej" << false;
    QTest::newRow("extra space inside") << "Ol ej"
                                        << "Ol ej|Olej" << false;
    QTest::newRow("leading space kept") << " Olej"
                                        << " Olej|Olej" << false;
    // A name of blanks is neither saved nor reported; the editor simply stays in editing.
    QTest::newRow("spaces only") << "   "
                                 << "Olej" << false;
    QTest::newRow("quotes and emoji") << "Mazání \"ložisek\" 🛠"
                                      << "Mazání \"ložisek\" 🛠|Olej" << false;
}

void TestEditors::catalogueNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    f.exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Olej')");
    f.refreshAll();
    // One false answer, used by the refusal warning in the duplicate row.
    f.answerQuestions({false});
    bool stillEditing = false;
    whenShown<Tfutypy>([&](Tfutypy *w) {
        w->bAdd->click();
        typeInto(w->eNazev, typed);
        w->bSave->click();
        stillEditing = w->isEditing();
        // Only the blanks-only row is still editing here, and Cancel ends it so that Close works
        // normally.
        if (stillEditing)
            w->bCan->click();
        w->bClose->click();
    });
    // Closing in plain mode returns OK.
    QCOMPARE(Tfutypy::showCatalogue(false), int(Tfutypy::OK));
    // Names are listed sorted and joined by "|" to compare the whole table in one string.
    QCOMPARE(f.scalar("SELECT group_concat(NAZEV, '|') FROM (SELECT NAZEV FROM NAZVYUK ORDER BY NAZEV)").toString(),
             stored);
    // A refused duplicate also ends editing, so only the blanks-only name leaves the editor open.
    QCOMPARE(stillEditing, typed.trimmed().isEmpty());
    QCOMPARE(f.asked.size(), refused ? 1 : 0);
    if (refused) {
        QCOMPARE(f.asked[0].title, QStringLiteral("Pozor"));
        // The warning quotes the name exactly as it was typed.
        QCOMPARE(f.asked[0].text, "Název \"" + typed + "\" nelze uložit, již pravděpodobné existuje.");
    }
    QCOMPARE(f.data->tNazvyUk->state(), TTable::State::Browse);
}

void TestEditors::catalogueChooseMode_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("result");
    // In choose mode the close button reads Vybrat. It and Enter in the list give OK; Esc and the
    // close box give Cancel.
    QTest::newRow("Vybrat") << 0 << int(Tfutypy::OK);
    QTest::newRow("Enter in the list") << 1 << int(Tfutypy::OK);
    QTest::newRow("Esc in the list") << 2 << int(Tfutypy::Cancel);
    QTest::newRow("close box") << 3 << int(Tfutypy::Cancel);
}

void TestEditors::catalogueChooseMode()
{
    QFETCH(int, how);
    QFETCH(int, result);
    f.exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Brzdy'), ('Olej')");
    f.refreshAll();
    QString caption;
    whenShown<Tfutypy>([&](Tfutypy *w) {
        caption = w->bClose->text();
        // RECID 2 is Olej, made current before the window closes.
        f.data->tNazvyUk->locate(2);
        switch (how) {
        case 0:
            w->bClose->click();
            break;
        case 1:
            QTest::keyClick(w->lNazev, Qt::Key_Return);
            break;
        case 2:
            QTest::keyClick(w->lNazev, Qt::Key_Escape);
            break;
        default:
            w->close();
            break;
        }
    });
    QCOMPARE(Tfutypy::showCatalogue(true), result);
    QCOMPARE(caption, QStringLiteral("Vybrat"));
    // Whatever the result, the current name stays on the one located, for the caller to read.
    QCOMPARE(f.data->tNazvyUk->recid(), 2);
}

void TestEditors::catalogueCloseBoxWhileAdding()
{
    whenShown<Tfutypy>([&](Tfutypy *w) {
        // In plain mode the close button reads Zavřít, with the Z marked as its shortcut.
        QCOMPARE(w->bClose->text(), QStringLiteral("&Zavřít"));
        w->bAdd->click();
        typeInto(w->eNazev, QStringLiteral("Rozpracováno"));
        w->close();
    });
    // Closing the window while adding drops the typed name, leaves the table in Browse, and
    // returns Cancel.
    QCOMPARE(Tfutypy::showCatalogue(false), int(Tfutypy::Cancel));
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM NAZVYUK").toInt(), 0);
    QCOMPARE(f.data->tNazvyUk->state(), TTable::State::Browse);
}

void TestEditors::catalogueCzechOrder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found");
    // Typed letters find the first name in Czech order that begins with them, whatever the case.
    // "s" finds STK because Š sorts after S; with no match, the first record "brzdy" stays
    // current.
    QTest::newRow("s") << "s"
                       << "STK";
    QTest::newRow("š") << "š"
                       << "Škoda";
    QTest::newRow("ze") << "ze"
                        << "Zetor";
    QTest::newRow("Či") << "Či"
                        << "čištění";
    QTest::newRow("no such beginning") << "x"
                                       << "brzdy";
}

void TestEditors::catalogueCzechOrder()
{
    QFETCH(QString, typed);
    QFETCH(QString, found);
    // Mixed case and Czech initials, inserted out of order.
    f.exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('STK'), ('brzdy'), ('Škoda'), ('Zetor'), ('čištění')");
    f.refreshAll();
    QStringList order;
    QString current;
    whenShown<Tfutypy>([&](Tfutypy *w) {
        for (int row = 0; row < w->lNazev->model()->rowCount(); ++row)
            order << w->lNazev->model()->index(row, 0).data().toString();
        // first() gives a known starting record, so the no-match row expects "brzdy".
        f.data->tNazvyUk->first();
        // Letters typed into the list find the first name that begins with them.
        for (const QChar c : typed)
            platformKeyClick(w->lNazev, Qt::Key_unknown, QString(c));
        current = f.data->tNazvyUk->value("NAZEV").toString();
        w->bClose->click();
    });
    Tfutypy::showCatalogue(false);
    // Czech order as the grids sort: č after b, Š after S, with case ignored.
    QCOMPARE(order, QStringList({"brzdy", "čištění", "STK", "Škoda", "Zetor"}));
    QCOMPARE(current, found);
}

QTEST_MAIN(TestEditors)
#include "tst_editors.moc"
