#pragma once

// What the program's output windows (the report window and the evaluation
// window) share: how they are set up, their entry in the main window's menu
// "Okna", their size and their end.

#include <QtGlobal>

class QAction;
class QMainWindow;
class QWidget;

namespace OutputWindow {

// A window of its own with a title bar, system menu, maximise and close
// buttons; closed by Ctrl+W and freed when closed; help at `helpTopic`;
// registered as an output window under kind × 65536 + number. Still open
// when the program quits, it is freed then, while the data module it writes
// its size to exists.
void setUp(QMainWindow *window, int kind, qint64 number, int helpTopic);

// The window's entry "Tisk" in the main window's menu "Okna" (when there is
// one); choosing it brings the window to the front. The window owns it.
QAction *addWindowItem(QMainWindow *window);

// The size that every output window takes from the section "REPORT" of the
// settings file at creation, defaulting to the main window's size, and
// leaves there when it is destroyed.
void loadSize(QWidget *window);
void saveSize(QWidget *window);

// When the window is destroyed: keeps its size if it was ever shown, and
// takes it out of the open output windows.
void windowDestroyed(QWidget *window, bool wasShown);

} // namespace OutputWindow
