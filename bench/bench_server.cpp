// Times the server edition against the file edition on the same data: a
// fleet file with one more device of 10,000 operation records, and the same
// rows loaded into a new database on a PostgreSQL server. Each operation is
// measured on both stores, interleaved run by run, and the ratio server/file
// printed (goal: at most 2):
//   - start-up until the main window is shown (a process per start, the
//     store chosen as `torvelka --server` / `--file` choose it);
//   - the status bar's due count of every device (TDueCounter::countAllNow);
//   - the evaluation window of all devices (TfResult::showAllDevices);
//   - the printed list of the heavy device's operation records
//     (TrRepo::printOperations, the window with its pages prepared);
//   - an operation record of the heavy device saved through its editor, from
//     OK until the grid shows it, the status bar's recount included; the
//     first save after loading apart.
// With two fleet files (2,000 and 8,000 devices, say), each is measured in a
// process of its own and the growth of every figure from the first fleet to
// the second is printed beside the growth of the fleet.
//
//   bench_server <fleet.db3> [<fleet2.db3>] --server "<conninfo>" [--runs N] [--keep]
//
// The connection string names a maintenance database (postgres, say) on
// which the benchmark may create and drop databases; its own is dropped at
// the end, unless --keep leaves it for a look with psql. The fleet file is
// never written: the benchmark works on a copy. BENCH_VERBOSE=1 prints, for
// each save, the connection's data version and own changes before and after
// and how many times each table has been read whole.

#include "fleet.h"
#include "timing.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/datastore.h"
#include "data/formats.h"
#include "data/userhooks.h"
#include "dialogs/daterangedialog.h"
#include "dialogs/questiondialog.h"
#include "editors/operationeditor.h"
#include "evaluation/duecounter.h"
#include "evaluation/ui/resultwindow.h"
#include "grid/dbgrid.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/recordcommands.h"
#include "platform/application.h"
#include "platform/windowregistry.h"
#include "reports/ui/reportwindow.h"
#include "widgets/dateentry.h"
#include "widgets/memoentry.h"
#include "widgets/numberentry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Bench::median;
using Bench::milliseconds;

// ---- Start-up, in a process of its own

// The program's start-up on the data folder named by XDG_DATA_HOME, on the
// store given ("file", or "server" and a connection string), without the
// check for a running copy. Prints "shown" once the main window is shown
// and the events its showing raised are handled, then ends.
int startupChild(int argc, char **argv)
{
    const bool onServer = argc > 3 && qstrcmp(argv[2], "server") == 0;
    const QString connInfo = onServer ? QString::fromUtf8(argv[3]) : QString();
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
    data->chooseStore(onServer ? DataStore::server(connInfo) : DataStore::file());
    data->DataModuleCreate();
    if (!data->tProvoz->isOpen())
        return 1;
    int result = 0;
    {
        TsvcMainWnd mainWindow;
        mainWindow.show();
        QTimer::singleShot(0, &app, [&] {
            std::printf("shown\n");
            std::fflush(stdout);
            app.quit();
        });
        result = app.exec();
    }
    data.reset();
    dm = nullptr;
    return result;
}

// Starts the program in a new process and waits until it has shown its
// main window; the milliseconds from the start.
double startOnce(const QStringList &storeArguments)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--startup-child")} + storeArguments);
    if (!child.waitForStarted())
        throw AppError(QStringLiteral("cannot start the program"));
    QByteArray out;
    while (!out.contains('\n')) {
        if (!child.waitForReadyRead(120000))
            throw AppError(QStringLiteral("start-up did not report: ")
                           + QString::fromLocal8Bit(child.readAllStandardError()));
        out += child.readAllStandardOutput();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!out.startsWith("shown"))
        throw AppError(QStringLiteral("unexpected output: ") + QString::fromLatin1(out));
    child.waitForFinished(60000);
    return ms;
}

// ---- The operations in this process

// Closes every output window (not timed).
void closeWindows()
{
    for (QWidget *window : QList<QWidget *>(openWindows))
        delete window;
    QApplication::processEvents();
}

