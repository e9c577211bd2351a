// Times the evaluation engine against a floor measured in the same run: one
// plain pass over the rows that the evaluation needs (UKONY, PROVED and
// PROVOZ read once) plus every AKTIVNI flag written in one transaction.
//
//   bench_evaluation [<fleet.db3>] [--runs N] [--order date|device]
//
// Without a database, fleet L is generated into a temporary folder, its rows
// inserted in the order given (date order by default). Fleet S is always
// generated there too, in the same order, for the comparison with evaluating
// work by work.

#include "fleet.h"

#include "data/apperror.h"
#include "evaluation/engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QDate benchToday(2025, 3, 15); // within the generated history

using Bench::median;
using Bench::milliseconds;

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

QList<int> allDevices(const QSqlDatabase &db)
{
    QList<int> ids;
    QSqlQuery q = select(db, QStringLiteral("SELECT RECID FROM ZARIZENI ORDER BY RECID"));
    while (q.next())
        ids.append(q.value(0).toInt());
    return ids;
}

// Keeps the compiler from dropping reads whose values are not used.
volatile double sink = 0;

// The floor: every needed column of every row read once through SQLite's C
// interface, and each flag written back in one transaction.
void floorPass(QSqlDatabase db)
{
    Fleet::RawConnection raw(db);
    sink = sink + Fleet::evaluationFloor(raw);
}

struct Outcome
{
    qint64 id;
    bool done;
    quint16 code;
    double remaining;
    double used;
    QDate last;
    bool operator==(const Outcome &o) const
    {
        return id == o.id && done == o.done && code == o.code && remaining == o.remaining && used == o.used
               && last == o.last;
    }
};

Outcome outcomeOf(const TVyhodnot &e)
{
    return {e.workId, e.done, e.resultCode, e.remaining, e.used, e.lastDate};
}

void line(const char *operation, double value, double floor, const char *goal)
{
    std::printf("%-22s median %9.2f ms  floor %8.1f ms  ratio %7.4f  (%s)\n", operation, value, floor, value / floor,
                goal);
}

class OpenFleet
{
public:
    OpenFleet(const QString &connection, const QString &path) : m_connection(connection)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        m_db.setDatabaseName(path);
        if (!m_db.open())
            throw AppError(m_db.lastError().text());
    }
    ~OpenFleet()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
    QSqlDatabase db() const { return m_db; }

    void describe(const char *label) const
    {
        const Fleet::Counts c = Fleet::count(m_db);
        std::printf("%s: %lld devices, %lld prescribed works, %lld performed, %lld operation records  (%s)\n", label,
                    c.devices, c.works, c.performed, c.records, qPrintable(m_db.databaseName()));
    }

private:
    QString m_connection;
    QSqlDatabase m_db;
};

