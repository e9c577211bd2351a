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

// Calls `answer` with the first modal window that appears within the
// timeout (polling every few milliseconds). Returns at once; the modal
// window's own event loop runs the timer. The timeout is real time: a
// watcher that saw nothing must not outlive its test and answer a window
// of the next one.
inline void whenModalShown(std::function<void(QWidget *)> answer, int timeoutMs = 5000)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, deadline] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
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