// Runs `act` in the first editor of type T that is shown.
template <typename T>
void whenShown(std::function<void(T *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// Answers the date-range dialog of a list with the whole list while it lives.
class RangeAnswer
{
public:
    RangeAnswer()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *dialog = qobject_cast<TfDatF *>(QApplication::activeModalWidget());
                dialog && dialog->isVisible()) {
                m_timer.stop();
                dialog->checkAll->setChecked(true);
                dialog->BitBtn1->click();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// What the program told the user while an operation ran: an error it
// caught itself and showed in its question dialog, or a question. The
// dialog is closed with its closing button ("go on"), the hooks of the core
// answer at once; the text is kept for the operation to fail with.
class MessageWatch
{
public:
    MessageWatch()
    {
        CoreUi::setQuestion([this](const QString &, const QString &text, int, int) {
            note(text);
            return 6;
        });
        CoreUi::setErrorQuestion([this](const QString &, const QString &text, const std::exception *error) {
            note(text + (error ? QStringLiteral(" ") + QString::fromUtf8(error->what()) : QString()));
            return 7;
        });
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *dialog = qobject_cast<TfDialogy *>(QApplication::activeModalWidget());
                dialog && dialog->isVisible()) {
                note(dialog->memo->toPlainText());
                dialog->reject();
            }
        });
        m_timer.start();
    }
    // The messages since the last call.
    QString take() { return std::exchange(m_messages, QString()); }

private:
    void note(const QString &text) { m_messages += (m_messages.isEmpty() ? QString() : QStringLiteral("; ")) + text; }

    QTimer m_timer;
    QString m_messages;
};

// One store with the data module open on it, as the program has it: the
// grid of operation records and the status bar's recount after each write.
class Store
{
public:
    Store(const char *name, const DataStore &store, const QDate &today) : m_name(name)
    {
        m_data.chooseStore(store);
        dm = &m_data;
        m_data.DataModuleCreate();
        if (!m_data.tZarizeni->isOpen())
            throw AppError(QStringLiteral("the tables did not open on the ") + QString::fromLatin1(name));
        m_grid.setTable(m_data.tProvoz);
        m_recount = std::make_unique<TDueCounter>(m_data.db);
        m_recount->setToday(today);
        recordFailure([this] { m_recount->countAllNow(); });
        m_recountTimer.setSingleShot(true);
        m_recountTimer.setInterval(0);
        QObject::connect(&m_recountTimer, &QTimer::timeout, [this] {
            recordFailure(
                [this] { m_recount->recountDevice(m_data.tZarizeni->isEmpty() ? 0 : m_data.tZarizeni->recid()); });
        });
        for (TTable *table : {m_data.tZarizeni, m_data.tUkony, m_data.tProved, m_data.tProvoz})
            QObject::connect(table, &TTable::dataWritten, &m_recountTimer, qOverload<>(&QTimer::start));
        dm = nullptr;
    }
    ~Store()
    {
        dm = &m_data;
        closeWindows();
        m_recount.reset();
        dm = nullptr;
    }

    // How many times the browsed tables have been read whole since the last call.
    int takeReloads()
    {
        int loads = 0;
        for (TTable *table : {m_data.tZarizeni, m_data.tUkony, m_data.tProved, m_data.tProvoz, m_data.tNazvyUk})
            loads += table->loadCount();
        return loads - std::exchange(m_loads, loads);
    }

    const char *name() const { return m_name; }
    Tdm &data() { return m_data; }
    TDBGrid &grid() { return m_grid; }
    int reloadsWhileSaving = 0;
    // Why the status bar's last count failed, and forgets it; empty when it did not.
    QString takeRecountFailure() { return std::exchange(m_recountFailure, QString()); }

private:
    // The status bar's count runs from the event loop, which must not see an exception.
    void recordFailure(const std::function<void()> &count)
    {
        try {
            count();
        } catch (const std::exception &e) {
            m_recountFailure = QString::fromUtf8(e.what());
        }
    }

    QString m_recountFailure;
    int m_loads = 0;
    const char *m_name;
    Tdm m_data;
    TDBGrid m_grid;
    std::unique_ptr<TDueCounter> m_recount;
    QTimer m_recountTimer;
};

// The due count of every device, as the status bar counts it at once.
double dueCount(Tdm &data, const QDate &today)
{
    TDueCounter counter(data.db);
    counter.setToday(today);
    // The count writes only works' active flags: noted as writes to UKONY,
    // as the program notes its evaluations.
    const qint64 before = TTable::totalChanges(data.db);
    const double ms = milliseconds([&] { counter.countAllNow(); });
    TTable::noteWrite(data.db, QStringLiteral("UKONY"), before, TTable::totalChanges(data.db));
    return ms;
}

