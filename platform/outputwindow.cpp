#include "platform/outputwindow.h"

#include "data/datamodule.h"
#include "platform/application.h"
#include "platform/windowgeometry.h"
#include "platform/windowregistry.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>

namespace OutputWindow {

namespace {

const char *const sizeSection = "REPORT";

// Ctrl+W closes the window, as it closes a document in other programs. The
// key reaches the window only when the focused control has no use of its
// own for it: in the evaluation window's grid it still opens the columns.
class CloseKey : public QObject
{
public:
    explicit CloseKey(QWidget *window) : QObject(window), m_window(window) { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if (key->key() == Qt::Key_W && modifiers == Qt::ControlModifier) {
                m_window->close();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
};

// The window shows the data as they were when it was made. Once another
// workstation changed them, its title says so (once), so that nobody prints
// an old state unawares; the window is made anew by its command.
void sayWhenOutOfDate(QMainWindow *window)
{
    if (!dm)
        return;
    QObject::connect(dm, &Tdm::followedOtherWorkstations, window, [window] {
        if (window->property("outOfDate").toBool())
            return;
        window->setProperty("outOfDate", true);
        window->setWindowTitle(
            window->windowTitle()
            + QStringLiteral(" – zastaralé: data mezitím změnil jiný uživatel, otevřete okno znovu"));
    });
}

} // namespace

void setUp(QMainWindow *window, int kind, qint64 number, int helpTopic)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setHelpContext(window, helpTopic);
    window->installEventFilter(new CloseKey(window));
    registerOutputWindow(window, kind, number);
    sayWhenOutOfDate(window);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [window] { delete window; });
}

QAction *addWindowItem(QMainWindow *window)
{
    auto *item = new QAction(QStringLiteral("Tisk"), window);
    item->setObjectName(QStringLiteral("windowItem"));
    if (printsMenu)
        printsMenu->addAction(item);
    QObject::connect(item, &QAction::triggered, window, [window] { ::bringToFront(window); });
    return item;
}

void loadSize(QWidget *window)
{
    QWidget *main = mainWindow();
    int width = main ? main->width() : 1063;
    int height = main ? main->height() : 800;
    if (dm && dm->iniFile) {
        const QString section = QString::fromLatin1(sizeSection);
        width = dm->iniFile->readInteger(section, QStringLiteral("width"), width);
        height = dm->iniFile->readInteger(section, QStringLiteral("height"), height);
    }
    // Never smaller than the window allows; wholly on the screen of the
    // main window, a little below and right of it for each window open.
    const int offset = 24 * int(openWindows.size() % 8);
    placeOnScreenOf(window, main, width, height, offset);
}

void saveSize(QWidget *window)
{
    if (!dm || !dm->iniFile)
        return;
    const QString section = QString::fromLatin1(sizeSection);
    const QSize size =
        window->isMaximized() || window->isFullScreen() ? window->normalGeometry().size() : window->size();
    if (!size.isValid())
        return;
    dm->iniFile->writeInteger(section, QStringLiteral("width"), size.width());
    dm->iniFile->writeInteger(section, QStringLiteral("height"), size.height());
}

void windowDestroyed(QWidget *window, bool wasShown)
{
    if (wasShown)
        saveSize(window);
    openWindows.removeAll(window);
}

} // namespace OutputWindow
