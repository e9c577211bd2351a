// The question and message dialog: kinds, buttons, focus, results, the
// error form and the help button.

#include "data/apperror.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "guitest.h"
#include "platform/application.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Snapshot of what a shown TfDialogy displays. It is filled inside the modal callback, before the
// dialog is closed, so the checks can run after showDialog has returned.
struct Seen
{
    QString caption;
    QString text;
    bool yesVisible = false;
    bool nextVisible = false;
    QString nextText;
    QString closeCaption;
    QString focus;
    bool hasIcon = false;
    bool helpVisible = false;
    // Both the bar's visibility and its policy are kept: under Qt::ScrollBarAsNeeded the bar can
    // still be hidden when the text fits, so only the pair tells the plain form from the error
    // form.
    bool scrollBarShown = false;
    Qt::ScrollBarPolicy scrollPolicy = Qt::ScrollBarAsNeeded;
};

// Returns a default Seen when the widget is not a TfDialogy. The comparisons then fail on the
// empty values instead of dereferencing a null pointer.
Seen look(QWidget *dialog)
{
    auto *d = qobject_cast<TfDialogy *>(dialog);
    Seen s;
    if (!d)
        return s;
    s.caption = d->windowTitle();
    s.text = d->memo->toPlainText();
    s.yesVisible = d->btnYOK->isVisible();
    s.nextVisible = d->lNext->isVisible();
    s.nextText = d->lNext->text();
    s.closeCaption = d->btnNCan->text();
    // Focus is recorded by object name, and stays empty when nothing inside the dialog has focus.
    s.focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
    // A null pixmap on the icon label counts as no icon.
    s.hasIcon = !d->ico->pixmap().isNull();
    s.helpVisible = d->btnHlp->isVisible();
    s.scrollBarShown = d->memo->verticalScrollBar()->isVisible();
    s.scrollPolicy = d->memo->verticalScrollBarPolicy();
    return s;
}

} // namespace

class TestQuestionDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function. Any watcher that was registered but whose window never
    // appeared fails the test here instead of leaking into the next test.
    void cleanup() { failUnseenModalWindows(); }
    void kinds_data();
    void kinds();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void helpButton_data();
    void helpButton();
    void enterOnTheHelpButtonOpensHelp();
    void errorForm();
    void errorFormWithoutError();
    void longTexts();
    void aWatcherWithoutItsWindowFails_data();
    void aWatcherWithoutItsWindowFails();
    void aWatcherForAWindowThatMayComeStaysQuiet();
};

// Kinds 0 to 3 are the known kinds; 9 is outside them and keeps whatever the designed form shows.
void TestQuestionDialog::kinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("yesVisible");
    QTest::addColumn<bool>("nextVisible");
    QTest::addColumn<QString>("closeCaption");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("hasIcon");

    QTest::newRow("warning") << 0 << true << true << "Ne"
                             << "btnNCan" << true;
    QTest::newRow("error") << 1 << false << false << "Storno"
                           << "btnNCan" << true;
    QTest::newRow("information") << 2 << false << false << "Zavřít"
                                 << "btnNCan" << true;
    QTest::newRow("question") << 3 << true << true << "Ne"
                              << "btnYOK" << true;
    // The empty focus column makes kinds() skip the focus check for this row; no icon is loaded
    // either.
    QTest::newRow("other kind keeps the design") << 9 << true << true << "Ne"
                                                 << "" << false;
}

