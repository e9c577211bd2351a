// Times the program's start-up on a large fleet: from starting a process that
// does what the program's entry does (the application, the data module with
// its tables, the main window) until the main window has been shown and
// drawn, against the sqlite3 command-line shell reading every row of the four
// tables ZARIZENI, UKONY, PROVED and PROVOZ; both measured as whole processes,
// interleaved. It also reports the time from showing the main window until
// its first paint (what the user sees black or empty before it), and the
// start-up's peak memory against the database file's size.
//
//   bench_startup [<fleet.db3>] [--runs N] [--size L|S|<scale>] [--order date|device]
//
// Without a database or --size, fleets of 100, 2,000 and 8,000 devices are
// generated in the order given and measured in turn; with --size, that one
// fleet. A fleet file given is copied, never written.

#include "fleet.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "evaluation/duecounter.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/statusfields.h"
#include "platform/application.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Bench::median;

// Times the main window's first paint: from show() until the event loop
// turns after the first paint event of the window or any of its widgets
// (the whole window is drawn and handed to the screen in that one pass).
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    void shown() { m_timer.start(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                std::printf("painted %.1f\n", double(m_timer.nsecsElapsed()) / 1e6);
                std::fflush(stdout);
            });
        }
        return false;
    }

private:
    QWidget *m_window;
    QElapsedTimer m_timer;
};

// Child process: the program's start-up on the database of the data folder
// named by XDG_DATA_HOME (without the check for a running copy). Once the
// main window is shown and the events its showing raised are handled, it
// prints "shown <peak KiB>"; once the window has been painted for the first
// time, "painted <ms from show()>"; then, once the status bar has counted
// the due work of all devices (in slices, after start-up), "counted <peak KiB>".
int startupChild(int argc, char **argv)
{
    TApplication app(argc, argv);
    app.setApplicationName(QString::fromLatin1(TsvcMainWnd::applicationTitle));
    app.setApplicationDisplayName(QString::fromLatin1(TsvcMainWnd::applicationTitle));
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Czech, QLocale::CzechRepublic), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);
    installCoreUi();
    installHelpKey(&app);
    auto data = std::make_unique<Tdm>();
    dm = data.get();
    data->DataModuleCreate();
    if (!data->tProvoz->isOpen())
        return 1;
    int result = 0;
    {
        TsvcMainWnd mainWindow;
        FirstPaint firstPaint(&mainWindow);
        firstPaint.shown();
        mainWindow.show();
        QTimer::singleShot(0, &app, [&] {
            std::printf("shown %lld\n", Fleet::statusKiB("VmHWM:"));
            std::fflush(stdout);
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            const TDueCounter *counter = mainWindow.statusFields ? mainWindow.statusFields->counter() : nullptr;
            if (counter && counter->isReady()) {
                std::printf("counted %lld\n", Fleet::statusKiB("VmHWM:"));
                std::fflush(stdout);
                app.quit();
            }
        });
        poll.start(20);
        result = app.exec();
    }
    data.reset();
    dm = nullptr;
    return result;
}

struct Child
{
    double ms = 0;
    qint64 peakKb = 0;
    qint64 countedPeakKb = 0;
    double paintMs = -1; // from show() to the first paint; -1 when not reported
};

// Starts the program's start-up in a new process and waits for "shown".
Child startOnce(const QString &self)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(self, {QStringLiteral("--startup-child")});
    if (!child.waitForStarted())
        throw AppError(QStringLiteral("cannot start ") + self);
    QByteArray out;
    while (!out.contains('\n')) {
        if (!child.waitForReadyRead(60000))
            throw AppError(QStringLiteral("start-up did not report: ")
                           + QString::fromLocal8Bit(child.readAllStandardError()));
        out += child.readAllStandardOutput();
    }
    Child c;
    c.ms = double(timer.nsecsElapsed()) / 1e6;
    const QList<QByteArray> words = out.left(out.indexOf('\n')).trimmed().split(' ');
    if (words.value(0) != "shown")
        throw AppError(QStringLiteral("unexpected output: ") + QString::fromLatin1(out));
    c.peakKb = words.value(1).toLongLong();
    // The peak once the status bar's count has finished.
    while (!out.contains("counted")) {
        if (!child.waitForReadyRead(300000))
            break;
        out += child.readAllStandardOutput();
    }
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.value(0) == "counted")
            c.countedPeakKb = parts.value(1).toLongLong();
        else if (parts.value(0) == "painted")
            c.paintMs = parts.value(1).toDouble();
    }
    child.waitForFinished(60000);
    return c;
}

