#include "mainwindow/programrun.h"

#include "data/svcdm.h"
#include "mainwindow/svcMain.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

void setUpApplication(QApplication &app)
{
    app.setApplicationName(QString::fromLatin1(TsvcMainWnd::applicationTitle));
    app.setDesktopFileName(QStringLiteral("cz.torvelka.Torvelka"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/torvelka.png").arg(size), QSize(size, size));
    app.setWindowIcon(icon);
    // The main window alone decides when the program ends.
    app.setQuitOnLastWindowClosed(false);
}

bool startUpGoesOn(const Tdm &data)
{
    return !data.terminateRequested();
}

int runMainWindow(QApplication &app, TsvcMainWnd &mainWindow)
{
    const QMetaObject::Connection ending =
        QObject::connect(&mainWindow, &TsvcMainWnd::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    mainWindow.show();
    const int result = app.exec();
    QObject::disconnect(ending);
    closeOtherWindows(&mainWindow);
    return result;
}

void closeOtherWindows(const QWidget *mainWindow)
{
    QList<QPointer<QWidget>> others;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != mainWindow && !w->parentWidget()
            && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            others << w;
    for (const QPointer<QWidget> &w : std::as_const(others))
        if (w && w->isVisible())
            w->close();
    for (const QPointer<QWidget> &w : std::as_const(others))
        delete w.data();
}
