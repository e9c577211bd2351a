// The entries the record editors share: typed dates and numbers read the
// same whatever the machine's locale, bad text never becomes a value, and
// texts stop at their limits.

#include "data/formats.h"
#include "data/userhooks.h"
#include "platform/application.h"
#include "widgets/calculatorpopup.h"
#include "widgets/dateentry.h"
#include "widgets/lookupcombo.h"
#include "widgets/memoentry.h"
#include "widgets/numberentry.h"
#include "widgets/unitcombo.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "guitest.h"

#include <cmath>
#include <utility>

class TestEntries : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls cleanup after each test function, so this check runs after every test.
    void cleanup() { failUnseenModalWindows(); }
    // QtTest runs each test below once per row added in its matching _data slot, with QFETCH
    // reading that row's columns.
    void entryNumberRoundTrips_data();
    void entryNumberRoundTrips();
    void dateEntry_data();
    void dateEntry();
    void dateEntryTakesTenCharactersOfDigitsAndDots();
    void numberEntry_data();
    void numberEntry();
    void calculator_data();
    void calculator();
    void calculatorWorksOnTheShownValue();
    void calculatorKeys_data();
    void calculatorKeys();
    void dateEntryShortForms_data();
    void dateEntryShortForms();
    void unitComboMapsValues();
    void memoStopsAtItsLength();
    void helpInAPopupIsItsEntrysTopic_data();
    void helpInAPopupIsItsEntrysTopic();
};

void TestEntries::entryNumberRoundTrips_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Each row pairs a double with the only text expected for it: a decimal comma, a leading
    // minus, and no group separator even at nine digits.
    QTest::newRow("whole") << 5000.0 << "5000";
    QTest::newRow("half") << 12.5 << "12,5";
    QTest::newRow("negative") << -0.25 << "-0,25";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("large") << 999999999.0 << "999999999";
}

// Formats::plainNumber must give the row's text and Formats::parseNumber must give the exact
// double back, under each default locale in turn.
void TestEntries::entryNumberRoundTrips()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    // The same under any machine locale: the program speaks Czech only.
    for (const QLocale &locale : {QLocale(QLocale::English), QLocale(QLocale::Czech), QLocale(QLocale::German)}) {
        // setDefault changes what a default-constructed QLocale uses across the whole process, so
        // Formats must ignore it for this round trip to hold.
        QLocale::setDefault(locale);
        QCOMPARE(Formats::plainNumber(value), text);
        bool ok = false;
        // The exact comparison holds because every value here, such as 12.5 or -0.25, is exactly
        // representable as a double.
        QCOMPARE(Formats::parseNumber(text, &ok), value);
        QVERIFY(ok);
    }
    // Returning to the C locale keeps the rows that follow from starting under German.
    QLocale::setDefault(QLocale::c());
}

void TestEntries::dateEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("empty");
    QTest::newRow("date") << "24.12.2025" << true << false;
    QTest::newRow("one-digit parts") << "1.2.2025" << true << false;
    QTest::newRow("impossible") << "31.04.2025" << false << false;
    // The entry refuses dates up to and including 30.12.1899, and 31.12.1899 is the first one it
    // accepts.
    QTest::newRow("before day 0") << "29.12.1899" << false << false;
    QTest::newRow("day 0 itself") << "30.12.1899" << false << false;
    QTest::newRow("day 1") << "31.12.1899" << true << false;
    // A date cut off before its year neither gives a value nor counts as empty.
    QTest::newRow("unfinished") << "24.12." << false << false;
    QTest::newRow("empty") << "" << false << true;
}