// The sqlite3 shell reading every row of the four tables, output discarded.
double shellOnce(const QString &shell, const QString &path)
{
    QProcess child;
    child.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start(shell, {path, QStringLiteral("SELECT * FROM ZARIZENI; SELECT * FROM UKONY; "
                                             "SELECT * FROM PROVED; SELECT * FROM PROVOZ;")});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        throw AppError(QStringLiteral("the sqlite3 shell failed: ")
                       + QString::fromLocal8Bit(child.readAllStandardError()));
    return double(timer.nsecsElapsed()) / 1e6;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_startup [<fleet.db3>] [--runs N] [--size L|S|<scale>] [--order date|device]\n"
                         "  Without a fleet file or --size, fleets of 100, 2,000 and 8,000 devices are generated\n"
                         "  in the given order and measured one after another. A fleet file is never written:\n"
                         "  the benchmark works on a copy.\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--startup-child") == 0)
        return startupChild(argc, argv);

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (Fleet::wantsHelp(args)) {
        usage();
        return 0;
    }
    QString source;
    int runs = 5;
    Fleet::Size size = Fleet::scaled(1);
    bool sized = false;
    Fleet::Order order = Fleet::Order::ByDate;
    QStringList childArguments;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--runs") && i + 1 < args.size()) {
            bool ok = false;
            runs = args.at(++i).toInt(&ok);
            if (!ok || runs < 1)
                return usage();
            childArguments << arg << args.at(i);
        } else if (arg == QLatin1String("--size") && i + 1 < args.size()) {
            if (!Fleet::parseSize(args.at(++i), size))
                return usage();
            sized = true;
        } else if (arg == QLatin1String("--order") && i + 1 < args.size()) {
            if (!Fleet::parseOrder(args.at(++i), order))
                return usage();
        } else if (arg.startsWith(QLatin1String("-")) || !source.isEmpty()) {
            return usage();
        } else {
            source = arg;
        }
    }
    if (source.isEmpty() && !sized)
        return Fleet::runOnStandardFleets(childArguments, order);

    try {
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (shell.isEmpty())
            throw AppError(QStringLiteral("the sqlite3 shell is not installed"));
        QTemporaryDir home;
        if (!home.isValid())
            throw AppError(QStringLiteral("Cannot create a temporary folder."));
        const QString folder = home.filePath(QString::fromLatin1(Tdm::workFolderName));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/servisy.db3");
        if (source.isEmpty()) {
            QElapsedTimer timer;
            timer.start();
            Fleet::generate(path, size, 1, order);
            std::printf("generated %d devices (rows inserted %s) in %.1f s\n", size.devices, Fleet::orderName(order),
                        double(timer.elapsed()) / 1000);
        } else {
            Fleet::workingCopy(source, folder);
        }
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        const double fileMiB = double(QFileInfo(path).size()) / (1024 * 1024);

        // One of each first, to warm the file cache and create the settings file.
        startOnce(QCoreApplication::applicationFilePath());
        shellOnce(shell, path);
        std::vector<double> start, floor, peak, countedPeak, paint;
        for (int r = 0; r < runs; ++r) {
            floor.push_back(shellOnce(shell, path));
            const Child c = startOnce(QCoreApplication::applicationFilePath());
            start.push_back(c.ms);
            peak.push_back(double(c.peakKb) / 1024);
            countedPeak.push_back(double(c.countedPeakKb) / 1024);
            if (c.paintMs >= 0)
                paint.push_back(c.paintMs);
        }
        std::printf("database file %.1f MiB; median of %d runs\n", fileMiB, runs);
        std::printf("start-up until the main window shows: median %8.1f ms, sqlite3 shell reading the four tables "
                    "%8.1f ms, ratio %.2f (goal <= 1.3)\n",
                    median(start), median(floor), median(start) / median(floor));
        if (!paint.empty())
            std::printf("from show to the first paint of the main window: median %.1f ms, slowest %.1f ms\n",
                        median(paint), *std::max_element(paint.begin(), paint.end()));
        else
            std::printf("from show to the first paint of the main window: never painted\n");
        std::printf("peak memory after start-up (VmHWM): median %.1f MiB, ratio to the file %.2f (goal <= 1.3 at 8,000 "
                    "devices)\n",
                    median(peak), median(peak) / fileMiB);
        std::printf("peak memory once the status bar has counted the due work: median %.1f MiB, ratio to the file "
                    "%.2f (goal <= 1.3 at 8,000 devices)\n",
                    median(countedPeak), median(countedPeak) / fileMiB);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
    return 0;
}
