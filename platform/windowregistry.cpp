#include "platform/windowregistry.h"

#include <QApplication>
#include <QObject>
#include <QVariant>
#include <QWidget>

QList<QWidget *> openWindows;

namespace {
const char *const keyProperty = "windowKey";
// The kind and the number apart as well: a number of 65536 or more (a
// device's RECID, say) must not make one window pass for another.
const char *const kindProperty = "windowKind";
const char *const numberProperty = "windowNumber";
} // namespace

qint32 windowKey(int kind, int number)
{
    return qint32(quint32(kind) * 65536u + quint32(number));
}

qint32 windowKeyOf(const QWidget *window)
{
    return window ? window->property(keyProperty).toInt() : 0;
}

void registerOutputWindow(QWidget *window, int kind, qint64 number)
{
    window->setProperty(keyProperty, windowKey(kind, int(number)));
    window->setProperty(kindProperty, kind);
    window->setProperty(numberProperty, number);
    if (!openWindows.contains(window))
        openWindows.append(window);
    QObject::connect(window, &QObject::destroyed, [window] { openWindows.removeAll(window); });
}

bool activateWindow(int kind, qint64 number)
{
    for (QWidget *window : std::as_const(openWindows)) {
        if (window->property(kindProperty) != QVariant(kind) || window->property(numberProperty) != QVariant(number))
            continue;
        bringToFront(window);
        return true;
    }
    return false;
}

void closeOutputWindows()
{
    const QList<QWidget *> windows = openWindows;
    for (QWidget *window : windows) {
        openWindows.removeAll(window);
        // A window that would not close goes all the same: its rows are gone.
        if (window->close() || !window->isVisible())
            continue;
        window->hide();
        if (window->testAttribute(Qt::WA_DeleteOnClose))
            window->deleteLater();
    }
}

void bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

QWidget *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("TsvcMainWnd"))
            return widget;
    return nullptr;
}
