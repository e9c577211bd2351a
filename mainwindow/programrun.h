#pragma once

class QApplication;
class QWidget;
class TsvcMainWnd;
class Tdm;

// How the program runs from its start to its end, apart from main() so that
// tests can drive it.

// While it lives, a failure of Qt to reach the window system (no display:
// a terminal over ssh, a service, a display that does not answer) does not
// abort the program: it says so on the error output, in Czech with Qt's
// own words below, and ends the program with status 1. Qt's messages of
// the attempt are held back and passed on as usual once the application
// object stands (release()).
class WindowSystemCheck
{
public:
    WindowSystemCheck();
    ~WindowSystemCheck();
    WindowSystemCheck(const WindowSystemCheck &) = delete;
    WindowSystemCheck &operator=(const WindowSystemCheck &) = delete;
    void release();
};

// What the program says when it finds no display.
extern const char *const noDisplayText;

// Names the application. No display name is set: Qt would append it to every
// window title (" — Torvelka"), and each window's title is exactly its own.
void setUpApplication(QApplication &app);

// Whether start-up may go on to the main window: false once the user chose
// to quit at a critical message about the database.
bool startUpGoesOn(const Tdm &data);

// Shows the main window and runs the event loop until the main window is
// closed ("Konec", the close box, Alt+F4), whatever other windows are open.
// Then every other window of ours is closed and deleted, so nothing of ours
// outlives the main window or keeps the program running.
int runMainWindow(QApplication &app, TsvcMainWnd &mainWindow);

// Closes (so that they keep their sizes) and deletes every top-level widget
// but the main window.
void closeOtherWindows(const QWidget *mainWindow);
