// Times the import of operation records from a spreadsheet file against the
// floor of inserting the same records with one prepared statement in one
// transaction.
//
//   bench_exchange [--records N] [--devices N] [--runs N]
//
// A database with the devices (100 operation records each by default) is
// made once; every run starts from a fresh copy of it. The import is timed
// whole: reading and decoding the file, checking every row (dates, numbers,
// units, devices, duplicates), writing in one transaction and the running
// states of every device that got records. The floor inserts the same rows,
// already in memory, with their states precomputed. Goal: import at most
// 3 × the floor. A second import of the same file (everything recognised,
// nothing added) is timed too, and the import on a connection whose index of
// each device's operation records is live, as the program's is.

#include "data/apperror.h"
#include "data/formats.h"
#include "data/rowindex.h"
#include "data/schema.h"
#include "exchange/csv.h"
#include "exchange/importer.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include "timing.h"

#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Bench::median;
using Bench::milliseconds;

struct Record
{
    qint64 device;
    QDate date;
    int unit;
    double amount;
    QString description;
};

// A connection to a file for the lifetime of the object.
class Connection
{
public:
    explicit Connection(const QString &path) : m_name(QUuid::createUuid().toString())
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        if (!m_db.open())
            throw AppError(m_db.lastError().text());
    }
    ~Connection()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase &db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

void run(QSqlQuery &q)
{
    if (!q.exec())
        throw AppError(q.lastError().text());
}

int usage()
{
    std::fprintf(stderr, "usage: bench_exchange [--records N] [--devices N] [--runs N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int records = 100000;
    int devices = 1000;
    int runs = 3;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        bool ok = i + 1 < args.size();
        const int value = ok ? args[i + 1].toInt(&ok) : 0;
        if (!ok || value < 1)
            return usage();
        if (args[i] == QLatin1String("--records"))
            records = value;
        else if (args[i] == QLatin1String("--devices"))
            devices = value;
        else if (args[i] == QLatin1String("--runs"))
            runs = value;
        else
            return usage();
        ++i;
    }

    try {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("base.db3"));
        std::vector<Record> rows;
        rows.reserve(records);
        Csv::Sheet sheet;
        sheet.header = {QStringLiteral("Zařízení"), QStringLiteral("Datum"), QStringLiteral("Hodnota"),
                        QStringLiteral("Jednotka"), QStringLiteral("Popis")};
        {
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
            // Records per device over the years, oldest first, as a log.
            const QDate start(2015, 1, 1);
            for (int i = 0; i < records; ++i) {
                const qint64 device = 1 + i % devices;
                const int step = i / devices;
                const int unit = step % 10 == 9 ? 2 : 1;
                const double amount = 10 + (i * 7919 % 5000) / 10.0;
                rows.push_back({device, start.addDays(step * 3), unit, amount,
                                QStringLiteral("Jízda č. %1").arg(step + 1)});
                sheet.rows << QStringList{
                    QStringLiteral("Škoda Octavia 1A%1  (1)").arg(device, 5, 10, QLatin1Char('0')),
                    Formats::shortDate(rows.back().date), Formats::maskedNumber(amount, QStringLiteral("### ##0.0")),
                    unit == 1 ? QStringLiteral("km") : QStringLiteral("hod"), rows.back().description};
            }
        }
        const QString csv = dir.filePath(QStringLiteral("provoz.csv"));
        QString reason;
        if (!Csv::writeFile(csv, sheet, &reason))
            throw AppError(reason);
        // The floor's states, computed beforehand.
        std::vector<qint64> states(rows.size());
        {
            std::vector<qint64> km(devices + 1), hours(devices + 1, 0);
            for (int d = 1; d <= devices; ++d)
                km[d] = 1000 * d;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                qint64 &total = rows[i].unit == 1 ? km[rows[i].device] : hours[rows[i].device];
                total += qint64(std::nearbyint(rows[i].amount));
                states[i] = total;
            }
        }

        auto fresh = [&](int n) {
            const QString path = dir.filePath(QStringLiteral("run%1.db3").arg(n));
            QFile::remove(path);
            if (!QFile::copy(base, path))
                throw AppError(QStringLiteral("copy failed"));
            return path;
        };

        std::vector<double> floorTimes, importTimes, againTimes, indexedTimes;
        int added = 0;
        int recognised = 0;
        for (int r = 0; r < runs; ++r) {
            {
                Connection c(fresh(2 * r));
                floorTimes.push_back(milliseconds([&] {
                    c.db().transaction();
                    QSqlQuery insert(c.db());
                    insert.prepare(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, POPIS, JEDNOTKA, HODNOTA, "
                                                  "PRIZNAK, TXT) VALUES (?, ?, ?, ?, ?, ?, ?)"));
                    for (std::size_t i = 0; i < rows.size(); ++i) {
                        insert.bindValue(0, rows[i].device);
                        insert.bindValue(1, Formats::toStoredDate(rows[i].date));
                        insert.bindValue(2, rows[i].description);
                        insert.bindValue(3, rows[i].unit);
                        insert.bindValue(4, rows[i].amount);
                        insert.bindValue(5, states[i]);
                        insert.bindValue(6, QVariant());
                        run(insert);
                    }
                    c.db().commit();
                }));
            }
            {
                Connection c(fresh(2 * r + 1));
                Exchange::Importer importer(c.db());
                importTimes.push_back(milliseconds([&] {
                    const Exchange::ImportPlan plan = importer.planFile(csv);
                    if (!plan.ok || !plan.rejected.isEmpty())
                        throw AppError(QStringLiteral("plan failed: ") + plan.error);
                    added = importer.apply(plan).recordsAdded;
                }));
                againTimes.push_back(milliseconds([&] {
                    const Exchange::ImportPlan plan = importer.planFile(csv);
                    recognised = plan.duplicates;
                    importer.apply(plan);
                }));
            }
            {
                // As in the program: the connection's index of each
                // device's operation records is live and sees every insert.
                Connection c(fresh(2 * runs + r));
                TDeviceRowIndex::of(c.db(), QStringLiteral("PROVOZ"))->rowsOf(1);
                Exchange::Importer importer(c.db());
                indexedTimes.push_back(milliseconds([&] { importer.apply(importer.planFile(csv)); }));
            }
        }
        const double floor = median(floorTimes);
        const double import = median(importTimes);
        std::printf("records %d on %d devices, file %.1f MB, %d runs\n", records, devices,
                    double(QFile(csv).size()) / (1024 * 1024), runs);
        std::printf("floor                  median %10.2f ms  (prepared INSERT in one transaction, states precomputed)\n",
                    floor);
        std::printf("import                 median %10.2f ms  (read, check, write, running states; %d added)\n", import,
                    added);
        std::printf("import again           median %10.2f ms  (%d recognised, nothing added)\n", median(againTimes),
                    recognised);
        std::printf("import, row index live median %10.2f ms  (the program's connection)\n", median(indexedTimes));
        std::printf("ratio import / floor          %10.2f    goal <= 3\n", import / floor);
        return import / floor <= 3 ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_exchange: %s\n", error.what());
        return 1;
    }
}
