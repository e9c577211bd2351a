// The date-range dialog: its first-use defaults, the date entries following
// "celý seznam", the condition it returns, and the choice it remembers per
// list in the settings file (also after Cancel).

#include "data/datamodule.h"
#include "data/formats.h"
#include "data/userhooks.h"
#include "dialogs/daterangedialog.h"
#include "guitest.h"
#include "platform/application.h"
#include "scratchdir.h"

#include "widgets/dateentry.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

// Tests for the date-range dialog TfDatF. Each test gets a fresh scratch directory and data module
// from init(), and cleanup() takes them down again. Most tests open the dialog through ask(),
// which works on it while askDateRange() blocks.
class TestDateRangeDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so no test sees the help topics or the module of another test.
    void init();
    // Runs after each test and undoes the global state that init() set up.
    void cleanup();

    void firstUse();
    void tickingEnablesTheDates();
    void answers_data();
    void answers();
    void choiceIsKeptPerList();
    void startAfterEndGivesAnEmptyList();
    void helpTopic1001();
    void typedByKeyboard_data();
    void typedByKeyboard();
    void enterInTheStartDateGoesToTheEndDate();

private:
    // Opens the dialog for the section, lets `act` work on it, and returns the result.
    int ask(const QString &section, const QString &column, QString &condition, std::function<void(TfDatF *)> act);

    // Replaced in each init(). XDG_DATA_HOME is pointed at this directory for the test.
    std::unique_ptr<ScratchDir> m_home;
    // Reset in cleanup() before the global pointer to it is cleared, so the pointer never outlives
    // the module.
    std::unique_ptr<Tdm> m_data;
    // Help topics in the order the handler installed in init() received them.
    QList<int> m_helpTopics;
};

void TestDateRangeDialog::init()
{
    m_home = std::make_unique<ScratchDir>();
    // Set before the data module is created below, so the module is created with the scratch path
    // already in the environment.
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_helpTopics.clear();
    // The handler only records the topic and returns true, so no help window opens. helpTopic1001
    // compares the whole list, so each request counts.
    CoreUi::setHelp([this](int topic) {
        m_helpTopics << topic;
        return true;
    });
    m_data = std::make_unique<Tdm>();
    // Assigned before DataModuleCreate() is called on the module.
    dm = m_data.get();
    m_data->DataModuleCreate();
}

void TestDateRangeDialog::cleanup()
{
    // Checked first, while the module still exists, so a modal window nobody handled fails the
    // test that left it.
    failUnseenModalWindows();
    m_data.reset();
    dm = nullptr;
    // Removes the handler, because the lambda captures this test object.
    CoreUi::setHelp(nullptr);
}

// The handler is registered before askDateRange() starts, because askDateRange() blocks until the
// dialog closes. Only the handler can act on the dialog while it is open.
int TestDateRangeDialog::ask(const QString &section, const QString &column, QString &condition,
                             std::function<void(TfDatF *)> act)
{
    bool shown = false;
    whenModalShown([&shown, act](QWidget *w) {
        auto *dialog = qobject_cast<TfDatF *>(w);
        // Set only when the modal window is a TfDatF, so some other modal window does not count as
        // the date-range dialog.
        shown = dialog;
        if (dialog)
            act(dialog);
    });
    // Preset so a test can tell that askDateRange() wrote the condition. firstUse expects an empty
    // string after OK with the whole list ticked, which this value would not pass.
    condition = QStringLiteral("stale");
    const int result = TfDatF::askDateRange(nullptr, section, column, condition);
    // Only a warning, because the caller's checks on the result and the condition already fail
    // when the dialog never appeared.
    if (!shown)
        qWarning("the date-range dialog did not show");
    return result;
}

