#pragma once

#include <QList>

class QWidget;

// The output windows (reports and evaluations) that are open at the moment,
// in the order they were opened. Each window carries its key, kind × 65536 +
// number, so that asking for the same output again brings the open window
// forward instead of building a new one.
extern QList<QWidget *> openWindows;

// kind × 65536 + number as a 32-bit integer.
qint32 windowKey(int kind, int number);

// Stores the window's key in it, adds it to openWindows and takes it out
// again when the window is destroyed.
void registerOutputWindow(QWidget *window, int kind, qint64 number);
// The key stored in a window (0 when it has none).
qint32 windowKeyOf(const QWidget *window);

// Shows the window (restored when minimised), raises and activates it.
void bringToFront(QWidget *window);

// The program's main window, the parent of the questions an output asks
// and the window whose size and screen output windows take; nullptr while
// there is none.
QWidget *mainWindow();

// Brings the first open window with this kind and number to the foreground;
// false when there is none.
bool activateWindow(int kind, qint64 number);

// Closes every open output window: what they show was read from data that
// are no longer there (a restore replaced them). The windows leave the list
// at once, so that asking for the same output builds it anew.
void closeOutputWindows();
