// Times the data module's tables on a large fleet against floors measured in
// the same run with plain SQLite reads of the same rows:
//   - opening all tables vs reading every row of the five tables;
//   - changing the current device (the three detail tables re-filtered) vs
//     fetching that device's rows of UKONY, PROVED and PROVOZ;
//   - one typed character of the operation-record text filter vs fetching
//     the device's PROVOZ rows;
//   - peak memory of a process that opens the fleet vs the file's size.
//
//   bench_tables [<fleet.db3>] [--runs N] [--order date|device]
//
// Without a database, fleet L is generated into a temporary folder, its rows
// inserted in the order given (date order by default). Either
// way the benchmark works on a copy to which it adds one device with 10,000
// operation records.

#include "fleet.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/tablemodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString workFolder = QString::fromLatin1(Tdm::workFolderName);
constexpr int heavyRecords = 10000;

using Bench::median;
using Bench::milliseconds;

// Keeps the compiler from dropping reads whose values are not used.
volatile qint64 sink = 0;

// Reads every column of every row of a statement through SQLite's C
// interface, as a plain client would.
void readAll(Fleet::RawConnection &raw, const QString &sql)
{
    sink = sink + qint64(raw.readAll(sql));
}

const QString zarizeniColumns = QStringLiteral("RECID,PRIZNAK,NAZEV,OZNACENI,POPIS,POCATEKP,POCATEKK,TXT");
const QString ukonyColumns =
    QStringLiteral("RECID,ZARID,AKTIVNI,PRIZNAK,UKONN,JEDNOTKA,HODNOTA,NASLED,NASLED2,PROVOZ,POZNAMKA");
const QString provedColumns = QStringLiteral("RECID,ZARID,UKONID,PRIZNAK,PROVEDENO,POZNAMKA");
const QString provozColumns = QStringLiteral("RECID,ZARID,UKONID,PRIZNAK,DATUM,POPIS,JEDNOTKA,HODNOTA,TXT");

void floorOpen(Fleet::RawConnection &db)
{
    readAll(db, QStringLiteral("SELECT RECID,NAZEV FROM NAZVYUK"));
    readAll(db, QStringLiteral("SELECT %1 FROM ZARIZENI").arg(zarizeniColumns));
    readAll(db, QStringLiteral("SELECT %1 FROM UKONY").arg(ukonyColumns));
    readAll(db, QStringLiteral("SELECT %1 FROM PROVED").arg(provedColumns));
    readAll(db, QStringLiteral("SELECT %1 FROM PROVOZ").arg(provozColumns));
}

// A device's rows of a table, as the statement that reads them by record
// number: the numbers are found before the timing, as the program knows them
// from its index of each device's rows, so the floor reads just those rows.
QString deviceRowsStatement(const QSqlDatabase &db, const QString &table, const QString &columns, qint64 zarId)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT RECID FROM %1 WHERE ZARID=? ORDER BY RECID").arg(table));
    q.addBindValue(zarId);
    if (!q.exec())
        throw AppError(q.lastError().text());
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return QStringLiteral("SELECT %1 FROM %2 WHERE RECID IN (%3)").arg(columns, table, ids.join(QLatin1Char(',')));
}

struct DeviceFloor
{
    QString ukony, proved, provoz;
};

DeviceFloor deviceFloor(const QSqlDatabase &db, qint64 zarId)
{
    return {deviceRowsStatement(db, QStringLiteral("UKONY"), ukonyColumns, zarId),
            deviceRowsStatement(db, QStringLiteral("PROVED"), provedColumns, zarId),
            deviceRowsStatement(db, QStringLiteral("PROVOZ"), provozColumns, zarId)};
}

void floorDevice(Fleet::RawConnection &db, const DeviceFloor &floor)
{
    readAll(db, floor.ukony);
    readAll(db, floor.proved);
    readAll(db, floor.provoz);
}

void exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw AppError(q.lastError().text());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw AppError(q.lastError().text());
}

