// Times the evaluation window against the engine and the evaluation floor,
// measured in the same run:
//   - all devices: TfResult::showAllDevices (every work evaluated, the grid
//     filled, the report prepared, the window shown) against the engine's own
//     evaluate-all (TVyhodnot::evaluateMany over every work). Goal: at most
//     1.5 ×. Its memory, in a fresh process that opens it once: the peak
//     while opening less the resident memory before, at most the file's
//     size (at 8,000 devices). Paging through the whole report: the slowest
//     page laid out and painted.
//   - one device: TfResult::showDevice (its works evaluated, grid and
//     one-page report, window shown) against the evaluate-all floor (UKONY,
//     PROVED and PROVOZ read once, every flag written in one transaction).
//     Goal: under 10 % of the floor.
//   - forecasts: evaluate-all with the forecast of every km and hour work
//     (TVyhodnot::setForecasting) against evaluate-all without. Goal: at most
//     1.10 ×.
//   - calendar: the calendar export of all devices (Calendar::writeFile:
//     every work evaluated with forecasts, the file written) against the
//     evaluation window of all devices. Goal: below 1 ×.
//
//   bench_result [<fleet.db3>] [--runs N] [--order date|device]
//
// Without a database, fleets of 100, 2,000 and 8,000 devices are generated in
// the given order and measured in turn; a fleet file given is copied, never
// written. The program's clock is set to the fleet's last day, so that the
// forecasts have the last year's records to work on and no date of the fleet
// is moved.

#include "fleet.h"
#include "timing.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/dbtable.h"
#include "data/formats.h"
#include "evaluation/engine.h"
#include "evaluation/ui/resultwindow.h"
#include "exchange/calendar.h"
#include "platform/windowregistry.h"
#include "reports/painter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using Bench::median;
using Bench::milliseconds;

volatile double sink = 0;

QSqlQuery select(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw AppError(q.lastError().text());
    return q;
}

QList<qint64> allWorks(const QSqlDatabase &db)
{
    QList<qint64> ids;
    QSqlQuery q = select(db, QStringLiteral("SELECT RECID FROM UKONY ORDER BY ZARID, RECID"));
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

// The floor: every needed column of every row read once through SQLite's C
// interface, and each flag written back in one transaction.
void floorPass(QSqlDatabase db)
{
    Fleet::RawConnection raw(db);
    sink = sink + Fleet::evaluationFloor(raw);
}

// Closes every output window (not timed).
void closeWindows()
{
    for (QWidget *window : QList<QWidget *>(openWindows))
        delete window;
    QApplication::processEvents();
}

TfResult *openWindow()
{
    return openWindows.isEmpty() ? nullptr : qobject_cast<TfResult *>(openWindows.last());
}

} // namespace

namespace {

// In a fresh process, as after the program's start: the data module opened
// on the fleet (XDG_DATA_HOME already set), then the window of all devices
// opened once. Prints the resident memory before, the peak while opening,
// and what the shown window holds, in KiB.
int memoryChild()
{
    Tdm data;
    dm = &data;
    data.DataModuleCreate();
    if (!data.tZarizeni->isOpen())
        return 1;
    QApplication::processEvents();
    const bool reset = Fleet::resetPeak();
    const qint64 before = Fleet::statusKiB("VmRSS:");
    TfResult::showAllDevices();
    QApplication::processEvents();
    const qint64 peak = Fleet::statusKiB("VmHWM:");
    const qint64 held = Fleet::statusKiB("VmRSS:");
    std::printf("%lld %lld %lld %d\n", before, reset ? peak : -1, held,
                openWindow() ? openWindow()->prepared().rowCount : 0);
    closeWindows();
    dm = nullptr;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--memory-child")) {
        Formats::setClock(QDateTime(QDate::fromString(args.value(1), Qt::ISODate), QTime(12, 0)));
        return memoryChild();
    }
    if (Fleet::wantsHelp(args)) {
        Fleet::printUsage("bench_result");
        return 0;
    }
    QString source;
    int runs = 5;
    Fleet::Order order = Fleet::Order::ByDate;
    QStringList childArguments;
    if (!Fleet::parseRunArguments(args, source, runs, order, childArguments))
        return 2;
    if (source.isEmpty())
        return Fleet::runOnStandardFleets(childArguments, order);