// The entry is given a date first and then cleared with Ctrl+A and Delete, so typing always starts
// from an empty text.
void TestEntries::dateEntry()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    QFETCH(bool, empty);
    TDateEntry entry;
    QSignalSpy changed(&entry, &TDateEntry::changed);
    entry.setDate(QDate(2000, 1, 1));
    QTest::keyClick(entry.edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(entry.edit(), Qt::Key_Delete);
    QTest::keyClicks(entry.edit(), typed);
    QCOMPARE(entry.hasValidDate(), valid);
    QCOMPARE(entry.isEmpty(), empty);
    QCOMPARE(entry.date().isValid(), valid);
    // The spy is connected before setDate. For the empty row nothing is typed, so at least two
    // signals must come from setting the date and clearing it.
    QVERIFY(changed.count() >= 2);
    if (valid)
        QCOMPARE(Formats::dottedDate(entry.date()), Formats::dottedDate(Formats::parseDate(typed)));
}

void TestEntries::dateEntryTakesTenCharactersOfDigitsAndDots()
{
    TDateEntry entry;
    // Dropping the letters leaves "12.03.20250", which is eleven characters. The ten-character
    // limit then refuses the last 0, leaving "12.03.2025".
    QTest::keyClicks(entry.edit(), QStringLiteral("1a2.0b3.2c0250"));
    QCOMPARE(entry.text(), QStringLiteral("12.03.2025"));
    QCOMPARE(entry.date(), QDate(2025, 3, 12));
    // A null QDate empties the entry rather than showing an invalid text.
    entry.setDate(QDate());
    QVERIFY(entry.isEmpty());
    QCOMPARE(entry.calendarTitle(), QStringLiteral("Vyberte datum"));
}

void TestEntries::numberEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<double>("value");
    // Typed keys are filtered, so the shown text can differ from what was typed. The hasValue
    // column says whether the entry yields a number.
    QTest::newRow("comma") << "0,5"
                           << "0,5" << true << 0.5;
    QTest::newRow("grouped") << "12 345"
                             << "12 345" << true << 12345.0;
    QTest::newRow("letters refused while typing") << "1x2"
                                                  << "12" << true << 12.0;
    // The 'e' is refused as it is typed, so "1e20" becomes 120 rather than 1e20.
    QTest::newRow("exponent refused while typing") << "1e20"
                                                   << "120" << true << 120.0;
    // Nine nines round-trip as a value, but ten digits stay visible with no value, so the range
    // ends between them.
    QTest::newRow("beyond the range") << "1000000000"
                                      << "1000000000" << false << 0.0;
    QTest::newRow("two commas") << "1,2,3"
                                << "1,2,3" << false << 0.0;
    QTest::newRow("empty") << ""
                           << "" << false << 0.0;
}

void TestEntries::numberEntry()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, hasValue);
    QFETCH(double, value);
    TNumberEntry entry;
    QTest::keyClicks(entry.edit(), typed);
    QCOMPARE(entry.text(), shown);
    QCOMPARE(entry.value().has_value(), hasValue);
    if (hasValue)
        QCOMPARE(*entry.value(), value);
    // Text that is no number is shown red and is never taken as 0.
    QCOMPARE(entry.isAcceptable(), hasValue || typed.isEmpty());
    // setValue writes the comma form without a group separator: 1234.5 becomes "1234,5", not "1
    // 234,5".
    entry.setValue(QVariant(1234.5));
    QCOMPARE(entry.text(), QStringLiteral("1234,5"));
    // A null QVariant clears the entry instead of writing 0.
    entry.setValue(QVariant());
    QVERIFY(entry.isEmpty());
}

void TestEntries::calculator_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("sum") << "1+2" << true << 3.0;
    // Multiplication binds first: 2+3*4 gives 14, not 20.
    QTest::newRow("precedence") << "2+3*4" << true << 14.0;
    QTest::newRow("brackets and comma") << "12,5 * (3 + 1)" << true << 50.0;
    QTest::newRow("unary minus") << "-(2-5)" << true << 3.0;
    QTest::newRow("division") << "7/2" << true << 3.5;
    // Division by zero yields no value instead of an infinity.
    QTest::newRow("division by zero") << "1/0" << false << 0.0;
    QTest::newRow("unfinished") << "2+" << false << 0.0;
    QTest::newRow("open bracket") << "(2+3" << false << 0.0;
    QTest::newRow("letters") << "2+a" << false << 0.0;
}

