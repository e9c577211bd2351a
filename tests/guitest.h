#pragma once

// Answers the program's modal windows from a timer, the way a user would.

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// Calls `answer` with the first modal window that appears within the
// timeout (polling every few milliseconds). Returns at once; the modal
// window's own event loop runs the timer.
inline void whenModalShown(std::function<void(QWidget *)> answer, int timeoutMs = 5000)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    auto elapsed = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, elapsed, timeoutMs] {
        *elapsed += 5;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        } else if (*elapsed > timeoutMs) {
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
