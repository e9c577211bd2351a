// Takes the pictures of the printed lists for the documentation: each list
// of a fleet device in its report window, and the device list printed to a
// PDF file. Run it on a desktop or under Xvfb with a window manager:
//
//   report_pictures <output folder> [<fleet.db3>]
//
// Without a database, fleet S is generated into a temporary folder. Writes
// list-*.png, date-range.png and device-list.pdf into the output folder.

#include "fleet.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "dialogs/daterangedialog.h"
#include "mainwindow/mainwindow.h"
#include "platform/application.h"
#include "platform/windowregistry.h"
#include "reports/ui/previewtoolbar.h"
#include "reports/ui/reportwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    // Qt's own buttons in Czech, as in the program.
    QTranslator qtTranslator;
    // When the Czech translation is not found in Qt's translations folder, nothing is installed
    // and Qt's dialogs keep their built-in texts.
    if (qtTranslator.load(QLocale(QLocale::Czech, QLocale::CzechRepublic), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);
    const QStringList args = app.arguments().mid(1);
    // Exit code 2 marks a missing output folder, apart from 1 for a failure during the run.
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: report_pictures <output folder> [<fleet.db3>]\n");
        return 2;
    }
    const QDir out(args[0]);
    try {
        // The temporary folder serves as the data home: the fleet file goes into its work folder,
        // and XDG_DATA_HOME is pointed at it before the data module is created, so that the data
        // module is created with this copy under it.
        QTemporaryDir home;
        const QString folder = home.filePath(QString::fromLatin1(Tdm::workFolderName));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/servisy.db3");
        if (args.size() > 1) {
            if (!QFile::copy(args[1], path))
                throw AppError(QStringLiteral("cannot copy ") + args[1]);
        } else {
            // Fleet S from seed 1, so that a run without a database gives the same lists each
            // time.
            Fleet::generate(path, Fleet::scaled(0.1), 1);
        }
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        installCoreUi();
        Tdm data;
        dm = &data;
        data.DataModuleCreate();
        // The report window's size goes into the settings before any window opens, so every
        // picture has the same 1000 by 760 size.
        data.iniFile->writeInteger(QStringLiteral("REPORT"), QStringLiteral("width"), 1000);
        data.iniFile->writeInteger(QStringLiteral("REPORT"), QStringLiteral("height"), 760);
        auto main = std::make_unique<TsvcMainWnd>();
        main->show();

        // A device with a long history and a note.
        QSqlQuery q(data.db);
        // Grouping the operation records by device and ordering by their count picks the device
        // with the most records.
        q.exec(QStringLiteral("SELECT ZARID FROM PROVOZ GROUP BY ZARID ORDER BY COUNT(*) DESC LIMIT 1"));
        q.next();
        const qint64 device = q.value(0).toLongLong();
        q.finish();
        data.tZarizeni->locate(device);

        // The date-range dialog answers "celý seznam".
        QTimer answer;
        // A timer is used because each print call blocks in the dialog's modal loop; polling every
        // 20 ms finds the dialog there, photographs it unticked only on its first appearance, then
        // ticks the whole list and confirms.
        bool dialogTaken = false;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto *dialog = qobject_cast<TfDatF *>(QApplication::activeModalWidget())) {
                if (!dialogTaken) {
                    dialogTaken = true;
                    dialog->checkAll->setChecked(false);
                    QTest::qWait(300);
                    const QRect frame = dialog->frameGeometry();
                    dialog->screen()
                        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                        .save(out.filePath(QStringLiteral("date-range.png")));
                }
                dialog->checkAll->setChecked(true);
                dialog->BitBtn1->click();
            }
        });
        answer.start(20);

        struct Shot
        {
            const char *file;
            void (*open)(int, int);
            int kind;
        };
        // Each shot pairs a picture file with a print function and the first argument it is called
        // with.
        const Shot shots[] = {{"list-devices.png", &TrRepo::printDevices, 0},
                              {"list-device-detail.png", &TrRepo::printDeviceDetail, 0},
                              {"list-works.png", &TrRepo::printWorks, 1},
                              {"list-performed.png", &TrRepo::printPerformed, 2},
                              {"list-operations.png", &TrRepo::printOperations, 3}};
        for (const Shot &shot : shots) {
            // The second argument is 1 only for the device detail: printDeviceDetail is called as
            // (0, 1), printWorks as (1, 0).
            shot.open(shot.kind, shot.kind == 0 && shot.open == &TrRepo::printDeviceDetail ? 1 : 0);
            // The newest registered window is taken as the report the call just opened.
            auto *window = qobject_cast<TrRepo *>(openWindows.last());
            window->move(20, 20);
            window->raise();
            window->activateWindow();
            // The pause lets the window manager place and paint the window before the grab.
            QTest::qWait(700);
            const QRect frame = window->frameGeometry();
            QPixmap picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            // When the screen gives no picture, the widget's own rendering is saved instead,
            // without its frame.
            if (picture.isNull())
                picture = window->grab();
            picture.save(out.filePath(QString::fromLatin1(shot.file)));
            std::printf("%s: %d pages\n", shot.file, window->prepared().pageCount());
            // The device list is also printed to PDF from the same prepared report.
            if (shot.open == &TrRepo::printDevices) {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(out.filePath(QStringLiteral("device-list.pdf")));
                printOn(printer, window->prepared());
            }
            // Deleting the report before the next shot keeps openWindows.last() the next report.
            delete window;
        }
        // The main window goes while the data module it uses still lives; the data module is
        // destroyed at the end of the block.
        main.reset();
        dm = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
