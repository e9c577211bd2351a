/*
 * Runs the program from start to end. A WindowSystemCheck is made before the QApplication and
 * installs holdOrFail as Qt's message handler: ordinary messages are queued, and a fatal one ends
 * the program with noDisplayText and exit status 1. release() puts the previous handler back and
 * replays the queue through it. previousHandler, heldMessages and checking are file-level state
 * shared by these functions. runMainWindow ties quitting to the main window's closed signal, runs
 * the event loop, and then has closeOtherWindows close and delete the remaining top-level windows.
 */
#include "mainwindow/programrun.h"

#include "data/datamodule.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

#include <cstdio>
#include <unistd.h>

const char *const noDisplayText =
    "Torvelka: program nelze spustit, protože nenašel žádný displej (grafické prostředí).\n"
    "Spusťte ho v grafickém prostředí, případně nastavte proměnnou DISPLAY nebo WAYLAND_DISPLAY.\n";

namespace {

// The context's strings are copied into QByteArrays so they outlive the handler call and can be
// rebuilt into a context in release().
struct HeldMessage
{
    QtMsgType type;
    int line;
    QByteArray file, function, category;
    QString text;
};

// Whatever handler was installed before the check; release() reinstalls it.
QtMessageHandler previousHandler = nullptr;
QList<HeldMessage> heldMessages;
// Set while holdOrFail is installed; release() uses it to act only once, whether it is called
// explicitly or from the destructor.
bool checking = false;

// Every message below fatal is queued and nothing more. A fatal one prints the Czech text, each
// held message, and then the fatal text. It ends with _exit(1) instead of returning, because Qt
// aborts after a fatal handler returns.
void holdOrFail(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        HeldMessage held{type, context.line, context.file, context.function, context.category, text};
        heldMessages << held;
        return;
    }
    // Qt gives up on the window system with a fatal message and would abort.
    std::fputs(noDisplayText, stderr);
    std::fputs("\nPodrobnosti:\n", stderr);
    for (const HeldMessage &held : std::as_const(heldMessages))
        std::fprintf(stderr, "%s\n", held.text.toLocal8Bit().constData());
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    // _exit does not flush stdio buffers, so stderr is flushed by hand first.
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

WindowSystemCheck::WindowSystemCheck()
{
    // Drops anything left from an earlier check.
    heldMessages.clear();
    checking = true;
    previousHandler = qInstallMessageHandler(holdOrFail);
}

WindowSystemCheck::~WindowSystemCheck()
{
    release();
}

void WindowSystemCheck::release()
{
    if (!checking)
        return;
    checking = false;
    // The old handler goes back before the replay, so replayed messages reach it instead of being
    // queued again.
    qInstallMessageHandler(previousHandler);
    // The global list is emptied before the loop, so nothing held is replayed twice.
    const QList<HeldMessage> held = std::exchange(heldMessages, {});
    for (const HeldMessage &message : held) {
        // Empty fields become null pointers again, as they were when Qt passed a context without
        // file, function or category.
        const QMessageLogContext context(message.file.isEmpty() ? nullptr : message.file.constData(), message.line,
                                         message.function.isEmpty() ? nullptr : message.function.constData(),
                                         message.category.isEmpty() ? nullptr : message.category.constData());
        // Passes each message through whatever handler is installed now.
        qt_message_output(message.type, context, message.text);
    }
}

void setUpApplication(QApplication &app)
{
    app.setApplicationName(QString::fromLatin1(TsvcMainWnd::applicationTitle));
    app.setDesktopFileName(QStringLiteral("cz.torvelka.Torvelka"));
    QIcon icon;
    // Each size is registered with its own size, so Qt can pick the closest bitmap for each use.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/torvelka.png").arg(size), QSize(size, size));
    app.setWindowIcon(icon);
    // The main window alone decides when the program ends.
    app.setQuitOnLastWindowClosed(false);
}

bool startUpGoesOn(const Tdm &data)
{
    // False once the data module has been asked to terminate.
    return !data.terminateRequested();
}

int runMainWindow(QApplication &app, TsvcMainWnd &mainWindow)
{
    const QMetaObject::Connection ending =
        QObject::connect(&mainWindow, &TsvcMainWnd::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    mainWindow.show();
    const int result = app.exec();
    // Without this, a later closed signal would also quit any event loop started afterwards.
    QObject::disconnect(ending);
    closeOtherWindows(&mainWindow);
    return result;
}

void closeOtherWindows(const QWidget *mainWindow)
{
    QList<QPointer<QWidget>> others;
    // Only parentless windows and dialogs are collected, so popups, tool tips and child widgets
    // stay out.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != mainWindow && !w->parentWidget() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            others << w;
    // QPointer, because closing one window may delete another; those turn null and are skipped,
    // and deleting a null pointer does nothing.
    for (const QPointer<QWidget> &w : std::as_const(others))
        if (w && w->isVisible())
            w->close();
    for (const QPointer<QWidget> &w : std::as_const(others))
        delete w.data();
}
