#pragma once

#include <QRect>

class QWidget;

// Sizes and positions read back from the settings file are only wishes: a
// damaged or foreign file, or a smaller screen than last time, must not open
// a window larger than the screen or out of its reach.

// The rectangle closest to `wanted` that lies within `available` and is at
// least `minimum` large (the minimum wins when the screen is smaller).
// An empty or absurd wish keeps its part of `fallback`.
QRect fitWindowRect(const QRect &wanted, const QSize &minimum, const QRect &available);

// The available area of the screen that holds `point`, else the primary one.
QRect availableScreenArea(const QPoint &point);

// Moves and resizes a top-level window to the saved rectangle, kept within
// the screen it lands on.
void restoreWindowRect(QWidget *window, int left, int top, int width, int height);

// Resizes a window to a saved size, kept within its screen.
void restoreWindowSize(QWidget *window, int width, int height);