void TestEntries::calculator()
{
    QFETCH(QString, expression);
    QFETCH(bool, ok);
    QFETCH(double, value);
    // evaluate is static, so expressions are checked without building a popup.
    const std::optional<double> result = TCalculatorPopup::evaluate(expression);
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(*result, value);
}

void TestEntries::calculatorWorksOnTheShownValue()
{
    TCalculatorPopup calculator;
    calculator.setValue(120.5);
    calculator.show();
    // An operator continues the shown value; a digit replaces it.
    QTest::keyClicks(calculator.display, QStringLiteral("*2+3"));
    // 120.5*2 is 241, and +3 gives 244. value_or(-1) turns a missing result into a failed
    // comparison rather than a read of an empty optional.
    QCOMPARE(calculator.value().value_or(-1), 244.0);
    calculator.setValue(7);
    // Typing a digit straight after setValue starts a new number, so 7 becomes 9 instead of 79.
    QTest::keyClicks(calculator.display, QStringLiteral("9"));
    QCOMPARE(calculator.value().value_or(-1), 9.0);
    calculator.setValue(0.5);
    // The buttons are found by object name, so renaming them breaks this test. The clicks compute
    // 0.5+1, which is shown as "1,5".
    calculator.findChild<QPushButton *>(QStringLiteral("key+"))->click();
    calculator.findChild<QPushButton *>(QStringLiteral("key1"))->click();
    calculator.findChild<QPushButton *>(QStringLiteral("key="))->click();
    QCOMPARE(calculator.display->text(), QStringLiteral("1,5"));
}

void TestEntries::calculatorKeys_data()
{
    QTest::addColumn<QString>("keys"); // \r Enter, \x1b Esc, the rest typed
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entry");
    // Every row starts from an entry holding "10". The shown column is the calculator's display
    // when it closes, and the entry column is the entry's text afterwards.
    QTest::newRow("= computes") << "*3="
                                << "30"
                                << "10";
    QTest::newRow("Enter computes") << "*3\r"
                                    << "30"
                                    << "10";
    QTest::newRow("Enter on the computed value takes it") << "*3\r\r"
                                                          << "30"
                                                          << "30";
    QTest::newRow("Enter on the shown value takes it") << "\r"
                                                       << "10"
                                                       << "10";
    // A lone operator cannot be computed, so Enter leaves "10*" on the display and the popup stays
    // open until it is rejected below.
    QTest::newRow("Enter on a wrong expression keeps the calculator") << "*\r"
                                                                      << "10*"
                                                                      << "10";
    QTest::newRow("Esc leaves the entry") << "+5=\x1b"
                                          << "15"
                                          << "10";
}

void TestEntries::calculatorKeys()
{
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QString, entry);
    TNumberEntry number;
    // setText gives every row the same starting value for the calculator to pick up.
    number.setText(QStringLiteral("10"));
    number.show();
    QString seen;
    // The callback gets the popup once it is shown modal. The checks after the Alt+Down keystroke
    // rely on it having run by then.
    whenModalShown([&](QWidget *w) {
        auto *calculator = qobject_cast<TCalculatorPopup *>(w);
        QVERIFY(calculator);
        for (const QChar c : keys) {
            // The display is recorded before each key. If a key closes the popup, the keys after
            // it are skipped and seen keeps the last text it showed.
            seen = calculator->display->text();
            if (!calculator->isVisible())
                return;
            if (c == QLatin1Char('\r'))
                platformKeyClick(calculator->display, Qt::Key_Return, QStringLiteral("\r"));
            else if (c == QLatin1Char('\x1b'))
                platformKeyClick(calculator->display, Qt::Key_Escape, QStringLiteral("\x1b"));
            else
                QTest::keyClicks(calculator->display, QString(c));
        }
        seen = calculator->display->text();
        // Rejecting a popup that is still open closes it without taking its value, so such rows
        // leave the entry at "10".
        if (calculator->isVisible())
            calculator->reject();
    });
    // Alt+Down opens the calculator.
    QTest::keyClick(number.edit(), Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(seen, shown);
    QCOMPARE(number.text(), entry);
}