int benchmark(const QString &largePath, const QString &smallPath, int runs)
{
    // Fleet L: the floor, all works at once, one device's works.
    {
        OpenFleet large(QStringLiteral("large"), largePath);
        large.describe("fleet L");
        TVyhodnot engine(nullptr, large.db());
        engine.setToday(benchToday);
        const QList<int> devices = allDevices(large.db());
        qint64 evaluated = 0;
        auto evaluateAll = [&] { engine.evaluateMany(allWorks(large.db()), [&](const TVyhodnot &) { ++evaluated; }); };
        floorPass(large.db()); // warm the cache
        evaluateAll();
        engine.evaluateDevice(devices.first()); // builds the index of the devices' rows once

        std::vector<double> floor, all, device, deviceEach, one;
        for (int r = 0; r < runs; ++r) {
            floor.push_back(milliseconds([&] { floorPass(large.db()); }));
            all.push_back(milliseconds(evaluateAll));
            const int zar = devices.at(int((qint64(r) * 7919 + 1) % devices.size()));
            device.push_back(milliseconds([&] { engine.evaluateDevice(zar); }));
            QList<qint64> works;
            QSqlQuery q = select(large.db(), QStringLiteral("SELECT RECID FROM UKONY WHERE ZARID=%1").arg(zar));
            while (q.next())
                works.append(q.value(0).toLongLong());
            deviceEach.push_back(milliseconds([&] {
                for (const int id : works)
                    engine.evaluate(id);
            }));
            // One work of every kind and unit on its own, as the evaluation
            // window asks for them: the slowest of the device's works counts.
            double slowest = 0;
            for (const int id : works)
                slowest = std::max(slowest, milliseconds([&] { engine.evaluate(id); }));
            one.push_back(slowest);
        }
        const double f = median(floor);
        std::printf("%-22s median %9.2f ms  (read UKONY, PROVED, PROVOZ; write every flag in one transaction)\n",
                    "floor", f);
        line("evaluate-all", median(all), f, "goal <= 2");
        line("evaluate-one", median(one), f, "goal <= 0.01; evaluate() of one work, the device's slowest");
        line("evaluate-device", median(device), f, "goal < 0.01");
        line("evaluate-device-each", median(deviceEach), f, "evaluate() per work, for comparison");
    }

    // Fleet S: the same, and evaluate() work by work, which is slow.
    {
        OpenFleet small(QStringLiteral("small"), smallPath);
        small.describe("fleet S");
        TVyhodnot engine(nullptr, small.db());
        engine.setToday(benchToday);
        const QList<qint64> works = allWorks(small.db());

        std::vector<Outcome> batch, single;
        engine.evaluateMany(works, [&](const TVyhodnot &e) { batch.push_back(outcomeOf(e)); });
        for (const int id : works) {
            engine.evaluate(id);
            single.push_back(outcomeOf(engine));
        }
        std::printf("batch equals evaluate() work by work on fleet S: %s (%zu works)\n", batch == single ? "yes" : "NO",
                    batch.size());

        const int slowRuns = std::max(1, std::min(runs, 3));
        std::vector<double> floor, all, each;
        for (int r = 0; r < runs; ++r) {
            floor.push_back(milliseconds([&] { floorPass(small.db()); }));
            all.push_back(milliseconds([&] { engine.evaluateMany(allWorks(small.db())); }));
            if (r < slowRuns)
                each.push_back(milliseconds([&] {
                    for (const qint64 id : allWorks(small.db()))
                        engine.evaluate(id);
                }));
        }
        const double f = median(floor);
        std::printf("%-22s median %9.2f ms\n", "floor (S)", f);
        line("evaluate-all (S)", median(all), f, "goal <= 2");
        line("evaluate-each (S)", median(each), f, "evaluate() per work, each flag its own transaction");
        if (batch != single)
            return 1;
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_evaluation [<fleet.db3>] [--runs N] [--order date|device]\n"
                         "  Without a fleet file, fleets of 100, 2,000 and 8,000 devices are generated in the\n"
                         "  given order and measured one after another. A fleet file is never written: the\n"
                         "  benchmark works on a copy.\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (Fleet::wantsHelp(args)) {
        usage();
        return 0;
    }
    QString largePath;
    int runs = 5;
    Fleet::Order order = Fleet::Order::ByDate;
    QStringList childArguments;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            bool ok = false;
            runs = args.at(++i).toInt(&ok);
            if (!ok || runs < 1)
                return usage();
            childArguments << QStringLiteral("--runs") << QString::number(runs);
        } else if (args.at(i) == QLatin1String("--order") && i + 1 < args.size()) {
            if (!Fleet::parseOrder(args.at(++i), order))
                return usage();
        } else if (args.at(i).startsWith(QLatin1String("-")) || !largePath.isEmpty()) {
            return usage();
        } else {
            largePath = args.at(i);
        }
    }
    if (largePath.isEmpty())
        return Fleet::runOnStandardFleets(childArguments, order);

    try {
        QTemporaryDir temp;
        if (!temp.isValid())
            throw AppError(QStringLiteral("Cannot create a temporary folder."));
        QElapsedTimer timer;
        // The evaluation writes the works' flags: into a copy.
        largePath = Fleet::workingCopy(largePath, temp.path(), QStringLiteral("fleet.db3"));
        const QString smallPath = temp.filePath(QStringLiteral("fleet-S.db3"));
        timer.start();
        Fleet::generate(smallPath, Fleet::scaled(0.1), 1, order);
        std::printf("generated fleet S (rows inserted %s) in %.1f s\n", Fleet::orderName(order),
                    double(timer.elapsed()) / 1000);
        std::printf("median of %d runs each\n", runs);
        return benchmark(largePath, smallPath, runs);
    } catch (const AppError &e) {
        std::fprintf(stderr, "bench_evaluation: %s\n", e.what());
        return 1;
    }
}
