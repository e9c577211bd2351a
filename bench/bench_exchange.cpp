// Times the import of operation records from a spreadsheet file against the
// sqlite3 shell's `.import` of the same file into the same database.
//
//   bench_exchange [<fleet.db3>] [--records N] [--named N] [--after] [--devices N] [--runs N]
//   bench_exchange --help
//
// With a fleet (made by bench_generate) the file holds --records operation
// records (100,000 by default) of the fleet's first --named devices (every
// device by default), dated inside the fleet's history (or after it, with
// --after), each device named by its title in a "Zařízení" column. Records
// inside the history are checked against the stored ones and move the running
// states of every later record, as a user's late paperwork does. The fleet file is only read: every run works on a
// fresh copy of it. Without a fleet a database of --devices devices (1,000)
// without records is made, and the file names all of them.
//
// Timed on each copy:
// - floor: `sqlite3 <copy> ".import"` of the file into a new table (the
//   shell's own reading of the file and inserts, process start included);
// - import: `Exchange::Importer::planFile` + `apply`: reading and decoding the
//   file, checking every row (dates, numbers, units, devices, duplicates),
//   the insert in one transaction and the running states of the devices that
//   got records. Goal: at most 5 × the floor, flat per row whatever the size
//   of the fleet;
// - import again: the same file once more: every row recognised, nothing added;
// - import, row index live: on a connection whose index of each device's
//   operation records is live and sees every insert, as the program's is.
//
// The peak of memory above what the process held before is reported for the
// import (a fresh connection, which builds that index and fills SQLite's page
// cache on the way), for the import on the connection with the index live
// (goal: under 2 × the file) and for the import again.

#include "data/apperror.h"
#include "data/formats.h"
#include "data/rowindex.h"
#include "data/schema.h"
#include "exchange/csv.h"
#include "exchange/importer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include "fleet.h"
#include "timing.h"

#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Bench::median;
using Bench::milliseconds;

using Fleet::Connection;

void run(QSqlQuery &q)
{
    if (!q.exec())
        throw AppError(q.lastError().text());
}

const char *const useText =
    "usage: bench_exchange [<fleet.db3>] [--records N] [--named N] [--after] [--devices N] [--runs N]\n"
    "\n"
    "Times the CSV import of operation records against the sqlite3 shell's .import of the same file.\n"
    "  <fleet.db3>   a fleet made by bench_generate; only read, every run works on a copy\n"
    "  --records N   operation records in the file (default 100000)\n"
    "  --named N     devices of the fleet the file names (default: every device)\n"
    "  --after       records dated after the fleet's history instead of inside it\n"
    "  --devices N   without a fleet: devices of the database made here (default 1000)\n"
    "  --runs N      runs, the median counts (default 3)\n"
    "Goal: import at most 5 x the floor; its peak memory on a connection whose index of each device's\n"
    "operation records is live (as the program's is) under 2 x the file.\n";