// The "repoproved" section has no stored choice in a fresh scratch home, so the dialog shows its
// defaults. On 17.05 the range would be 01.05. to 17.05., with "celý seznam" ticked and both dates
// disabled.
void TestDateRangeDialog::firstUse()
{
    QString condition;
    const QDate today = Formats::today();
    const int result = ask("repoproved", "PROVEDENO", condition, [today](TfDatF *d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Datum od - do"));
        QVERIFY(d->checkAll->isChecked());
        QCOMPARE(d->checkAll->text(), QStringLiteral("celý seznam"));
        QVERIFY(!d->dOd->isEnabled());
        QVERIFY(!d->dDo->isEnabled());
        QCOMPARE(d->dOd->date(), QDate(today.year(), today.month(), 1));
        QCOMPARE(d->dDo->date(), today);
        // The exact size the dialog opens at on first use.
        QCOMPARE(d->size(), QSize(320, 224));
        // The start date shows as day, month and year with leading zeros, for example 01.05.2024.
        QCOMPARE(d->dOd->text(), QDate(today.year(), today.month(), 1).toString("dd.MM.yyyy"));
        d->BitBtn1->click();
    });
    // OK gives 1. The tick means no date limit, so the condition is empty rather than "stale".
    QCOMPARE(result, 1);
    QCOMPARE(condition, QString());
    // The choice is stored under the list's own section: "1" for the tick, and the end date in the
    // same dotted form as shown.
    QCOMPARE(m_data->iniFile->readString("repoproved", "check", ""), QStringLiteral("1"));
    QCOMPARE(m_data->iniFile->readString("repoproved", "ddo", ""), today.toString("dd.MM.yyyy"));
}

// Built directly rather than through askDateRange(), so no modal loop runs. iniSection must be set
// before loadSettings() so the right section is read.
void TestDateRangeDialog::tickingEnablesTheDates()
{
    TfDatF dialog;
    dialog.iniSection = "repoprovoz";
    dialog.loadSettings();
    // Unticking enables both date entries, and ticking again disables them. The widgets' enabled
    // state follows the checkbox at once, with no other event needed.
    dialog.checkAll->setChecked(false);
    QVERIFY(dialog.dOd->isEnabled());
    QVERIFY(dialog.dDo->isEnabled());
    dialog.checkAll->setChecked(true);
    QVERIFY(!dialog.dOd->isEnabled());
    QVERIFY(!dialog.dDo->isEnabled());
}

// "how" names the way the dialog is closed. "result" is what askDateRange() returns and
// "condition" is the text it writes back.
void TestDateRangeDialog::answers_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("how"); // ok, cancel, escape
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("condition");
    // The condition starts with a space and AND so it can be appended to an existing WHERE clause.
    // Both bounds are ISO dates with >= and <=, so the range includes both ends.
    QTest::newRow("January") << "PROVEDENO" << false << QDate(2024, 1, 1) << QDate(2024, 1, 31) << "ok" << 1
                             << " AND PROVEDENO>='2024-01-01' AND PROVEDENO<='2024-01-31'";
    QTest::newRow("March, operation records") << "DATUM" << false << QDate(2024, 3, 1) << QDate(2024, 3, 31) << "ok"
                                              << 1 << " AND DATUM>='2024-03-01' AND DATUM<='2024-03-31'";
    // With the tick set, the dates are ignored and the condition is empty even though a range was
    // typed.
    QTest::newRow("whole list") << "DATUM" << true << QDate(2024, 3, 1) << QDate(2024, 3, 31) << "ok" << 1 << "";
    // Cancel and Escape both give 2 and an empty condition, replacing the preset "stale" text.
    QTest::newRow("cancel") << "DATUM" << false << QDate(2024, 3, 1) << QDate(2024, 3, 31) << "cancel" << 2 << "";
    QTest::newRow("escape") << "DATUM" << false << QDate(2024, 3, 1) << QDate(2024, 3, 31) << "escape" << 2 << "";
}

// Sets the tick and the dates in the dialog the way the row says, then closes it by the row's
// method.
void TestDateRangeDialog::answers()
{
    QFETCH(QString, column);
    QFETCH(bool, whole);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, how);
    QString condition;
    const int result = ask("repoprovoz", column, condition, [&](TfDatF *d) {
        // The tick is set before the dates. The entries are disabled while it is set, but
        // setDate() still stores the dates.
        d->checkAll->setChecked(whole);
        d->dOd->setDate(from);
        d->dDo->setDate(to);
        if (how == "ok")
            d->BitBtn1->click();
        else if (how == "cancel")
            d->BitBtn2->click();
        else
            QTest::keyClick(d, Qt::Key_Escape);
    });
    // QTEST compares against the data column with the same name.
    QTEST(result, "result");
    QTEST(condition, "condition");
}

