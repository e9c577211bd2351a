// Times the calendar export of all devices' due dates and measures its peak
// memory against the size of the file it writes.
//
//   bench_calendar [<fleet.db3>] [--runs N] [--order date|device]
//
// Without a fleet, fleets of 100, 2,000 and 8,000 devices are generated and
// measured in turn. A fleet file given is copied, never written. "Today" is
// the last day of the fleet's history, so that the works are of every
// urgency and the km and hour works get their forecasts.
//
// On a copy of the fleet, `Calendar::writeFile` (evaluation, events, the
// file written beside the target and renamed) runs:
// - on a fresh connection, which builds its index of each device's rows on
//   the way;
// - on a connection whose index of each device's rows is live, as the
//   program's is once the status bar has counted the due work (the count
//   runs on it first).
// Memory is the peak of the process's resident memory during the export
// above what it held just before (VmHWM after clear_refs and malloc_trim,
// against VmRSS). Goal: at most 0.3 × the file on the program's connection.

#include "data/apperror.h"
#include "evaluation/duecounter.h"
#include "exchange/calendar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QUuid>

#include "fleet.h"
#include "timing.h"

#include <cstdio>
#include <vector>

namespace {

using Bench::median;
using Bench::milliseconds;

using Fleet::Connection;

struct Export
{
    double ms = 0;
    double peakMiB = -1; // above what the process held before; -1 when unknown
    double fileMiB = 0;
    int events = 0;
};

Export exportOnce(QSqlDatabase db, const QString &target, const QDate &today)
{
    Export e;
    const bool peak = Fleet::resetPeak();
    const qint64 before = Fleet::statusKiB("VmRSS:");
    QString reason;
    e.ms = milliseconds([&] {
        if (!Calendar::writeFile(db, target, &reason, &e.events, today))
            throw AppError(QStringLiteral("the export failed: ") + reason);
    });
    if (peak && before >= 0)
        e.peakMiB = double(Fleet::statusKiB("VmHWM:") - before) / 1024;
    e.fileMiB = double(QFileInfo(target).size()) / (1024 * 1024);
    return e;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (Fleet::wantsHelp(args)) {
        Fleet::printUsage("bench_calendar");
        return 0;
    }
    QString source;
    int runs = 3;
    Fleet::Order order = Fleet::Order::ByDate;
    QStringList childArguments;
    if (!Fleet::parseRunArguments(args, source, runs, order, childArguments))
        return 2;
    if (source.isEmpty())
        return Fleet::runOnStandardFleets(childArguments, order);

    try {
        QTemporaryDir dir;
        if (!dir.isValid())
            throw AppError(QStringLiteral("no temporary folder"));
        const QString path = Fleet::workingCopy(source, dir.path());
        const QString target = dir.filePath(QStringLiteral("terminy.ics"));
        const QDate today = Fleet::historyEnd();
        Fleet::Counts counts;
        {
            Connection c(path);
            counts = Fleet::count(c.db());
            // A warm-up: the file cache, and the flags as every later run finds them.
            Calendar::writeFile(c.db(), target, nullptr, nullptr, today);
        }
        std::vector<double> freshTimes, freshPeaks, liveTimes, livePeaks;
        Export last;
        for (int r = 0; r < runs; ++r) {
            {
                Connection c(path);
                last = exportOnce(c.db(), target, today);
                freshTimes.push_back(last.ms);
                if (last.peakMiB >= 0)
                    freshPeaks.push_back(last.peakMiB);
            }
            {
                // As in the program once the status bar has counted the due
                // work: the indexes of each device's rows are built.
                Connection c(path);
                TDueCounter(c.db()).countAllNow();
                last = exportOnce(c.db(), target, today);
                liveTimes.push_back(last.ms);
                if (last.peakMiB >= 0)
                    livePeaks.push_back(last.peakMiB);
            }
        }
        std::printf("fleet %lld devices, %lld works, %lld records; %d events, file %.1f MiB; %d runs\n", counts.devices,
                    counts.works, counts.records, last.events, last.fileMiB, runs);
        std::printf("export, fresh connection      median %10.1f ms\n", median(freshTimes));
        std::printf("export, row index live        median %10.1f ms  (the program's connection, due work counted)\n",
                    median(liveTimes));
        if (freshPeaks.empty() || livePeaks.empty()) {
            std::printf("memory peak: not measurable here (needs Linux's clear_refs)\n");
            return 0;
        }
        const double fresh = median(freshPeaks);
        const double live = median(livePeaks);
        std::printf("memory peak, fresh connection median %+8.1f MiB  ratio to the file %.2f\n", fresh,
                    fresh / last.fileMiB);
        std::printf("memory peak, row index live   median %+8.1f MiB  ratio to the file %.2f  goal <= 0.3\n", live,
                    live / last.fileMiB);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_calendar: %s\n", e.what());
        return 1;
    }
    return 0;
}