    try {
        QTemporaryDir home;
        const QString folder = home.filePath(QString::fromLatin1(Tdm::workFolderName));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/servisy.db3");
        Fleet::workingCopy(source, folder);
        const double fileMiB = double(QFileInfo(path).size()) / (1024 * 1024);
        QDate today;
        {
            Fleet::Connection fleet(path);
            today = Fleet::todayOf(fleet.db());
        }
        Formats::setClock(QDateTime(today, QTime(12, 0)));
        qputenv("XDG_DATA_HOME", home.path().toUtf8());

        // The memory the window of all devices takes, opened once in a fresh
        // process (here, the warm-up and the runs would hide it in memory that
        // the allocator keeps).
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--memory-child"), today.toString(Qt::ISODate)});
        child.waitForFinished(-1);
        const QList<QByteArray> memory = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() != 0 || memory.size() < 4)
            throw AppError(QStringLiteral("the memory child failed: ")
                           + QString::fromLocal8Bit(child.readAllStandardError()));
        const double residentBefore = memory[0].toDouble() / 1024, peakWhileOpening = memory[1].toDouble() / 1024,
                     residentShown = memory[2].toDouble() / 1024;

        Tdm data;
        dm = &data;
        data.DataModuleCreate();
        if (!data.tZarizeni->isOpen())
            throw AppError(QStringLiteral("the tables did not open"));
        const QList<qint64> works = allWorks(data.db);
        // A device from the middle of the fleet.
        data.tZarizeni->moveTo(data.tZarizeni->recordCount() / 2);
        const int device = int(data.tZarizeni->recid());
        std::printf("%d devices, %lld works; one device: RECID %d\n", data.tZarizeni->recordCount(),
                    qint64(works.size()), device);

        // Warm-up: the row indexes, fonts and first windows.
        {
            const qint64 before = TTable::totalChanges(data.db);
            TVyhodnot engine(nullptr, data.db);
            engine.evaluateMany(works);
            TTable::noteWrite(data.db, QStringLiteral("UKONY"), before, TTable::totalChanges(data.db));
        }
        TfResult::showAllDevices();
        closeWindows();
        TfResult::showDevice(device);
        closeWindows();

