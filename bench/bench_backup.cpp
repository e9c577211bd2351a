// Times the backup (Tdm::backupTo: VACUUM, disconnect, copy beside the
// target and rename, reconnect and reopen the tables) against the floor of
// copying the same database file with `cp`.
//
//   bench_backup [--runs N] [--documents N] [--document-size BYTES] [--order date|device]
//
// Fleet L is generated into a temporary working folder, and 50 documents of
// 1 MiB (by default) are stored in it, as a well-used database would carry.

#include "fleet.h"

#include "data/apperror.h"
#include "data/filecopy.h"
#include "data/svcdm.h"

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

int usage()
{
    std::fprintf(stderr, "usage: bench_backup [--runs N] [--documents N] [--document-size BYTES] [--order date|device]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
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
        std::vector<double> backup, floor, vacuumOnly, copyOnly, reopen;
        // One warm-up of each, then the runs interleaved.
        data.backupTo(target);
        copyWithCp(dbPath, floorTarget);
        for (int r = 0; r < runs; ++r) {
            floor.push_back(milliseconds([&] { copyWithCp(dbPath, floorTarget); }));
            backup.push_back(milliseconds([&] { data.backupTo(target); }));
            // The parts of a backup, timed one by one.
            vacuumOnly.push_back(milliseconds([&] { vacuum(data); }));
            data.disconnectDatabase();
            copyOnly.push_back(milliseconds([&] {
                if (!FileCopy::copyReplacing(dbPath, target))
                    throw AppError(QStringLiteral("copy failed"));
            }));
            reopen.push_back(milliseconds([&] {
                data.connectDatabase();
                data.openTables();
            }));
        }
        const double f = median(floor);
        auto line = [f](const char *name, double value) {
            std::printf("%-34s median %9.1f ms  ratio to cp %6.2f\n", name, value, value / f);
        };
        line("floor: cp of the database file", f);
        line("backupTo (whole backup)", median(backup));
        line("  VACUUM", median(vacuumOnly));
        line("  copy beside the target + rename", median(copyOnly));
        line("  reconnect + openTables", median(reopen));
        dm = nullptr;
    } catch (const AppError &e) {
        std::fprintf(stderr, "bench_backup: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