int usage(bool asked)
{
    std::fputs(useText, asked ? stdout : stderr);
    return asked ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int records = 100000;
    int named = std::numeric_limits<int>::max();
    bool after = false;
    int devices = 1000;
    int runs = 3;
    QString fleet;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h"))
            return usage(true);
        if (args[i] == QLatin1String("--after")) {
            after = true;
            continue;
        }
        if (!args[i].startsWith(QLatin1String("--"))) {
            if (!fleet.isEmpty())
                return usage(false);
            fleet = args[i];
            continue;
        }
        bool ok = i + 1 < args.size();
        const int value = ok ? args[i + 1].toInt(&ok) : 0;
        if (!ok || value < 1)
            return usage(false);
        if (args[i] == QLatin1String("--records"))
            records = value;
        else if (args[i] == QLatin1String("--named"))
            named = value;
        else if (args[i] == QLatin1String("--devices"))
            devices = value;
        else if (args[i] == QLatin1String("--runs"))
            runs = value;
        else
            return usage(false);
        ++i;
    }
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::fprintf(stderr, "bench_exchange: the sqlite3 shell is needed for the floor\n");
        return 1;
    }

    try {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("base.db3"));
        if (!fleet.isEmpty()) {
            if (!QFileInfo(fleet).isFile())
                throw AppError(QStringLiteral("no fleet file ") + fleet);
            if (!QFile::copy(fleet, base))
                throw AppError(QStringLiteral("cannot copy ") + fleet);
        } else {
            Connection c(base);
            Schema::create(c.db());
            c.db().transaction();
            QSqlQuery insert(c.db());
            insert.prepare(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKK) VALUES (?, ?, ?)"));
            for (int d = 1; d <= devices; ++d) {
                insert.bindValue(0, QStringLiteral("Škoda Octavia"));
                insert.bindValue(1, QStringLiteral("1A%1").arg(d, 5, 10, QLatin1Char('0')));
                insert.bindValue(2, 1000 * d);
                run(insert);
            }
            c.db().commit();
            named = devices;
        }

        // The devices the file names, by their titles, and the history's days.
        QStringList titles;
        qint64 fleetDevices = 0;
        qint64 fleetRecords = 0;
        QDate first(2015, 1, 1), last = first;
        {
            Connection c(base);
            QSqlQuery q(c.db());
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("SELECT NAZEV, OZNACENI, PRIZNAK FROM ZARIZENI ORDER BY RECID")))
                throw AppError(q.lastError().text());
            while (q.next()) {
                ++fleetDevices;
                if (titles.size() < named)
                    titles << Exchange::Importer::deviceTitle(q.value(0).toString(), q.value(1).toString(),
                                                              q.value(2).toLongLong());
            }
            if (!q.exec(QStringLiteral("SELECT COUNT(*), MIN(DATUM), MAX(DATUM) FROM PROVOZ")) || !q.next())
                throw AppError(q.lastError().text());
            fleetRecords = q.value(0).toLongLong();
            if (!q.value(1).isNull()) {
                first = Formats::storedDate(q.value(1));
                last = Formats::storedDate(q.value(2));
            }
        }
        if (fleetRecords == 0)
            after = true;
        if (titles.isEmpty())
            throw AppError(QStringLiteral("the fleet has no devices"));

        Csv::Sheet sheet;
        sheet.header = {QStringLiteral("Zařízení"), QStringLiteral("Datum"), QStringLiteral("Hodnota"),
                        QStringLiteral("Jednotka"), QStringLiteral("Popis")};
        sheet.rows.reserve(records);
        // Records per device, oldest first, as a log: spread over the history
        // (each device's a few days apart from the next one's), or over the
        // days after it.
        const int perDevice = (records + int(titles.size()) - 1) / int(titles.size());
        const qint64 span = std::max<qint64>(1, first.daysTo(last));
        for (int i = 0; i < records; ++i) {
            const int device = i % int(titles.size());
            const int step = i / int(titles.size());
            const QDate day =
                after ? last.addDays(1 + step) : first.addDays(std::min(span, step * span / perDevice + device % 7));
            const bool hours = step % 10 == 9;
            const double amount = 10 + (i * 7919 % 5000) / 10.0;
            sheet.rows << QStringList{
                titles[device], Formats::shortDate(day), Formats::maskedNumber(amount, QStringLiteral("### ##0.0")),
                hours ? QStringLiteral("hod") : QStringLiteral("km"), QStringLiteral("Jízda č. %1").arg(step + 1)};
        }
        const QString csv = dir.filePath(QStringLiteral("provoz.csv"));
        QString reason;
        if (!Csv::writeFile(csv, sheet, &reason))
            throw AppError(reason);
        sheet = Csv::Sheet();
        const double fileMiB = double(QFileInfo(csv).size()) / (1024 * 1024);

        auto fresh = [&](int n) {
            const QString path = dir.filePath(QStringLiteral("run%1.db3").arg(n));
            QFile::remove(path);
            if (!QFile::copy(base, path))
                throw AppError(QStringLiteral("copy failed"));
            return path;
        };

        std::vector<double> floorTimes, importTimes, againTimes, indexedTimes, peaks, indexedPeaks, againPeaks;
        int added = 0;
        int recognised = 0;
        for (int r = 0; r < runs; ++r) {
            {
                const QString path = fresh(3 * r);
                floorTimes.push_back(milliseconds([&] {
                    QProcess sqlite;
                    sqlite.start(shell, {QStringLiteral("-batch"), path});
                    sqlite.write(QStringLiteral(".mode csv\n.separator ;\n.import '%1' IMPORTED\n").arg(csv).toUtf8());
                    sqlite.closeWriteChannel();
                    if (!sqlite.waitForFinished(600000) || sqlite.exitCode() != 0)
                        throw AppError(QStringLiteral("sqlite3 .import failed: ")
                                       + QString::fromUtf8(sqlite.readAllStandardError()));
                }));
            }
            {
                Connection c(fresh(3 * r + 1));
                Exchange::Importer importer(c.db());
                const bool peak = Fleet::resetPeak();
                const qint64 before = Fleet::statusKiB("VmRSS:");
                importTimes.push_back(milliseconds([&] {
                    const Exchange::ImportPlan plan = importer.planFile(csv);
                    if (!plan.ok || !plan.rejected.isEmpty())
                        throw AppError(QStringLiteral("plan failed: ") + plan.error
                                       + (plan.rejected.isEmpty() ? QString() : plan.rejected.front().reason));
                    added = importer.apply(plan).recordsAdded;
                }));
                if (peak && before >= 0)
                    peaks.push_back(double(Fleet::statusKiB("VmHWM:") - before) / 1024);
                const bool againPeak = Fleet::resetPeak();
                const qint64 againBefore = Fleet::statusKiB("VmRSS:");
                againTimes.push_back(milliseconds([&] {
                    const Exchange::ImportPlan plan = importer.planFile(csv);
                    recognised = plan.duplicates;
                    importer.apply(plan);
                }));
                if (againPeak && againBefore >= 0)
                    againPeaks.push_back(double(Fleet::statusKiB("VmHWM:") - againBefore) / 1024);
            }
            {
                // As in the program: the connection's index of each
                // device's operation records is live and sees every insert.
                Connection c(fresh(3 * r + 2));
                TDeviceRowIndex::of(c.db(), QStringLiteral("PROVOZ"))->rowsOf(1);
                Exchange::Importer importer(c.db());
                const bool peak = Fleet::resetPeak();
                const qint64 before = Fleet::statusKiB("VmRSS:");
                indexedTimes.push_back(milliseconds([&] { importer.apply(importer.planFile(csv)); }));
                if (peak && before >= 0)
                    indexedPeaks.push_back(double(Fleet::statusKiB("VmHWM:") - before) / 1024);
            }
        }
        const double floor = median(floorTimes);
        const double import = median(importTimes);
        std::printf("fleet %lld devices, %lld records; file %d records of %lld devices, %.1f MiB; %d runs\n",
                    fleetDevices, fleetRecords, records, qint64(titles.size()), fileMiB, runs);
        std::printf("floor                  median %10.2f ms  (sqlite3 .import of the file into the same database)\n",
                    floor);
        std::printf("import                 median %10.2f ms  (read, check, write, running states; %d added; "
                    "%.2f us per row)\n",
                    import, added, 1000 * import / records);
        std::printf("import again           median %10.2f ms  (%d recognised, nothing added)\n", median(againTimes),
                    recognised);
        std::printf("import, row index live median %10.2f ms  (the program's connection)\n", median(indexedTimes));
        std::printf("ratio import / floor          %10.2f    goal <= 5\n", import / floor);
        bool good = import / floor <= 5;
        // The peak of memory above what the process held before the import,
        // against the file: on a fresh connection, whose first look at the
        // operation records of a few devices of many builds the index of
        // each device's rows and fills SQLite's page cache; and on a
        // connection that holds both already, as the program's does from its
        // first list of operation records.
        if (!peaks.empty() && !indexedPeaks.empty()) {
            const double peak = median(peaks);
            const double indexedPeak = median(indexedPeaks);
            std::printf("import memory peak      median %+9.1f MiB  file %.1f MiB  ratio %.2f  (fresh connection)\n",
                        peak, fileMiB, peak / fileMiB);
            std::printf(
                "import memory peak      median %+9.1f MiB  file %.1f MiB  ratio %.2f  goal < 2  (the program's "
                "connection)\n",
                indexedPeak, fileMiB, indexedPeak / fileMiB);
            good = good && indexedPeak / fileMiB < 2;
        }
        // Recognising every row holds the stored records of the devices the
        // file names, the file's own rows among them by then.
        if (!againPeaks.empty())
            std::printf("import again memory peak median %+7.1f MiB  file %.1f MiB  ratio %.2f  (stored records of "
                        "the named devices held)\n",
                        median(againPeaks), fileMiB, median(againPeaks) / fileMiB);
        return good ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_exchange: %s\n", error.what());
        return 1;
    }
}
