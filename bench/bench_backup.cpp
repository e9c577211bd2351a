// Times the backup (Tdm::backupTo: VACUUM INTO a new file beside the target,
// flush and rename; the connection and the tables stay open) against the
// floor of copying the same database file with `cp`, and the restore of that
// backup (Tdm::restoreFrom: copy beside the database and check it, keep the
// current data aside, copy in with SQLite's backup API, reopen the tables).
//
//   bench_backup [--runs N] [--documents N] [--document-size BYTES] [--order date|device]
//
// Fleet L is generated into a temporary working folder, and 50 documents of
// 1 MiB (by default) are stored in it, as a well-used database would carry.

#include "fleet.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/dbfile.h"
#include "data/filecopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Bench::median;
using Bench::milliseconds;

void copyWithCp(const QString &source, const QString &target)
{
    if (QProcess::execute(QStringLiteral("cp"), {source, target}) != 0)
        throw AppError(QStringLiteral("cp failed"));
}

void vacuum(Tdm &data)
{
    QSqlQuery q(data.db);
    if (!q.exec(QStringLiteral("VACUUM")))
        throw AppError(q.lastError().text());
}

void vacuumInto(Tdm &data, const QString &target)
{
    QFile::remove(target);
    QSqlQuery q(data.db);
    q.prepare(QStringLiteral("VACUUM INTO ?"));
    q.addBindValue(target);
    if (!q.exec())
        throw AppError(q.lastError().text());
}

int usage()
{
    std::fprintf(stderr,
                 "usage: bench_backup [--runs N] [--documents N] [--document-size BYTES] [--order date|device]\n");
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
    int runs = 5;
    int documents = 50;
    qint64 documentSize = 1 << 20;
    Fleet::Order order = Fleet::Order::ByDate;
    for (int i = 0; i < args.size(); ++i) {
        bool ok = false;
        if (args[i] == QLatin1String("--order") && i + 1 < args.size())
            ok = Fleet::parseOrder(args[++i], order);
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt(&ok);
        else if (args[i] == QLatin1String("--documents") && i + 1 < args.size())
            documents = args[++i].toInt(&ok);
        else if (args[i] == QLatin1String("--document-size") && i + 1 < args.size())
            documentSize = args[++i].toLongLong(&ok);
        if (!ok || runs < 1 || documents < 0 || documentSize < 0)
            return usage();
    }

    QTemporaryDir home;
    QTemporaryDir out;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    try {
        const QString dbPath = Tdm::workFilePath(QLatin1String(Tdm::databaseFileName));
        QElapsedTimer timer;
        timer.start();
        const Fleet::Counts c = Fleet::generate(dbPath, Fleet::scaled(1), 1, order);

        Tdm data;
        dm = &data;
        data.DataModuleCreate();
        if (!data.isConnected())
            throw AppError(QStringLiteral("the generated database did not open"));
        // Incompressible document bytes, the same in every run.
        QRandomGenerator random(7);
        QByteArray bytes(documentSize, Qt::Uninitialized);
        const QString docPath = out.filePath(QStringLiteral("dokument.pdf"));
        for (int d = 1; d <= documents; ++d) {
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            QFile file(docPath);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
                throw AppError(QStringLiteral("cannot write ") + docPath);
            file.close();
            data.storeDocument(d, docPath);
        }
        vacuum(data);
        std::printf("fleet L: %lld devices, %lld works, %lld performed, %lld operation records, "
                    "%d documents of %lld bytes; database %.1f MiB (prepared in %.1f s)\n",
                    c.devices, c.works, c.performed, c.records, documents, documentSize,
                    double(QFileInfo(dbPath).size()) / (1 << 20), double(timer.elapsed()) / 1000);

        const QString target = out.filePath(QStringLiteral("zaloha.svs"));
        const QString floorTarget = out.filePath(QStringLiteral("cp.svs"));
        const QString part = out.filePath(QStringLiteral(".zaloha.svs.part"));
        std::vector<double> backup, floor, vacuumOnly, commitOnly, restore;
        std::map<std::string, std::vector<double>> restoreParts{
            {"copied", {}}, {"checked", {}}, {"kept", {}}, {"installed", {}}, {"reopened", {}}};
        // One warm-up of each, then the runs interleaved.
        data.backupTo(target);
        copyWithCp(dbPath, floorTarget);
        for (int r = 0; r < runs; ++r) {
            floor.push_back(milliseconds([&] { copyWithCp(dbPath, floorTarget); }));
            backup.push_back(milliseconds([&] { data.backupTo(target); }));
            // The parts of a backup, timed one by one.
            vacuumOnly.push_back(milliseconds([&] { vacuumInto(data, part); }));
            commitOnly.push_back(milliseconds([&] {
                if (!FileCopy::commitReplacing(part, target, dbPath))
                    throw AppError(QStringLiteral("rename failed"));
            }));
            // The parts of a restore, from the points it passes.
            QElapsedTimer clock;
            qint64 last = 0;
            DbFile::setStepHook([&](const char *step) {
                const auto part = restoreParts.find(step);
                if (part == restoreParts.end())
                    return;
                const qint64 now = clock.nsecsElapsed();
                part->second.push_back(double(now - last) / 1e6);
                last = now;
            });
            clock.start();
            restore.push_back(milliseconds([&] { data.restoreFrom(target); }));
            DbFile::setStepHook(nullptr);
        }
        const double f = median(floor);
        auto line = [f](const char *name, double value) {
            std::printf("%-34s median %9.1f ms  ratio to cp %6.2f\n", name, value, value / f);
        };
        line("floor: cp of the database file", f);
        line("backupTo (whole backup)", median(backup));
        line("  VACUUM INTO beside the target", median(vacuumOnly));
        line("  flush + rename over the target", median(commitOnly));
        line("restoreFrom (whole restore)", median(restore));
        line("  copy of the backup beside", median(restoreParts["copied"]));
        line("  check of the copy", median(restoreParts["checked"]));
        line("  current data kept aside", median(restoreParts["kept"]));
        line("  copy into the database", median(restoreParts["installed"]));
        line("  reconnect + openTables", median(restoreParts["reopened"]));
        dm = nullptr;
    } catch (const AppError &e) {
        std::fprintf(stderr, "bench_backup: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