void TestQuestionDialog::kinds()
{
    QFETCH(int, kind);
    Seen seen;
    // showDialog blocks until the dialog closes, so the callback takes the snapshot and then
    // closes the dialog with Escape.
    whenModalShown([&](QWidget *w) {
        seen = look(w);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // The last argument is the help topic; 0 keeps the "?" button hidden, as checked at the end.
    const int result = showDialog("Vymazat údržbu", "Opravdu vymazat\r\nvybraný záznam údržby?", kind, 0);
    QCOMPARE(result, 7); // Escape always gives the closing button's result
    // The caption gets three leading spaces, and the message's \r\n reaches the memo as a single
    // line break.
    QCOMPARE(seen.caption, QString("   Vymazat údržbu"));
    QCOMPARE(seen.text, QString("Opravdu vymazat\nvybraný záznam údržby?"));
    QTEST(seen.yesVisible, "yesVisible");
    QTEST(seen.nextVisible, "nextVisible");
    // This label reads the same for every kind here; the error form on showErrorDialog shows
    // different wording.
    QCOMPARE(seen.nextText, QString("P o k r a č o v a t  ?"));
    QTEST(seen.closeCaption, "closeCaption");
    QFETCH(QString, focus);
    // An empty focus column skips the check.
    if (!focus.isEmpty())
        QCOMPARE(seen.focus, focus);
    QTEST(seen.hasIcon, "hasIcon");
    QVERIFY(!seen.helpVisible);
}

// Result 6 is the btnYOK answer and 7 the btnNCan answer (see errorForm, where clicking btnYOK
// gives 6).
void TestQuestionDialog::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("result");
    QTest::newRow("question: focus on Ano") << 3 << 6;
    QTest::newRow("warning: focus on Ne") << 0 << 7;
    // Information hides btnYOK (see kinds_data), so Enter can only reach the closing button.
    QTest::newRow("information never says yes") << 2 << 7;
}

void TestQuestionDialog::enterPressesTheFocusedButton()
{
    QFETCH(int, kind);
    whenModalShown([](QWidget *w) {
        // The key goes to the application's focus widget, or to the dialog itself when the window
        // system has not activated it yet.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Return);
    });
    QTEST(showDialog("Otázka", "Text", kind, 0), "result");
}

void TestQuestionDialog::helpButton_data()
{
    QTest::addColumn<int>("topic");
    QTest::addColumn<bool>("visible");
    QTest::newRow("0 hides") << 0 << false;
    QTest::newRow("negative hides") << -5 << false;
    QTest::newRow("701 shows") << 701 << true;
}

void TestQuestionDialog::helpButton()
{
    QFETCH(int, topic);
    QFETCH(bool, visible);
    QList<int> opened;
    // The help hook records every topic it is asked to open, in order.
    CoreUi::setHelp([&](int t) {
        opened << t;
        return false;
    });
    // The F1 handler acts on the whole application, so a static flag installs it only on the first
    // data row; later rows reuse it.
    static bool keyInstalled = false;
    if (!keyInstalled) {
        installHelpKey(qApp);
        keyInstalled = true;
    }
    bool helpVisible = false;
    whenModalShown([&](QWidget *w) {
        auto *d = qobject_cast<TfDialogy *>(w);
        helpVisible = d->btnHlp->isVisible();
        // The button is clicked only when shown, so on rows where it is hidden only F1 reaches the
        // hook.
        if (helpVisible)
            d->btnHlp->click();
        // F1 opens the dialog's own topic too (the contents when it has none).
        QTest::keyClick(d->btnYOK, Qt::Key_F1);
        // Closes with the yes button, which is why showDialog returns 6 on every row.
        d->btnYOK->click();
    });
    QCOMPARE(showDialog("Zloha dat", "Chystáte se pořídit zálohu dat.", 3, topic), 6);
    // The hook captures the local list by reference, so it is cleared before any comparison can
    // return from the function early.
    CoreUi::setHelp(nullptr);
    QCOMPARE(helpVisible, visible);
    // With topic 701, the button and F1 each open 701, giving {701, 701}. With 0 or -5, only F1
    // fires, and it opens 0.
    QCOMPARE(opened, visible ? QList<int>({topic, topic}) : QList<int>({0}));
}

// The "?" is a Tab stop of the question: Enter on it opens help, as Space
// does, instead of answering "Ne" for the default button.
void TestQuestionDialog::enterOnTheHelpButtonOpensHelp()
{
    QList<int> opened;
    CoreUi::setHelp([&](int t) {
        opened << t;
        return false;
    });
    bool stillOpen = false;
    whenModalShown([&](QWidget *w) {
        auto *d = qobject_cast<TfDialogy *>(w);
        // TabFocusReason gives the button focus as if it had been reached with Tab.
        d->btnHlp->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d->btnHlp, Qt::Key_Return);
        // Read between the two keys: Return on the help button must open help without answering
        // and closing the dialog.
        stillOpen = d->isVisible();
        // Key_Enter (the keypad key) is tried too; each key adds one entry to the list.
        QTest::keyClick(d->btnHlp, Qt::Key_Enter);
        d->btnYOK->click();
    });
    // Kind 0 puts the default focus on "Ne", so an Enter that answered would give 7; only the
    // final click gives 6.
    QCOMPARE(showDialog("Obnova dat", "Pozor!", 0, 701), 6);
    CoreUi::setHelp(nullptr);
    QVERIFY(stillOpen);
    QCOMPARE(opened, QList<int>({701, 701}));
}

