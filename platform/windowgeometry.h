#pragma once

#include <QRect>

class QWidget;

// Sizes and positions read back from the settings file are only wishes: a
// damaged or foreign file, or a smaller screen than last time, must not open
// a window larger than the screen or out of its reach.

// The rectangle closest to the wanted one that lies within `available` and
// is at least `minimum` large (the minimum wins when the screen is smaller).
QRect fitWindowRect(int left, int top, int width, int height, const QSize &minimum, const QRect &available);

// The available area of the screen that holds `point`, else the primary one.
QRect availableScreenArea(const QPoint &point);

// Moves and resizes a top-level window to the saved rectangle, kept within
// the screen it lands on.
void restoreWindowRect(QWidget *window, int left, int top, int width, int height);

// Moves and shrinks a shown top-level window in the normal state so that it
// lies wholly on its screen with its frame (title bar and borders), which a
// rectangle restored before the first show cannot know; nothing happens to
// a window that already lies there.
void keepFrameOnScreen(QWidget *window);

// Resizes a window to a saved size, kept within its screen.
void restoreWindowSize(QWidget *window, int width, int height);

// Sizes and places a window that is about to open so that it lies wholly,
// its frame included, on the screen that shows `anchor` (the main window):
// `offset` below and right of the anchor's top-left corner, moved in and
// shrunk as far as the screen needs. Without an anchor, on the primary screen.
void placeOnScreenOf(QWidget *window, const QWidget *anchor, int width, int height, int offset);
