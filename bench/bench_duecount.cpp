// The due-work count of the main window's status bar on fleet L: the whole
// count against the engine's own evaluate-all of the same works, and the
// longest slice the event loop waits for (what a user could feel while the
// count runs after the window has appeared).
//
//   bench_duecount [<fleet.db3>] [--runs N]

#include "evaluation/duecounter.h"
#include "evaluation/svccalc.h"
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
    int runs = 5;
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at >= 0 && at + 1 < args.size()) {
        runs = qMax(1, args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    QTemporaryDir dir;
    QString path = args.value(0);
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("fleet-l.db3"));
        Fleet::generate(path, Fleet::scaled(1), 1);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(path);
    if (!db.open())
        return 1;
    const QDate today(2025, 3, 15);

    QList<int> works;
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT RECID FROM UKONY ORDER BY ZARID, RECID"));
        while (q.next())
            works << q.value(0).toInt();
    }

    std::vector<double> engine, whole, slowest;
    for (int run = 0; run < runs; ++run) {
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
        sliced.start();
        app.exec();
        slowest.push_back(longest);
    }
    const double e = Bench::median(engine), w = Bench::median(whole), s = Bench::median(slowest);
    std::printf("works: %lld\n", static_cast<long long>(works.size()));
    std::printf("engine evaluate-all:   %8.1f ms\n", e);
    std::printf("due count, all at once: %7.1f ms  (%.2f x engine)\n", w, w / e);
    std::printf("longest event-loop wait while counting in slices: %.1f ms\n", s);
    return 0;
}