void TestEntries::dateEntryShortForms_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("marked");
    QTest::newRow("full") << "15.09.2026"
                          << "15.09.2026" << false;
    QTest::newRow("one-digit parts") << "1.1.2026"
                                     << "01.01.2026" << false;
    QTest::newRow("two-digit year") << "1.1.26"
                                    << "01.01.2026" << false;
    // Two-digit years 26 and 99 become 2026 and 1999, so the century depends on the two digits.
    QTest::newRow("last century") << "31.12.99"
                                  << "31.12.1999" << false;
    // Six digits read as ddmmyy and eight digits as ddmmyyyy, with the dots added when shown.
    QTest::newRow("six digits") << "010126"
                                << "01.01.2026" << false;
    QTest::newRow("eight digits") << "20112026"
                                  << "20.11.2026" << false;
    // Text that is no date is left as typed and marked instead of being cleared.
    QTest::newRow("no such day") << "32.01.2026"
                                 << "32.01.2026" << true;
    QTest::newRow("no year") << "1.1"
                             << "1.1" << true;
    QTest::newRow("empty") << ""
                           << "" << false;
}

void TestEntries::dateEntryShortForms()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, marked);
    TDateEntry entry;
    entry.show();
    QTest::keyClicks(entry.edit(), typed);
    // Enter (or leaving the entry) shows the date as the program does.
    platformKeyClick(entry.edit(), Qt::Key_Return, QStringLiteral("\r"));
    QCOMPARE(entry.text(), shown);
    QCOMPARE(entry.isMarked(), marked);
    // A mark always comes with a non-empty tooltip. Empty text is unmarked but still has no valid
    // date.
    QCOMPARE(entry.edit()->toolTip().isEmpty(), !marked);
    QCOMPARE(entry.hasValidDate(), !marked && !typed.isEmpty());
    // A mark goes as soon as the text is a date again.
    if (marked) {
        // selectAll makes the typed date replace the marked text instead of adding to it.
        entry.edit()->selectAll();
        QTest::keyClicks(entry.edit(), QStringLiteral("02.02.2026"));
        QVERIFY(!entry.isMarked());
    }
}

