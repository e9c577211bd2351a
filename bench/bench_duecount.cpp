// The due-work count of the main window's status bar on fleet L: the whole
// count against the engine's own evaluate-all of the same works and against
// a floor that computes the same sums in one SQL pass, and the
// longest slice the event loop waits for (what a user could feel while the
// count runs after the window has appeared).
//
// The count in slices should cost about what the count at once costs: the
// rows of each slice's devices are found without a pass over every row.
//
//   bench_duecount [<fleet.db3>] [--runs N] [--order date|device]
//
// Without a database, fleets of 100, 2,000 and 8,000 devices are generated and
// measured in turn; a fleet file is never written (the count writes the flags
// of the works, so the benchmark works on a copy).

#include "evaluation/duecounter.h"
#include "evaluation/engine.h"
#include "fleet.h"
#include "timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (Fleet::wantsHelp(args)) {
        Fleet::printUsage("bench_duecount");
        return 0;
    }
    int runs = 5;
    QStringList childArguments;
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at >= 0 && at + 1 < args.size()) {
        runs = qMax(1, args.at(at + 1).toInt());
        childArguments << QStringLiteral("--runs") << QString::number(runs);
        args.remove(at, 2);
    }
    Fleet::Order order = Fleet::Order::ByDate;
    if (const qsizetype at = args.indexOf(QStringLiteral("--order")); at >= 0 && at + 1 < args.size()) {
        if (!Fleet::parseOrder(args.at(at + 1), order)) {
            std::fprintf(stderr, "unknown order: %s\n", qPrintable(args.at(at + 1)));
            return 2;
        }
        args.remove(at, 2);
    }
    if (args.isEmpty())
        return Fleet::runOnStandardFleets(childArguments, order);
    QTemporaryDir dir;
    QString path;
    try {
        path = Fleet::workingCopy(args.value(0), dir.path());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(path);
    if (!db.open())
        return 1;
    // The fleet as it stands: today is the last day of its history.
    const QDate today = Fleet::todayOf(db);
    Fleet::RawConnection raw(db);

    QList<qint64> works;
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT RECID FROM UKONY ORDER BY ZARID, RECID"));
        while (q.next())
            works << q.value(0).toLongLong();
    }

    std::vector<double> sqlPass, engine, whole, slowest, slicedTotal;
    qint64 dueBySql = 0;
    for (int run = 0; run < runs; ++run) {
        sqlPass.push_back(Bench::milliseconds([&] { dueBySql = Fleet::dueSumsPass(raw, today); }));
        engine.push_back(Bench::milliseconds([&] {
            TVyhodnot e(nullptr, db);
            e.setToday(today);
            db.transaction();
            e.evaluateMany(works);
            db.commit();
        }));
        TDueCounter counter(db);
        counter.setToday(today);
        whole.push_back(Bench::milliseconds([&] { counter.countAllNow(); }));

        // The slices as the event loop runs them.
        TDueCounter sliced(db);
        sliced.setToday(today);
        double longest = 0;
        QElapsedTimer since;
        QObject::connect(&sliced, &TDueCounter::countsChanged, &app, [&] { QCoreApplication::quit(); });
        QTimer probe; // measures the gaps between turns of the event loop
        probe.setInterval(0);
        since.start();
        QObject::connect(&probe, &QTimer::timeout, &app, [&] {
            longest = qMax(longest, double(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        probe.start();
        QElapsedTimer total;
        total.start();
        sliced.start();
        app.exec();
        slicedTotal.push_back(double(total.nsecsElapsed()) / 1e6);
        slowest.push_back(longest);
    }
    const double f = Bench::median(sqlPass), e = Bench::median(engine), w = Bench::median(whole),
                 s = Bench::median(slowest), t = Bench::median(slicedTotal);
    std::printf("works: %lld; today %s (the fleet's last day)\n", static_cast<long long>(works.size()),
                qPrintable(today.toString(Qt::ISODate)));
    std::printf("floor, one SQL pass:    %8.1f ms  (the same sums; %lld works due or approaching)\n", f,
                static_cast<long long>(dueBySql));
    std::printf("engine evaluate-all:    %8.1f ms  ratio to the floor %.2f\n", e, e / f);
    std::printf("due count, all at once: %8.1f ms  ratio to the engine %.2f (goal <= 1.5), to the floor %.2f\n", w,
                w / e, w / f);
    std::printf("due count, in slices:   %8.1f ms  ratio %.2f (goal <= 1.5; the slices' row look-ups included)\n", t,
                t / e);
    std::printf("longest event-loop wait while counting in slices: %.1f ms (goal <= 100)\n", s);
    return 0;
}
