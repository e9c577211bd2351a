/*
 * Fits window rectangles onto the available area of a screen. fitWindowRect() bounds the size
 * first and then the position. The other functions pick the screen with availableScreenArea() and
 * apply the fitted rectangle to a widget. When a window is placed by its frame, the frame margins
 * are taken off the area first and then subtracted from the position.
 */
#include "platform/windowgeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Bounds a length by the minimum and the room available, the minimum first.
int fitLength(int wanted, int minimum, int room)
{
    // The minimum wins over the room: wanted 900, minimum 400, room 300 gives 400, a window larger
    // than the area.
    return std::max(minimum, std::min(wanted, room));
}

// Bounds a start so that the length fits after it, inside [low, low + room).
int fitStart(int wanted, int length, int low, int room)
{
    // A length at least as large as the room makes high equal low, pinning the start to low.
    // Example: low 0, room 1000, length 400 gives high 600, so a wanted 800 becomes 600.
    const int high = low + std::max(0, room - length);
    // std::clamp needs low <= high, which the max(0, …) above guarantees.
    return std::clamp(wanted, low, high);
}

} // namespace

QRect fitWindowRect(int left, int top, int width, int height, const QSize &minimum, const QRect &available)
{
    // Sizes are fitted before starts because each start depends on the fitted length.
    const int w = fitLength(width, minimum.width(), available.width());
    const int h = fitLength(height, minimum.height(), available.height());
    return QRect(fitStart(left, w, available.x(), available.width()),
                 fitStart(top, h, available.y(), available.height()), w, h);
}

QRect availableScreenArea(const QPoint &point)
{
    // A point outside every screen falls back to the primary screen, and to a fixed 1024×768 area
    // when there is no screen at all.
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void restoreWindowRect(QWidget *window, int left, int top, int width, int height)
{
    // The screen is chosen by the saved top-left corner.
    const QRect area = availableScreenArea(QPoint(left, top));
    const QRect fitted = fitWindowRect(left, top, width, height, window->minimumSize(), area);
    window->move(fitted.topLeft());
    window->resize(fitted.size());
}

void keepFrameOnScreen(QWidget *window)
{
    // Minimised, maximised and full-screen windows are left as they are.
    if (!window->isVisible()
        || (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    const QRect area = availableScreenArea(outer.center());
    if (area.contains(outer))
        return;
    // The frame margins are the differences between the frame and the client rectangle, e.g. a
    // 30-pixel title bar gives top 30.
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    // The client rectangle is fitted into the area minus the frame, so the whole frame ends up
    // inside the area.
    const QRect fitted = fitWindowRect(inner.x(), inner.y(), inner.width(), inner.height(), window->minimumSize(),
                                       area.marginsRemoved(frame));
    window->resize(fitted.size());
    // A window's position is that of its frame.
    window->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
}

void restoreWindowSize(QWidget *window, int width, int height)
{
    // Only the size changes. The current position picks the screen and serves as the start for the
    // fit.
    const QRect area = availableScreenArea(window->pos());
    window->resize(fitWindowRect(window->x(), window->y(), width, height, window->minimumSize(), area).size());
}

void placeOnScreenOf(QWidget *window, const QWidget *anchor, int width, int height, int offset)
{
    QRect area;
    QMargins frame;
    // The same offset moves the window both right and down from the anchor's client corner or the
    // area's corner.
    QPoint wanted(offset, offset);
    if (anchor) {
        const QRect outer = anchor->frameGeometry();
        const QRect inner = anchor->geometry();
        area = availableScreenArea(outer.center());
        // The new window gets the same decoration from the window manager.
        if (anchor->isVisible())
            frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        wanted += inner.topLeft();
    } else {
        // Without an anchor, the screen at the origin is used, else the primary one.
        area = availableScreenArea(QPoint());
        wanted += area.topLeft();
    }
    const QRect room = area.marginsRemoved(frame);
    // Example: anchor client corner (100, 80) and offset 24 give a wanted corner of (124, 104)
    // before fitting.
    const QRect fitted = fitWindowRect(wanted.x(), wanted.y(), width, height, window->minimumSize(), room);
    window->resize(fitted.size());
    // A window's position is that of its frame.
    window->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
}