double evaluationWindow()
{
    const double ms = milliseconds([] { TfResult::showAllDevices(); });
    if (openWindows.isEmpty())
        throw AppError(QStringLiteral("the evaluation window did not open"));
    closeWindows();
    return ms;
}

double operationList(Tdm &data, qint64 heavy, int number)
{
    data.tZarizeni->locate(heavy);
    RangeAnswer answer;
    const double ms = milliseconds([&] { TrRepo::printOperations(2, number); });
    auto *window = openWindows.isEmpty() ? nullptr : qobject_cast<TrRepo *>(openWindows.last());
    if (!window || window->prepared().rowCount < Fleet::heavyDeviceRecords)
        throw AppError(QStringLiteral("the operation-record list is not the heavy device's"));
    closeWindows();
    return ms;
}

// An operation record of the heavy device through its editor: from OK until
// the grid shows the new row, the status bar's recount included.
double saveRecord(Store &store, qint64 heavy, int run)
{
    Tdm &data = store.data();
    data.locateRecord(*data.tZarizeni, heavy, -1);
    double okAt = 0;
    QElapsedTimer clock;
    whenShown<TfProvoz>([&](TfProvoz *w) {
        w->eHodnota->edit()->setText(QStringLiteral("123,5"));
        w->eDatum->setDate(QDate(2024, 6, 1).addDays(run));
        w->eTxt->setPlainText(QStringLiteral("Jízda %1").arg(run));
        okAt = double(clock.nsecsElapsed()) / 1e6;
        w->bOK->click();
    });
    clock.start();
    store.takeReloads();
    const bool verbose = qEnvironmentVariableIsSet("BENCH_VERBOSE");
    const qint64 versionBefore = verbose ? TTable::dataVersion(data.db) : 0,
                 changesBefore = verbose ? TTable::totalChanges(data.db) : 0;
    addRecordCommand(*data.tProvoz, &store.grid(), TfProvoz::editRecord);
    QCoreApplication::processEvents();
    store.reloadsWhileSaving += store.takeReloads();
    if (verbose)
        std::printf("    %s save: data version %lld -> %lld, own changes %lld -> %lld, loads Z %d U %d D %d P %d\n",
                    store.name(), versionBefore, TTable::dataVersion(data.db), changesBefore,
                    TTable::totalChanges(data.db), data.tZarizeni->loadCount(), data.tUkony->loadCount(),
                    data.tProved->loadCount(), data.tProvoz->loadCount());
    const double ms = double(clock.nsecsElapsed()) / 1e6 - okAt;
    if (const QString failure = store.takeRecountFailure(); !failure.isEmpty())
        throw AppError(QStringLiteral("the status bar's recount: ") + failure);
    if (data.tProvoz->value(QStringLiteral("TXT")).toString() != QStringLiteral("Jízda %1").arg(run))
        throw AppError(QStringLiteral("the grid is not on the saved record"));
    return ms;
}

struct Figure
{
    const char *key = nullptr; // for the growth table
    const char *what = nullptr;
    std::vector<double> file = {}, server = {};
    QString fileFailure = {}, serverFailure = {}; // why the operation failed on the store
};

void printFigure(const Figure &figure)
{
    if (!figure.fileFailure.isEmpty() || !figure.serverFailure.isEmpty()) {
        std::printf("%-44s ", figure.what);
        if (!figure.fileFailure.isEmpty())
            std::printf("fails on the file: %s ", qPrintable(figure.fileFailure.simplified()));
        else
            std::printf("file %9.2f ms ", median(figure.file));
        if (!figure.serverFailure.isEmpty())
            std::printf("fails on the server: %s", qPrintable(figure.serverFailure.simplified()));
        else
            std::printf("server %9.2f ms", median(figure.server));
        std::printf("\n");
        return;
    }
    const double file = median(figure.file), server = median(figure.server);
    std::printf("%-44s file %9.2f ms  server %9.2f ms  ratio %5.2f (goal <= 2)\n", figure.what, file, server,
                server / file);
    // For a parent process that compares fleets.
    std::printf("@figure %s %.4f %.4f\n", figure.key, file, server);
}