// One scratch home serves all steps here, so each ask() reads what the step before it left in the
// settings file.
void TestDateRangeDialog::choiceIsKeptPerList()
{
    QString condition;
    // Cancel after changing the choice still keeps it for the next time.
    ask("repoprovoz", "DATUM", condition, [](TfDatF *d) {
        d->checkAll->setChecked(false);
        d->dOd->setDate(QDate(2023, 5, 2));
        d->dDo->setDate(QDate(2023, 6, 30));
        d->BitBtn2->click();
    });
    // The start date is saved as 02.05.2023 and the tick as "0" although Cancel closed the dialog.
    QCOMPARE(m_data->iniFile->readString("repoprovoz", "dod", ""), QStringLiteral("02.05.2023"));
    QCOMPARE(m_data->iniFile->readString("repoprovoz", "check", ""), QStringLiteral("0"));
    // The second opening reads back the unticked state and both dates. The dates are then enabled,
    // and OK builds the range from them.
    const int result = ask("repoprovoz", "DATUM", condition, [](TfDatF *d) {
        QVERIFY(!d->checkAll->isChecked());
        QVERIFY(d->dOd->isEnabled());
        QCOMPARE(d->dOd->date(), QDate(2023, 5, 2));
        QCOMPARE(d->dDo->date(), QDate(2023, 6, 30));
        d->BitBtn1->click();
    });
    QCOMPARE(result, 1);
    QCOMPARE(condition, QStringLiteral(" AND DATUM>='2023-05-02' AND DATUM<='2023-06-30'"));
    // The other list keeps its own choice.
    ask("repoproved", "PROVEDENO", condition, [](TfDatF *d) {
        QVERIFY(d->checkAll->isChecked());
        d->BitBtn1->click();
    });
    QCOMPARE(condition, QString());
    // A damaged date in the settings file falls back to its default.
    m_data->iniFile->writeString("repoprovoz", "ddo", "31.02.abc");
    ask("repoprovoz", "DATUM", condition, [](TfDatF *d) {
        QCOMPARE(d->dDo->date(), Formats::today());
        d->BitBtn2->click();
    });
}

// Runs the condition as SQL against the real table, so it tests the text that rangeCondition()
// produces rather than the dialog.
void TestDateRangeDialog::startAfterEndGivesAnEmptyList()
{
    QSqlQuery q(m_data->db);
    QVERIFY(q.exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1')"));
    // The record refers to device 1, the first row put into the empty ZARIZENI table.
    QVERIFY(q.exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, '2024-03-10', 1, 10)"));
    // From 31.03. to 01.03.: no DATUM can be both >= '2024-03-31' and <= '2024-03-01'. A reversed
    // range matches nothing and is not swapped.
    const QString condition = TfDatF::rangeCondition("DATUM", QDate(2024, 3, 31), QDate(2024, 3, 1));
    QVERIFY(q.exec("SELECT COUNT(*) FROM PROVOZ WHERE ZARID=1" + condition));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    // From 10.03. to 10.03.: the record's '2024-03-10' equals both bounds, so it is counted.
    QVERIFY(q.exec("SELECT COUNT(*) FROM PROVOZ WHERE ZARID=1"
                   + TfDatF::rangeCondition("DATUM", QDate(2024, 3, 10), QDate(2024, 3, 10))));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1); // both ends included
}

// The dialog carries help context 1001. The help button and F1 in the checkbox both ask for it, so
// the handler gets 1001 twice.
void TestDateRangeDialog::helpTopic1001()
{
    QString condition;
    ask("repoproved", "PROVEDENO", condition, [](TfDatF *d) {
        QCOMPARE(helpContextOf(d), 1001);
        d->helpBtn->click();
        // F1 reaches the help handler through the key handling installHelpKey() set up in main().
        QTest::keyClick(d->checkAll, Qt::Key_F1);
        d->BitBtn2->click();
    });
    QCOMPARE(m_helpTopics, QList<int>({1001, 1001}));
}

