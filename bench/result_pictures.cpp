// Takes the pictures of the evaluation window for the documentation: the
// evaluation of all devices of a fleet on the page "Přehled" and its report
// on the page "Tisk". Run it on a desktop or under Xvfb with a window manager:
//
//   result_pictures <output folder> [<fleet.db3>]
//
// Without a database, fleet S is generated into a temporary folder. Writes
// result-grid.png and result-report.png into the output folder.

#include "fleet.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "evaluation/ui/resultwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/application.h"
#include "platform/windowregistry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

void shoot(QWidget *window, const QString &file)
{
    window->raise();
    window->activateWindow();
    QTest::qWait(700);
    const QRect frame = window->frameGeometry();
    QPixmap picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (picture.isNull())
        picture = window->grab();
    picture.save(file);
}

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: result_pictures <output folder> [<fleet.db3>]\n");
        return 2;
    }
    const QDir out(args[0]);
    try {
        QTemporaryDir home;
        const QString folder = home.filePath(QString::fromLatin1(Tdm::workFolderName));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/servisy.db3");
        if (args.size() > 1) {
            if (!QFile::copy(args[1], path))
                throw AppError(QStringLiteral("cannot copy ") + args[1]);
        } else {
            Fleet::generate(path, Fleet::scaled(0.1), 1);
        }
        Fleet::shiftHistoryToToday(path);
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        installCoreUi();
        Tdm data;
        dm = &data;
        data.DataModuleCreate();
        data.iniFile->writeInteger(QStringLiteral("REPORT"), QStringLiteral("width"), 1165);
        data.iniFile->writeInteger(QStringLiteral("REPORT"), QStringLiteral("height"), 700);
        auto main = std::make_unique<TsvcMainWnd>();
        main->show();

        TfResult::showAllDevices();
        auto *window = qobject_cast<TfResult *>(openWindows.last());
        window->move(20, 20);
        window->pages->setCurrentIndex(0);
        shoot(window, out.filePath(QStringLiteral("result-grid.png")));
        window->pages->setCurrentIndex(1);
        shoot(window, out.filePath(QStringLiteral("result-report.png")));
        std::printf("all devices: %d rows, %d pages\n", window->prepared().rowCount, window->prepared().pageCount());
        delete window;
        main.reset();
        dm = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