void TestQuestionDialog::errorForm()
{
    Seen seen;
    whenModalShown([&](QWidget *w) {
        seen = look(w);
        qobject_cast<TfDialogy *>(w)->btnYOK->click();
    });
    const AppError error("file is not a database");
    // The arguments are the caption, the message, the error whose message is appended, and the
    // help topic.
    const int result = showErrorDialog("Kritická chyba", "Soubor nelze otevřít!", &error, 0);
    QCOMPARE(result, 6);
    QCOMPARE(seen.caption, QString("   Kritická chyba"));
    // The memo holds the message, a line of underscores, an empty line, and then the error's own
    // message.
    QCOMPARE(seen.text, QString("Soubor nelze otevřít!\n_____________________\n\nfile is not a database"));
    QCOMPARE(seen.nextText, QString("U K O N Č I T ?"));
    QVERIFY(seen.yesVisible);
    QCOMPARE(seen.closeCaption, QString("Ne"));
    // As with kind 0, the focus starts on "Ne".
    QCOMPARE(seen.focus, QString("btnNCan"));
    QVERIFY(seen.hasIcon);

    // Enter on the focused "Ne" goes on.
    // The dialog's own focus child: the application's focus follows only once
    // the window system has activated the dialog, which may come later.
    whenModalShown([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return); });
    // Enter on the focused closing button returns 7.
    QCOMPARE(showErrorDialog("Chyba", "Došlo k chybě za běhu programu.", &error, 0), 7);
}

void TestQuestionDialog::errorFormWithoutError()
{
    QString text;
    whenModalShown([&](QWidget *w) {
        text = qobject_cast<TfDialogy *>(w)->memo->toPlainText();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // With a null error, the separator and the empty line are still appended, with nothing after
    // them.
    QCOMPARE(showErrorDialog("Kritická chyba", "Poškozeno", nullptr, 0), 7);
    QCOMPARE(text, QString("Poškozeno\n_____________________\n\n"));
}

void TestQuestionDialog::longTexts()
{
    // Sixty copies of the sentence, far more than the memo can show at once.
    const QString longText = QString("Dlouhý řádek textu, který se nevejde. ").repeated(60);
    Seen plain, error;
    whenModalShown([&](QWidget *w) {
        plain = look(w);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // Kind 2 is the information kind.
    showDialog("Info", longText, 2, 0);
    const AppError e(longText);
    whenModalShown([&](QWidget *w) {
        error = look(w);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    showErrorDialog("Chyba", "Text", &e, 0);
    // The plain form turns the scroll bar off even for overflowing text; the error form lets it
    // appear, and it does.
    QCOMPARE(plain.scrollPolicy, Qt::ScrollBarAlwaysOff);
    QVERIFY(!plain.scrollBarShown);
    QCOMPARE(error.scrollPolicy, Qt::ScrollBarAsNeeded);
    QVERIFY(error.scrollBarShown);
}

// The helper that answers the dialogs: a window it waits for that never
// comes fails the test, whether its wait runs out or the test ends first;
// it does not pass in silence.
void TestQuestionDialog::aWatcherWithoutItsWindowFails_data()
{
    // Selects how an unmet watcher is settled: by its own timeout, or by the end-of-test check
    // called directly.
    QTest::addColumn<bool>("waitRunsOut");
    QTest::newRow("the wait runs out") << true;
    QTest::newRow("the test ends first") << false;
}

void TestQuestionDialog::aWatcherWithoutItsWindowFails()
{
    QFETCH(bool, waitRunsOut);
    bool answered = false;
    // The wait of 50 is far shorter than the 200 ms waited below, so the first row lets it run
    // out.
    whenModalShown([&answered](QWidget *) { answered = true; }, 50);
    // The failure expected here must come from the watcher; a test that
    // passes it unused fails as well.
    QEXPECT_FAIL("", "no dialog is shown", Continue);
    // The second row calls what cleanup() would call, before the watcher's wait has ended.
    if (waitRunsOut)
        QTest::qWait(200);
    else
        failUnseenModalWindows();
    QVERIFY(!answered);
}

void TestQuestionDialog::aWatcherForAWindowThatMayComeStaysQuiet()
{
    bool answered = false;
    // Takes the same callback and wait as whenModalShown, but here a window that never appears is
    // not a failure.
    answerModalIfShown([&answered](QWidget *) { answered = true; }, 50);
    QTest::qWait(200);
    // Called explicitly so that the test shows nothing pending is left to fail once the wait is
    // over.
    failUnseenModalWindows();
    QVERIFY(!answered);
}

QTEST_MAIN(TestQuestionDialog)
#include "tst_questiondialog.moc"