// Dates typed by hand into the two entries after the tick is cleared with the Space key.
void TestDateRangeDialog::typedByKeyboard_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("condition");
    QTest::newRow("as the program shows dates")
        << "15.09.2026"
        << "20.11.2026" << 1 << " AND DATUM>='2026-09-15' AND DATUM<='2026-11-20'";
    // Short forms: "1.9.26" is read as 01.09.2026 and "301126" as 30.11.2026, so both come out as
    // full dates in the condition.
    QTest::newRow("short forms") << "1.9.26"
                                 << "301126" << 1 << " AND DATUM>='2026-09-01' AND DATUM<='2026-11-30'";
    // An unreadable date keeps OK from taking it: Enter does nothing.
    QTest::newRow("no such day") << "15.09.2026"
                                 << "31.02.2026" << 2 << "";
}

// Drives the dialog by keyboard only: Space on the tick, Tab into each date, Ctrl+A to select the
// old text, typing, then Return.
void TestDateRangeDialog::typedByKeyboard()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QString condition;
    QString toShown;
    const int result = ask("repoprovoz", "DATUM", condition, [&](TfDatF *d) {
        // Key clicks go to the focus widget, which only works while the dialog is the active
        // window.
        QApplication::setActiveWindow(d);
        QVERIFY(QTest::qWaitForWindowActive(d));
        d->checkAll->setFocus();
        // The fresh scratch home makes the tick set, so Space clears it and enables both dates for
        // the Tab steps below.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        for (const QString &typed : {from, to}) {
            platformKeyClick(QApplication::focusWidget(), Qt::Key_Tab, QStringLiteral("\t"));
            // Ctrl+A selects the date already shown, so the typed text replaces it instead of
            // being inserted into it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), typed);
        }
        platformKeyClick(QApplication::focusWidget(), Qt::Key_Return, QStringLiteral("\r"));
        // Read before the reject below, so the test sees what the end entry showed when Enter was
        // refused.
        toShown = d->dDo->text();
        // Closes a dialog that Enter did not accept, so askDateRange() returns and the test can go
        // on.
        if (d->isVisible())
            d->reject();
    });
    QTEST(result, "result");
    QTEST(condition, "condition");
    // When the date was refused, the end entry must still show the text as typed rather than a
    // corrected date.
    if (result != 1)
        QCOMPARE(toShown, to);
}

// Return in the start date must move the focus to the end date instead of accepting. The stored
// end date 31.12.2025 would give a range the user did not type.
void TestDateRangeDialog::enterInTheStartDateGoesToTheEndDate()
{
    // The end date kept from the last time is not the one the user means.
    m_data->iniFile->writeBool("repoprovoz", "check", false);
    // Unticked, with an end date from an earlier use, so both dates are enabled when the dialog
    // opens.
    m_data->iniFile->writeString("repoprovoz", "ddo", "31.12.2025");
    QString condition;
    QString focusAfterStart;
    const int result = ask("repoprovoz", "DATUM", condition, [&](TfDatF *d) {
        QApplication::setActiveWindow(d);
        QVERIFY(QTest::qWaitForWindowActive(d));
        d->dOd->edit()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), "1.3.2026");
        platformKeyClick(QApplication::focusWidget(), Qt::Key_Return, QStringLiteral("\r"));
        // If the first Return already closed the dialog, the focus check is empty and the compare
        // below fails.
        if (!d->isVisible())
            return;
        focusAfterStart =
            QApplication::focusWidget() ? QApplication::focusWidget()->parentWidget()->objectName() : QString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), "31.3.2026");
        platformKeyClick(QApplication::focusWidget(), Qt::Key_Return, QStringLiteral("\r"));
        // Closes a dialog that the second Return left open, so the result then shows as 2.
        if (d->isVisible())
            d->reject();
    });
    QCOMPARE(focusAfterStart, QStringLiteral("dDo"));
    QCOMPARE(result, 1);
    QCOMPARE(condition, QStringLiteral(" AND DATUM>='2026-03-01' AND DATUM<='2026-03-31'"));
}

// Runs all tests of this file under the program's own application class.
int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    // Installed before the tests run, so F1 in helpTopic1001 reaches the help handler.
    installHelpKey(&app);
    TestDateRangeDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_daterangedialog.moc"