// Adds a device with ten years of heavy use: 10,000 operation records, ten
// prescribed works and twenty performances. Returns its RECID.
qint64 addHeavyDevice(const QString &path)
{
    const QString name = QStringLiteral("heavy");
    qint64 id = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw AppError(db.lastError().text());
        db.transaction();
        exec(db, QStringLiteral("INSERT INTO ZARIZENI (NAZEV,OZNACENI,POCATEKP,POCATEKK,POPIS) "
                                "VALUES ('Autobus SOR','9A9 9999','2015-01-01',120000,'Linková doprava')"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT MAX(RECID) FROM ZARIZENI"));
        q.next();
        id = q.value(0).toLongLong();
        for (int i = 0; i < 10; ++i)
            exec(db,
                 QStringLiteral(
                     "INSERT INTO UKONY (ZARID,PRIZNAK,UKONN,JEDNOTKA,HODNOTA,PROVOZ) VALUES (?,1,?,1,?,'Y')"),
                 {id, i + 1, 10000 + 5000 * i});
        QList<qint64> works;
        q.exec(QStringLiteral("SELECT RECID FROM UKONY WHERE ZARID=%1").arg(id));
        while (q.next())
            works << q.value(0).toLongLong();
        const QDate start(2015, 1, 1);
        for (int i = 0; i < 20; ++i)
            exec(db, QStringLiteral("INSERT INTO PROVED (ZARID,UKONID,PROVEDENO) VALUES (?,?,?)"),
                 {id, works[i % works.size()], start.addDays(i * 180).toString(Qt::ISODate)});
        qint64 km = 120000;
        for (int i = 0; i < heavyRecords; ++i) {
            const QDate day = start.addDays(i * 3650 / heavyRecords);
            const double amount = 100 + (i * 37) % 400 + 0.5;
            km += qint64(amount);
            exec(db,
                 QStringLiteral("INSERT INTO PROVOZ (ZARID,PRIZNAK,DATUM,POPIS,JEDNOTKA,HODNOTA) VALUES (?,?,?,?,1,?)"),
                 {id, km, day.toString(Qt::ISODate), QStringLiteral("Jízdy ") + day.toString(QStringLiteral("MM/yyyy")),
                  amount});
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return id;
}

// Child process: opens the data module on the database of the data folder
// named by XDG_DATA_HOME and prints the peak memory before and after.
int memoryChild()
{
    const qint64 before = Fleet::statusKiB("VmHWM:");
    Tdm data;
    dm = &data;
    data.DataModuleCreate();
    if (!data.tProvoz->isOpen())
        return 1;
    std::printf("%lld %lld\n", before, Fleet::statusKiB("VmHWM:"));
    dm = nullptr;
    return 0;
}

struct ModelCounter
{
    int resets = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--memory-child"))
        return memoryChild();

    if (Fleet::wantsHelp(args)) {
        Fleet::printUsage("bench_tables");
        return 0;
    }
    QString source;
    int runs = 7;
    Fleet::Order order = Fleet::Order::ByDate;
    QStringList childArguments;
    if (!Fleet::parseRunArguments(args, source, runs, order, childArguments))
        return 2;
    if (source.isEmpty())
        return Fleet::runOnStandardFleets(childArguments, order);

    try {
        QTemporaryDir home;
        const QString folder = home.filePath(workFolder);
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/servisy.db3");
        Fleet::workingCopy(source, folder);
        const qint64 heavy = addHeavyDevice(path);
        const qint64 fileBytes = QFileInfo(path).size();
        qputenv("XDG_DATA_HOME", home.path().toUtf8());

        // Peak memory in a fresh process that does nothing but open the fleet.
        {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-child")});
            child.waitForFinished(-1);
            const QList<QByteArray> kb = child.readAllStandardOutput().trimmed().split(' ');
            const double before = kb.value(0).toDouble() / 1024, after = kb.value(1).toDouble() / 1024;
            const double file = double(fileBytes) / (1024 * 1024);
            std::printf("peak memory (VmHWM): %.1f MiB with the fleet open (%.1f MiB before opening); "
                        "database file %.1f MiB; ratio %.2f (goal < 4)\n",
                        after, before, file, after / file);
        }

        Tdm data;
        dm = &data;
        data.DataModuleCreate();
        if (!data.tProvoz->isOpen())
            throw AppError(QStringLiteral("the tables did not open"));
        const Fleet::Counts counts = Fleet::count(data.db);
        std::printf("%lld devices, %lld works, %lld performed, %lld operation records (device %lld has %d)\n",
                    counts.devices, counts.works, counts.performed, counts.records, heavy, heavyRecords);

        // Models of the three detail tables, to check that each is told once.
        TTableModel mUkony(data.tUkony), mProved(data.tProved), mProvoz(data.tProvoz);
        ModelCounter cUkony, cProved, cProvoz;
        QObject::connect(&mUkony, &QAbstractItemModel::modelReset, [&] { ++cUkony.resets; });
        QObject::connect(&mProved, &QAbstractItemModel::modelReset, [&] { ++cProved.resets; });
        QObject::connect(&mProvoz, &QAbstractItemModel::modelReset, [&] { ++cProvoz.resets; });

        // The floors read through a plain connection of their own.
        Fleet::RawConnection raw(data.db);

        // Opening all tables.
        std::vector<double> open, openFloor;
        for (int r = 0; r < runs; ++r) {
            openFloor.push_back(milliseconds([&] { floorOpen(raw); }));
            data.dbBeforeDisconnect();
            open.push_back(milliseconds([&] { data.openTables(); }));
        }
        std::printf("open all tables:        median %8.2f ms, floor %8.2f ms, ratio %.2f (goal <= 2)\n", median(open),
                    median(openFloor), median(open) / median(openFloor));

        // Changing the current device: an ordinary device and the heavy one,
        // each reached from another device.
        const qint64 ordinary = 1000;
        for (const qint64 target : {ordinary, heavy}) {
            const qint64 other = target == ordinary ? ordinary + 1 : ordinary;
            std::vector<double> change, changeFloor;
            int worstResets = 0;
            const DeviceFloor floor = deviceFloor(data.db, target);
            for (int r = 0; r < runs; ++r) {
                data.tZarizeni->locate(other);
                changeFloor.push_back(milliseconds([&] { floorDevice(raw, floor); }));
                cUkony.resets = cProved.resets = cProvoz.resets = 0;
                change.push_back(milliseconds([&] { data.tZarizeni->locate(target); }));
                worstResets = std::max({worstResets, cUkony.resets, cProved.resets, cProvoz.resets});
            }
            std::printf("change device (%5d records): median %8.3f ms, floor %8.3f ms, ratio %.3f (goal < 1); "
                        "rows shown %d/%d/%d; model resets per table <= %d\n",
                        data.tProvoz->recordCount(), median(change), median(changeFloor),
                        median(change) / median(changeFloor), data.tUkony->recordCount(), data.tProved->recordCount(),
                        data.tProvoz->recordCount(), worstResets);
        }

        // Typing a filter into the operation-record grid of the heavy device,
        // one character at a time, starting on a freshly chosen device.
        const QString typed = QStringLiteral("jízdy 03/2019");
        std::vector<double> typing, typingFloor, firstChar;
        const QString heavyRecords = deviceFloor(data.db, heavy).provoz;
        for (int r = 0; r < runs; ++r) {
            data.setProvozFilter(QString());
            data.tZarizeni->locate(ordinary);
            data.tZarizeni->locate(heavy);
            for (int n = 1; n <= typed.size(); ++n) {
                typingFloor.push_back(milliseconds([&] { readAll(raw, heavyRecords); }));
                const double ms = milliseconds([&] { data.setProvozFilter(typed.left(n)); });
                typing.push_back(ms);
                if (n == 1)
                    firstChar.push_back(ms);
            }
        }
        std::printf("typed filter character: median %8.3f ms (first character %.3f ms), floor %8.3f ms, "
                    "ratio %.3f (goal < 1); rows left %d\n",
                    median(typing), median(firstChar), median(typingFloor), median(typing) / median(typingFloor),
                    data.tProvoz->recordCount());
        data.setProvozFilter(QString());
        dm = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_tables: %s\n", e.what());
        return 1;
    }
    return 0;
}