void TestEntries::unitComboMapsValues()
{
    TUnitCombo units;
    // Each unit name is paired with the value stored at the same position. No unit is chosen at
    // first, so value() is null.
    units.fillUnits({QStringLiteral("km"), QStringLiteral("hod"), QStringLiteral("dnů")},
                    {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    QVERIFY(units.value().isNull());
    // setValue finds the item by its stored value, so 2 selects "hod".
    units.setValue(2);
    QCOMPARE(units.currentText(), QStringLiteral("hod"));
    QCOMPARE(units.value().toLongLong(), 2);
    units.removeUnit(2);
    units.setValue(3);
    // After removeUnit(2), the value 3 matches no item. The combo then clears to index -1 with a
    // null value, instead of keeping "hod".
    QCOMPARE(units.currentIndex(), -1);
    QVERIFY(units.value().isNull());
    units.setValue(QVariant());
    QCOMPARE(units.currentIndex(), -1);
    // An unknown value clears the selection, just as a null QVariant does.
    units.setValue(7);
    QCOMPARE(units.currentIndex(), -1);
}

void TestEntries::memoStopsAtItsLength()
{
    TMemoEntry memo;
    memo.setMaxLength(10);
    memo.show();
    // Of the thirteen characters typed, only the first ten fit.
    QTest::keyClicks(&memo, QStringLiteral("0123456789abc"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("0123456789"));
    // Pasting keeps what fits.
    memo.clear();
    QTest::keyClicks(&memo, QStringLiteral("ab"));
    QApplication::clipboard()->setText(QStringLiteral("cdefghijklmnop"));
    memo.paste();
    // "ab" leaves room for eight pasted characters, so "cdefghij" goes in and the rest is dropped.
    QCOMPARE(memo.toPlainText(), QStringLiteral("abcdefghij"));
    // A stored text that is longer already is shown whole; typing cannot
    // make it longer still, deleting and typing again can.
    memo.setPlainText(QString(20, QLatin1Char('x')));
    QCOMPARE(memo.toPlainText().size(), 20);
    memo.moveCursor(QTextCursor::End);
    QTest::keyClicks(&memo, QStringLiteral("y"));
    QCOMPARE(memo.toPlainText(), QString(20, QLatin1Char('x')));
    QTest::keyClick(&memo, Qt::Key_Backspace);
    QTest::keyClicks(&memo, QStringLiteral("yz"));
    // After one Backspace the text has 19 characters and 'y' is accepted, but 'z' is refused: the
    // overlong text grows back to 20 and no further.
    QCOMPARE(memo.toPlainText(), QString(19, QLatin1Char('x')) + QStringLiteral("y"));
    QCOMPARE(memo.font().family(), QStringLiteral("Courier New"));
}

void TestEntries::helpInAPopupIsItsEntrysTopic_data()
{
    // An entryTopic of 0 leaves the entry without its own topic, so the popup falls back to the
    // editor's 401.
    QTest::addColumn<bool>("calendar");
    QTest::addColumn<int>("entryTopic");
    QTest::addColumn<int>("topic");
    QTest::newRow("calendar, the editor's topic") << true << 0 << 401;
    QTest::newRow("calendar, the entry's own topic") << true << 402 << 402;
    QTest::newRow("calculator, the editor's topic") << false << 0 << 401;
    QTest::newRow("calculator, the entry's own topic") << false << 402 << 402;
}

void TestEntries::helpInAPopupIsItsEntrysTopic()
{
    QFETCH(bool, calendar);
    QFETCH(int, entryTopic);
    QFETCH(int, topic);
    static bool helpKey = false;
    // The function runs once per row and the static flag outlives each run, so only the first row
    // installs the help key.
    if (!std::exchange(helpKey, true))
        installHelpKey(qApp);
    QList<int> topics;
    // The recorder keeps every topic asked for. The final comparison needs exactly one F1 request,
    // for the expected topic.
    CoreUi::setHelp([&topics](int asked) {
        topics << asked;
        return true;
    });
    QWidget editor;
    setHelpContext(&editor, 401);
    auto *layout = new QVBoxLayout(&editor);
    auto *date = new TDateEntry(&editor);
    auto *number = new TNumberEntry(&editor);
    layout->addWidget(date);
    layout->addWidget(number);
    // The static_cast gives both branches of the conditional the same QWidget* type.
    QWidget *entry = calendar ? static_cast<QWidget *>(date) : number;
    if (entryTopic > 0)
        setHelpContext(entry, entryTopic);
    editor.show();
    QString popupName;
    whenModalShown([&popupName](QWidget *popup) {
        popupName = popup->objectName();
        QWidget *focused = QApplication::focusWidget();
        // F1 goes to the focused widget when it lies inside the popup, and to the popup itself
        // otherwise.
        QTest::keyClick(focused && focused->window() == popup ? focused : popup, Qt::Key_F1);
        qobject_cast<QDialog *>(popup)->reject();
    });
    QTest::keyClick(calendar ? date->edit() : number->edit(), Qt::Key_Down, Qt::AltModifier);
    // The recorder captures the local list by reference, so it is removed before any QCOMPARE can
    // return early from this function.
    CoreUi::setHelp(nullptr);
    // The popup's object name shows whether the calendar or the calculator opened.
    QCOMPARE(popupName, calendar ? QStringLiteral("calendarPopup") : QStringLiteral("calculatorPopup"));
    QCOMPARE(topics, QList<int>{topic});
}

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is defined in this file.
QTEST_MAIN(TestEntries)
#include "tst_entries.moc"