// The database file's rows in a copy, with the heavy device and its running
// states as the program keeps them.
qint64 prepareFleet(const QString &source, const QString &folder)
{
    const QString path = Fleet::workingCopy(source, folder);
    qint64 heavy = 0;
    {
        Fleet::Connection fleet(path);
        heavy = Fleet::addHeavyDevice(fleet.db());
    }
    Tdm data;
    dm = &data;
    data.chooseStore(DataStore::file());
    data.DataModuleCreate();
    if (!data.tZarizeni->isOpen())
        throw AppError(QStringLiteral("the tables did not open on the fleet"));
    data.locateRecord(*data.tZarizeni, heavy, -1);
    data.recalcStates();
    dm = nullptr;
    return heavy;
}

int measure(const QString &source, const QString &maintenance, int runs, bool keep)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QString::fromLatin1(Tdm::workFolderName));
    QDir().mkpath(folder);
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    MessageWatch messages;

    const qint64 heavy = prepareFleet(source, folder);
    const QString path = folder + QStringLiteral("/servisy.db3");
    QDate today;
    Fleet::Counts counts;
    {
        Fleet::Connection fleet(path);
        today = Fleet::todayOf(fleet.db());
        counts = Fleet::count(fleet.db());
    }
    std::printf("fleet: %lld devices, %lld works, %lld performed, %lld operation records (device %lld has %d)\n",
                counts.devices, counts.works, counts.performed, counts.records, heavy, Fleet::heavyDeviceRecords);
    std::printf("@devices %lld\n", counts.devices);
    QElapsedTimer loading;
    loading.start();
    const Fleet::ServerDatabase server = Fleet::copyToServer(path, maintenance);
    std::printf("loaded into %s in %.1f s (COPY in one transaction, VACUUM ANALYZE)\n", qPrintable(server.name),
                double(loading.elapsed()) / 1000);
    std::fflush(stdout);
    int result = 0;
    try {
        const QStringList fileArguments{QStringLiteral("file")},
            serverArguments{QStringLiteral("server"), server.connInfo};
        Figure startup{"startup", "start-up until the main window shows", {}, {}};
        // One of each first, to warm the caches and the settings file.
        startOnce(fileArguments);
        startOnce(serverArguments);
        for (int r = 0; r < runs; ++r) {
            startup.file.push_back(startOnce(fileArguments));
            startup.server.push_back(startOnce(serverArguments));
        }
        printFigure(startup);
        std::fflush(stdout);

        // The program's clock on the fleet's last day, as the other benchmarks set it.
        Formats::setClock(QDateTime(today, QTime(12, 0)));
        Store file("file", DataStore::file(), today);
        Store onServer("server", DataStore::server(server.connInfo), today);
        Store *stores[] = {&file, &onServer};
        // An operation that fails on a store is reported and not run there again.
        auto both = [&](Figure &figure, const std::function<double(Store &)> &operation) {
            for (Store *store : stores) {
                QString &failure = store == &file ? figure.fileFailure : figure.serverFailure;
                if (!failure.isEmpty())
                    continue;
                dm = &store->data();
                try {
                    messages.take();
                    const double ms = operation(*store);
                    if (const QString said = messages.take(); !said.isEmpty())
                        throw AppError(QStringLiteral("the program said: ") + said);
                    (store == &file ? figure.file : figure.server).push_back(ms);
                } catch (const std::exception &e) {
                    failure = QString::fromUtf8(e.what());
                    closeWindows();
                }
            }
            dm = nullptr;
        };

        // The first save after loading, on each store, apart.
        Figure firstSave{"firstsave", "first save of an operation record", {}, {}};
        both(firstSave, [&](Store &store) { return saveRecord(store, heavy, 0); });
        // Warm-up: the row indexes, fonts and first windows.
        Figure warmUpCount{"", "", {}, {}}, warmUpWindow{"", "", {}, {}}, warmUpList{"", "", {}, {}};
        both(warmUpCount, [&](Store &store) { return dueCount(store.data(), today); });
        both(warmUpWindow, [&](Store &) { return evaluationWindow(); });
        int number = 100;
        both(warmUpList, [&](Store &store) { return operationList(store.data(), heavy, ++number); });

        Figure due{"duecount", "due count of all devices", {}, {}};
        Figure window{"window", "evaluation window, all devices", {}, {}};
        Figure list{"list", "operation-record list, 10,000 records", {}, {}};
        Figure save{"save", "operation record saved, OK to the grid", {}, {}};
        for (int r = 0; r < runs; ++r) {
            both(due, [&](Store &store) { return dueCount(store.data(), today); });
            both(window, [&](Store &) { return evaluationWindow(); });
            both(list, [&](Store &store) { return operationList(store.data(), heavy, ++number); });
            both(save, [&](Store &store) { return saveRecord(store, heavy, r + 1); });
        }
        for (const Figure *figure : {&due, &window, &list, &save, &firstSave})
            printFigure(*figure);
        std::printf("    tables read whole again while saving: file %d, server %d in %d saves\n",
                    file.reloadsWhileSaving, onServer.reloadsWhileSaving, runs + 1);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        result = 1;
    }
    dm = nullptr;
    if (keep)
        std::printf("database kept for a look: %s\n", qPrintable(server.connInfo));
    else
        Fleet::dropServerDatabase(maintenance, server.name);
    return result;
}

