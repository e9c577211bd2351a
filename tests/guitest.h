#pragma once

// Answers the program's modal windows from a timer, the way a user would.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <source_location>

// Watchers of modal windows. A watcher answers the first modal window it
// is waiting for from a timer (polling every few milliseconds); the modal
// window's own event loop runs the timer. A watcher belongs to the test that
// armed it: it never answers a window of another test, and a window it
// expected that did not come within its wait, or before its test ended,
// fails the test, naming the line that armed it.

// Whether the window a watcher waits for must come.
enum class ModalWindow { Expected, Optional };

struct ModalWatch
{
    QTimer *timer = nullptr;
    QString test;
    ModalWindow expected = ModalWindow::Expected;
    std::source_location armedAt;
};

// The watchers that have not seen their window yet.
inline QList<ModalWatch> &openModalWatches()
{
    static QList<ModalWatch> watches;
    return watches;
}

// The running test function with its data row, as QTest names them.
inline QString runningTestName()
{
    const char *function = QTest::currentTestFunction();
    const char *row = QTest::currentDataTag();
    QString name = QString::fromLatin1(function ? function : "");
    if (row && *row)
        name += QLatin1Char('(') + QString::fromUtf8(row) + QLatin1Char(')');
    return name;
}

// Ends a watcher; when it expected a window, fails the running test with
// `missed` (how the window did not come).
inline void endModalWatch(QTimer *timer, const QString &missed = QString())
{
    timer->stop();
    timer->deleteLater();
    QList<ModalWatch> &watches = openModalWatches();
    for (qsizetype i = 0; i < watches.size(); ++i) {
        if (watches[i].timer != timer)
            continue;
        const ModalWatch watch = watches.takeAt(i);
        if (!missed.isEmpty() && watch.expected == ModalWindow::Expected) {
            const QByteArray message =
                QStringLiteral("the watcher armed here by %1 saw no modal window %2").arg(watch.test, missed).toUtf8();
            QTest::qFail(message.constData(), watch.armedAt.file_name(), int(watch.armedAt.line()));
        }
        return;
    }
}

// Arms a watcher: `pick` gives the window to answer among the visible modal
// window it is shown (nullptr: not this one), `answer` acts in it.
inline void watchModalWindows(std::function<QWidget *(QWidget *)> pick, std::function<void(QWidget *)> answer,
                              int timeoutMs, ModalWindow expected, const std::source_location &armedAt)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    const QDeadlineTimer deadline(timeoutMs);
    const QString test = runningTestName();
    openModalWatches().append(ModalWatch{timer, test, expected, armedAt});
    QObject::connect(timer, &QTimer::timeout, [timer, pick, answer, deadline, test, timeoutMs] {
        if (runningTestName() != test) {
            endModalWatch(timer, QStringLiteral("before the test ended"));
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (QWidget *found = modal && modal->isVisible() ? pick(modal) : nullptr) {
            endModalWatch(timer);
            answer(found);
        } else if (deadline.hasExpired()) {
            endModalWatch(timer, QStringLiteral("within %1 ms").arg(timeoutMs));
        }
    });
    timer->start();
}

// Ends the watchers still waiting when a test ends, failing the test for
// each window it expected that never came. Each suite that arms watchers
// calls it from its cleanup().
inline void failUnseenModalWindows()
{
    while (!openModalWatches().isEmpty())
        endModalWatch(openModalWatches().constFirst().timer, QStringLiteral("before the test ended"));
}

// Calls `answer` with the first modal window that appears within the
// timeout; the test fails when none does. Returns at once.
inline void whenModalShown(std::function<void(QWidget *)> answer, int timeoutMs = 5000,
                           const std::source_location &armedAt = std::source_location::current())
{
    watchModalWindows([](QWidget *modal) { return modal; }, std::move(answer), timeoutMs, ModalWindow::Expected,
                      armedAt);
}

// The same for a modal window that may come or not: a test that checks no
// window comes, or answers whatever a step may ask.
inline void answerModalIfShown(std::function<void(QWidget *)> answer, int timeoutMs = 5000,
                               const std::source_location &armedAt = std::source_location::current())
{
    watchModalWindows([](QWidget *modal) { return modal; }, std::move(answer), timeoutMs, ModalWindow::Optional,
                      armedAt);
}

// Finds a child by object name, failing the test when it is missing.
template <typename T>
T *child(QObject *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qWarning("child %s not found", qPrintable(name));
    return found;
}

// Presses and releases a key with the text the window system sends with it:
// on X11 and Wayland Delete comes with U+007F and Backspace with U+0008,
// which QTest::keyClick leaves out.
inline void platformKeyClick(QWidget *widget, Qt::Key key, const QString &text,
                             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// The labels of a window that would show their text as markup: Qt renders a
// label's text as rich text when it is told to, or when it is left to guess
// and the text looks like markup. A user's "<b>Auto</b>" must stay as typed.
inline QStringList labelsShowingMarkup(const QWidget *window)
{
    QStringList rich;
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        if (label->windowType() == Qt::ToolTip) // a tool tip shows what it is given (escaped)
            continue;
        const Qt::TextFormat format = label->textFormat();
        if (format == Qt::RichText || format == Qt::MarkdownText
            || (format == Qt::AutoText && Qt::mightBeRichText(label->text())))
            rich << label->objectName() + QStringLiteral(": ") + label->text();
    }
    return rich;
}

// The controls of a window that a screen reader could not name: every control
// that Tab reaches, and every button, needs a name of its own (from its text,
// its label or its accessible name). A combo box's current text is its value,
// not its name: it is named by its accessible name or the label tied to it.
inline QStringList unnamedControls(const QWidget *window)
{
    QStringList unnamed;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(window) || qobject_cast<QComboBox *>(w->parentWidget())
            || w->inherits("QTableCornerButton"))
            continue;
        const bool tabStop = (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
        if (!tabStop && !qobject_cast<QAbstractButton *>(w))
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(w);
        QString name = accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
        if (auto *combo = qobject_cast<QComboBox *>(w); combo && name == combo->currentText().trimmed())
            name = combo->accessibleName();
        if (name.isEmpty() && accessible && !accessible->relations(QAccessible::Labelled).isEmpty())
            name = QStringLiteral("(labelled)");
        if (name.isEmpty())
            unnamed << w->objectName() + QStringLiteral(" (") + QString::fromLatin1(w->metaObject()->className())
                           + QLatin1Char(')');
    }
    return unnamed;
}