        std::vector<double> floors, sqlPasses, engineAll, engineForecast, windowAll, windowOne, calendar;
        Fleet::RawConnection raw(data.db);
        double slowestPage = 0, allPages = 0;
        int rowsAll = 0, pagesAll = 0, rowsOne = 0, pagesOne = 0, forecasts = 0, events = 0;
        const QString calendarPath = home.filePath(QStringLiteral("terminy.ics"));
        for (int r = 0; r < runs; ++r) {
            // The floor and the engine write only AKTIVNI flags: noted as
            // writes to UKONY, as the program notes its evaluations, so that
            // the other tables of the data module need not reload for them.
            qint64 before = TTable::totalChanges(data.db);
            floors.push_back(milliseconds([&] { floorPass(data.db); }));
            TTable::noteWrite(data.db, QStringLiteral("UKONY"), before, TTable::totalChanges(data.db));
            sqlPasses.push_back(milliseconds([&] { sink = sink + double(Fleet::dueSumsPass(raw, today)); }));
            before = TTable::totalChanges(data.db);
            engineAll.push_back(milliseconds([&] {
                TVyhodnot engine(nullptr, data.db);
                engine.evaluateMany(works, [](const TVyhodnot &e) { sink = sink + e.remaining; });
            }));
            TTable::noteWrite(data.db, QStringLiteral("UKONY"), before, TTable::totalChanges(data.db));
            before = TTable::totalChanges(data.db);
            engineForecast.push_back(milliseconds([&] {
                TVyhodnot engine(nullptr, data.db);
                engine.setForecasting(true);
                engine.evaluateMany(works, [](const TVyhodnot &e) { sink = sink + e.remaining; });
            }));
            TTable::noteWrite(data.db, QStringLiteral("UKONY"), before, TTable::totalChanges(data.db));
            {
                TVyhodnot engine(nullptr, data.db); // not timed: how many works get a forecast
                engine.setForecasting(true);
                forecasts = 0;
                engine.evaluateMany(works, [&](const TVyhodnot &e) { forecasts += e.forecast.isValid(); });
            }
            before = TTable::totalChanges(data.db);
            calendar.push_back(milliseconds([&] {
                QString reason;
                if (!Calendar::writeFile(data.db, calendarPath, &reason, &events))
                    throw AppError(reason);
            }));
            TTable::noteWrite(data.db, QStringLiteral("UKONY"), before, TTable::totalChanges(data.db));
            windowAll.push_back(milliseconds([&] { TfResult::showAllDevices(); }));
            if (TfResult *window = openWindow()) {
                rowsAll = window->prepared().rowCount;
                pagesAll = window->prepared().pageCount();
                if (r == 0) {
                    // Paging through the whole report, as the preview asks for each page.
                    QImage image(1123, 794, QImage::Format_ARGB32_Premultiplied);
                    allPages = milliseconds([&] {
                        for (int p = 0; p < pagesAll; ++p)
                            slowestPage = std::max(slowestPage, milliseconds([&] {
                                                       QPainter painter(&image);
                                                       Report::paintPage(painter, window->prepared().page(p));
                                                   }));
                    });
                }
            }
            closeWindows();
            windowOne.push_back(milliseconds([&] { TfResult::showDevice(device); }));
            if (TfResult *window = openWindow()) {
                rowsOne = window->prepared().rowCount;
                pagesOne = window->prepared().pageCount();
            }
            closeWindows();
        }
        const double floor = median(floors), engine = median(engineAll), all = median(windowAll),
                     one = median(windowOne), withForecast = median(engineForecast), ics = median(calendar);
        std::printf("floor                   median %9.2f ms  (read UKONY, PROVED, PROVOZ; write every flag)\n", floor);
        const double sqlPass = median(sqlPasses);
        std::printf("floor, one SQL pass     median %9.2f ms  (the engine's sums and limits in one statement)\n",
                    sqlPass);
        std::printf("engine evaluate-all     median %9.2f ms  (TVyhodnot::evaluateMany over every work); "
                    "ratio to the SQL pass %.2f\n",
                    engine, engine / sqlPass);
        std::printf(
            "window, all devices     median %9.2f ms  %d rows, %d pages; ratio to evaluate-all %.3f (goal <= 1.5)\n",
            all, rowsAll, pagesAll, all / engine);
        std::printf(
            "    memory (a fresh process, the window opened once): %.1f MiB before, peak while opening +%.1f MiB, "
            "held by the shown window +%.1f MiB; peak ratio to the file (%.1f MiB) %.2f (goal <= 1)\n",
            residentBefore, peakWhileOpening - residentBefore, residentShown - residentBefore, fileMiB,
            (peakWhileOpening - residentBefore) / fileMiB);
        std::printf("    paging through all %d pages: %.1f ms, slowest page %.2f ms (goal: every page under 50 ms)\n",
                    pagesAll, allPages, slowestPage);
        std::printf(
            "window, one device      median %9.2f ms  %d rows, %d page(s); ratio to the floor %.4f (goal < 0.1)\n", one,
            rowsOne, pagesOne, one / floor);
        std::printf(
            "evaluate-all, forecasts median %9.2f ms  %d forecasts; ratio to evaluate-all %.3f (goal <= 1.10)\n",
            withForecast, forecasts, withForecast / engine);
        std::printf(
            "calendar export         median %9.2f ms  %d events; ratio to the window of all devices %.3f (goal < 1)\n",
            ics, events, ics / all);
        dm = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_result: %s\n", e.what());
        return 1;
    }
    return 0;
}