// Runs the benchmark on each fleet in a process of its own and prints the
// growth of each figure from the first fleet to the last.
int compareFleets(const QStringList &fleets, const QStringList &options)
{
    struct Measured
    {
        double devices = 0;
        std::map<QString, std::pair<double, double>> figures;
    };
    std::vector<Measured> measured;
    for (const QString &fleet : fleets) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), QStringList{fleet} + options);
        Measured m;
        QByteArray pending;
        for (;;) {
            const bool more = child.waitForReadyRead(1000);
            pending += child.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                const QList<QByteArray> words = line.split(' ');
                if (words.value(0) == "@devices")
                    m.devices = words.value(1).toDouble();
                else if (words.value(0) == "@figure")
                    m.figures[QString::fromLatin1(words.value(1))] = {words.value(2).toDouble(),
                                                                      words.value(3).toDouble()};
                else
                    std::printf("%s\n", line.constData());
                std::fflush(stdout);
            }
            if (!more && child.state() == QProcess::NotRunning)
                break;
        }
        child.waitForFinished(-1);
        if (child.exitCode() != 0)
            return child.exitCode();
        measured.push_back(std::move(m));
    }
    const Measured &first = measured.front(), &last = measured.back();
    std::printf("\ngrowth from %.0f to %.0f devices (the fleet grows %.2f ×; goal: the server's figure no faster):\n",
                first.devices, last.devices, last.devices / first.devices);
    for (const auto &[key, values] : last.figures) {
        const auto found = first.figures.find(key);
        if (found == first.figures.end())
            continue;
        std::printf("  %-10s file %5.2f ×  server %5.2f ×\n", qPrintable(key), values.first / found->second.first,
                    values.second / found->second.second);
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_server <fleet.db3> [<fleet2.db3>] --server \"<conninfo>\" [--runs N] [--keep]\n"
                         "  The connection string names a maintenance database on which the benchmark may create\n"
                         "  and drop a database of its own. With two fleets, each is measured in turn and the\n"
                         "  growth from the first to the second printed. A fleet file is never written. --keep\n"
                         "  leaves the server's database (and prints how to reach it) instead of dropping it.\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--startup-child") == 0)
        return startupChild(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (Fleet::wantsHelp(args)) {
        usage();
        return 0;
    }
    QStringList fleets, options;
    QString maintenance;
    int runs = 5;
    bool keep = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--server") && i + 1 < args.size()) {
            maintenance = args[++i];
            options << args[i - 1] << args[i];
        } else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = std::max(1, args[++i].toInt());
            options << args[i - 1] << args[i];
        } else if (args[i] == QLatin1String("--keep")) {
            keep = true;
            options << args[i];
        } else if (args[i].startsWith(QLatin1Char('-'))) {
            return usage();
        } else {
            fleets << args[i];
        }
    }
    if (fleets.isEmpty() || maintenance.isEmpty())
        return usage();
    if (fleets.size() > 1)
        return compareFleets(fleets, options);
    try {
        return measure(fleets.front(), maintenance, runs, keep);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        return 1;
    }
}
