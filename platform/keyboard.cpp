/*
 * TTabCycle keeps the window's controls as guarded pointers in the order set. move() finds the
 * current stop through currentIndex() and steps round the list. It skips controls that
 * canTakeFocus() rejects and gives the focus to focusTarget(), which follows focus proxies or, for
 * a container, picks a child. pressFocusedButton() is separate and turns Enter into a click.
 */
#include "platform/keyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

void TTabCycle::setControls(const QList<QWidget *> &controls)
{
    // Entries become null when their widget is destroyed. currentIndex() skips these entries and
    // canTakeFocus() rejects them.
    m_controls.clear();
    for (QWidget *control : controls)
        m_controls << control;
}

namespace {

bool takesTab(const QWidget *w)
{
    // StrongFocus and WheelFocus include the TabFocus bit and pass. ClickFocus and NoFocus do not.
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// A control without focus of its own stands for its children (a group of
// radio buttons): the checked one, else the first that takes the focus.
QWidget *childTarget(QWidget *control)
{
    QWidget *first = nullptr;
    const QList<QWidget *> children = control->findChildren<QWidget *>();
    for (QWidget *child : children) {
        // Visibility is judged relative to the control, so children count even while the control's
        // window is hidden.
        if (!child->isVisibleTo(control) || !child->isEnabled() || !takesTab(child))
            continue;
        // A checked checkable button wins at once, even when an earlier child would otherwise be
        // first.
        if (auto *button = qobject_cast<QAbstractButton *>(child);
            button && button->isCheckable() && button->isChecked())
            return child;
        if (!first)
            first = child;
    }
    return first;
}

} // namespace

QWidget *TTabCycle::focusTarget(QWidget *control)
{
    if (!control)
        return nullptr;
    QWidget *target = control;
    while (target->focusProxy())
        target = target->focusProxy();
    if (takesTab(target))
        return target;
    // The children are searched under the control itself, not under the end of its proxy chain.
    return childTarget(control);
}

bool TTabCycle::canTakeFocus(const QWidget *control)
{
    // The window itself must be shown, so nothing in a hidden window is a stop.
    if (!control || !control->isEnabled() || !control->isVisibleTo(control->window())
        || !control->window()->isVisible())
        return false;
    QWidget *target = focusTarget(const_cast<QWidget *>(control));
    return target && target->isEnabled() && target->isVisibleTo(control->window());
}

int TTabCycle::currentIndex() const
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return -1;
    for (int i = 0; i < m_controls.size(); ++i) {
        const QWidget *control = m_controls[i];
        // The first matching entry wins. A stop matches when it holds the focus, contains the
        // focused widget, or its focus target holds it.
        if (control
            && (control == focus || control->isAncestorOf(focus)
                || focusTarget(const_cast<QWidget *>(control)) == focus))
            return i;
    }
    return -1;
}

bool TTabCycle::move(bool next)
{
    const int n = int(m_controls.size());
    if (n == 0)
        return false;
    const int current = currentIndex();
    // With no current stop, the walk starts just outside the list: forward from -1 reaches 0, and
    // backward from n reaches n-1.
    int i = current < 0 ? (next ? -1 : n) : current;
    for (int step = 0; step < n; ++step) {
        // Adding n keeps the result non-negative when stepping back, e.g. n 3, i 0: (0 - 1 + 3) %
        // 3 = 2. After n steps the walk has reached the current stop last, so it is re-focused
        // only when no other stop can take the focus.
        i = (i + (next ? 1 : -1) + n) % n;
        QWidget *control = m_controls[i];
        if (!canTakeFocus(control))
            continue;
        focusTarget(control)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

bool pressFocusedButton(QKeyEvent *event, QWidget *focused)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Keypad Enter carries KeypadModifier, which is not in this mask, so it still presses the
    // button.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier))
        return false;
    auto *button = qobject_cast<QAbstractButton *>(focused ? focused : QApplication::focusWidget());
    if (!button || !button->isEnabled() || !button->isVisible())
        return false;
    button->click();
    return true;
}
