#pragma once

#include <QList>
#include <QPointer>

class QKeyEvent;
class QWidget;

// The order in which Tab and Shift+Tab go round a window's controls. A
// compound control (an entry with a button, a group of radio buttons, a
// combo box with its typing line) is one stop; hidden and disabled controls
// are skipped, and the last control leads back to the first.
class TTabCycle
{
public:
    void setControls(const QList<QWidget *> &controls);
    const QList<QPointer<QWidget>> &controls() const { return m_controls; }

    // Moves the focus to the next (or previous) control after the one that
    // holds it; false when no control can take it.
    bool move(bool next);
    // The stop that holds the focus, or -1.
    int currentIndex() const;

    // Whether a control can be a stop now, and the widget that takes the
    // focus for it.
    static bool canTakeFocus(const QWidget *control);
    static QWidget *focusTarget(QWidget *control);

private:
    QList<QPointer<QWidget>> m_controls;
};

// Enter (either key) on a focused push or tool button presses it, as Space
// does; true when the key was taken. Windows call it from keyPressEvent with
// their focus widget (by default the application's).
bool pressFocusedButton(QKeyEvent *event, QWidget *focused = nullptr);
