// Times saving through the record editors on a large fleet, each against a
// floor measured in the same run:
//   - the device editor: opening it on a new device (lists of names and
//     designations filled), and the time from OK to the grid on the new row,
//     against inserting the device (with the schema's triggers);
//   - an operation record of a device with 10,000 records (post, note,
//     running states, grid), against the INSERT and the update of the later
//     records' running states;
//   - a performed maintenance (post, note, the device's evaluation), against
//     the INSERT, the device's rows read by record number and its works'
//     flags written;
//   - deleting an operation record (of an ordinary device and of the heavy
//     one: the delete, the running states, the grid), against a DELETE and
//     COMMIT of the same row through SQLite's C interface.
// Every save and delete is followed, as in the main window, by the status
// bar's recount of the device's due work, which the times include.
//
//   bench_editors [<fleet.db3>] [--runs N] [--order date|device]
//
// Without a database, fleets of 100, 2,000 and 8,000 devices are generated
// and measured in turn; either way the benchmark works on a copy with one
// more device of 10,000 records.

#include "fleet.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/sqlitehandle.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "editors/deviceeditor.h"
#include "editors/maintenanceeditor.h"
#include "editors/operationeditor.h"
#include "evaluation/duecounter.h"
#include "evaluation/workflags.h"
#include "grid/dbgrid.h"
#include "mainwindow/recordcommands.h"
#include "widgets/dateentry.h"
#include "widgets/memoentry.h"
#include "widgets/numberentry.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>

#include "timing.h"

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr int heavyRecords = Fleet::heavyDeviceRecords;
using Bench::median;
using Bench::milliseconds;
volatile qint64 sink = 0;

QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw AppError(q.lastError().text());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw AppError(q.lastError().text());
    return q;
}

void readAll(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q = run(db, sql, values);
    const int columns = q.record().count();
    qint64 touched = 0;
    while (q.next())
        for (int c = 0; c < columns; ++c)
            touched += q.value(c).isNull() ? 0 : 1;
    sink = sink + touched;
}

QString idList(const std::vector<qint64> &ids)
{
    QStringList numbers;
    for (const qint64 id : ids)
        numbers << QString::number(id);
    return numbers.join(QLatin1Char(','));
}

std::vector<qint64> ids(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q = run(db, sql, values);
    std::vector<qint64> found;
    while (q.next())
        found.push_back(q.value(0).toLongLong());
    return found;
}

// The floors are the least a save has to do, with the device's rows known by
// record number (as the program knows them from its index of each device's
// rows): never a scan of a whole table.
//
// A new device: its row inserted (the schema's triggers copy the works of a
// device of the same name and designation) and committed.
void floorDeviceSave(const QSqlDatabase &db, int number)
{
    QSqlDatabase(db).transaction();
    run(db, QStringLiteral("INSERT INTO ZARIZENI (NAZEV,OZNACENI,TXT) VALUES ('Nový vůz',?,'Poznámka k vozu')"),
        {QStringLiteral("NV-%1").arg(number)});
    QSqlDatabase(db).commit();
}

// An operation record: the row inserted and the running states of the
// device's later records of its unit updated, in one transaction.
void floorRecordSave(const QSqlDatabase &db, qint64 device, const QDate &date, const std::vector<qint64> &later)
{
    QSqlDatabase(db).transaction();
    run(db, QStringLiteral("INSERT INTO PROVOZ (ZARID,DATUM,JEDNOTKA,HODNOTA,PRIZNAK,TXT) VALUES (?,?,1,123.5,0,'x')"),
        {device, date.toString(Qt::ISODate)});
    run(db, QStringLiteral("UPDATE PROVOZ SET PRIZNAK=PRIZNAK+124 WHERE RECID IN (%1)").arg(idList(later)));
    QSqlDatabase(db).commit();
}

// A performed maintenance: the row inserted, the device's works, performances
// and operation records read by record number (what its evaluation needs),
// and every work's flag written, in one transaction.
void floorPerformedSave(const QSqlDatabase &db, qint64 device, const std::vector<qint64> &works,
                        const std::vector<qint64> &performed, const std::vector<qint64> &records)
{
    QSqlDatabase(db).transaction();
    run(db, QStringLiteral("INSERT INTO PROVED (ZARID,UKONID,PROVEDENO,POZNAMKA) VALUES (?,?,'2024-12-31','x')"),
        {device, works.empty() ? 0 : works.front()});
    readAll(db, QStringLiteral("SELECT * FROM UKONY WHERE RECID IN (%1)").arg(idList(works)));
    readAll(db, QStringLiteral("SELECT * FROM PROVED WHERE RECID IN (%1)").arg(idList(performed)));
    readAll(db, QStringLiteral("SELECT * FROM PROVOZ WHERE RECID IN (%1)").arg(idList(records)));
    QSqlQuery flag(db);
    flag.prepare(QStringLiteral("UPDATE UKONY SET AKTIVNI=? WHERE RECID=?"));
    for (const qint64 work : works) {
        flag.addBindValue(QStringLiteral("N"));
        flag.addBindValue(work);
        if (!flag.exec())
            throw AppError(flag.lastError().text());
    }
    QSqlDatabase(db).commit();
}

// Deleting an operation record: its row deleted and committed through
// SQLite's C interface, nothing else.
void floorRecordDelete(const QSqlDatabase &db, qint64 recid)
{
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        throw AppError(QStringLiteral("no SQLite connection for the floor"));
    auto exec = [handle](const char *sql) {
        if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw AppError(QString::fromUtf8(sqlite3_errmsg(handle)));
    };
    exec("BEGIN");
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(handle, "DELETE FROM PROVOZ WHERE RECID=?", -1, &st, nullptr) != SQLITE_OK)
        throw AppError(QString::fromUtf8(sqlite3_errmsg(handle)));
    sqlite3_bind_int64(st, 1, recid);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw AppError(QString::fromUtf8(sqlite3_errmsg(handle)));
    exec("COMMIT");
}

// The status bar's recount of the current device after a write, as the main
// window runs it (a zero timer after the table's write), timed on its own.
class StatusRecount
{
public:
    explicit StatusRecount(Tdm &data) : m_counter(data.db)
    {
        m_counter.countAllNow();
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &data] {
            const qint64 device = data.tZarizeni->isEmpty() ? 0 : data.tZarizeni->recid();
            m_times.push_back(Bench::milliseconds([&] { m_counter.recountDevice(device); }));
        });
        for (TTable *table : {data.tZarizeni, data.tUkony, data.tProved, data.tProvoz})
            QObject::connect(table, &TTable::dataWritten, &m_timer, qOverload<>(&QTimer::start));
    }
    // The recounts since the last call.
    std::vector<double> take() { return std::exchange(m_times, {}); }

private:
    TDueCounter m_counter;
    QTimer m_timer;
    std::vector<double> m_times;
};

// The first of the times, then the median of the others.
void printFirstAndLater(const char *what, const std::vector<double> &times, double floor)
{
    if (times.empty())
        return;
    const std::vector<double> later(times.begin() + 1, times.end());
    std::printf("    %s: first %8.2f ms (ratio %.2f)", what, times.front(), times.front() / floor);
    if (!later.empty())
        std::printf(", median of the later %8.2f ms (ratio %.2f)", median(later), median(later) / floor);
    std::printf("\n");
}

// Runs `act` in the first editor of type T that is shown.
template <typename T>
void whenShown(std::function<void(T *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString source;
    int runs = 5;
    Fleet::Order order = Fleet::Order::ByDate;
    const QStringList args = app.arguments().mid(1);
    QStringList childArguments;
    if (Fleet::wantsHelp(args)) {
        Fleet::printUsage("bench_editors");
        return 0;
    }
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
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        CoreUi::setQuestion([](const QString &, const QString &, int, int) { return 6; });
        Tdm data;
        dm = &data;
        data.DataModuleCreate();
        // As the main window does: performed maintenance re-evaluates the works.
        WorkFlags::followPerformedMaintenance(data);
        const qint64 heavy = Fleet::addHeavyDevice(data.db);
        for (TTable *t : {data.tZarizeni, data.tUkony, data.tProved, data.tProvoz})
            t->refresh();
        // The heavy device's running states set once, as the program keeps
        // them, and the tables read anew as at start-up: the first save below
        // is the first after a load, and writes only the states it changes.
        data.locateRecord(*data.tZarizeni, heavy, -1);
        data.recalcStates();
        data.dbBeforeDisconnect();
        data.openTables();
        // The floors write into a copy of the same data on a connection of
        // their own, so that their writes do not make the program's tables
        // read the database again.
        const QString floorPath = home.filePath(QStringLiteral("floor.db3"));
        if (!QFile::copy(path, floorPath))
            throw AppError(QStringLiteral("cannot copy the database for the floor"));
        QSqlDatabase floorDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        floorDb.setDatabaseName(floorPath);
        if (!floorDb.open())
            throw AppError(floorDb.lastError().text());
        TDBGrid gridZarizeni, gridUkony, gridProvoz, gridProved;
        gridZarizeni.setTable(data.tZarizeni);
        gridUkony.setTable(data.tUkony);
        gridProvoz.setTable(data.tProvoz);
        gridProved.setTable(data.tProved);
        StatusRecount recount(data);
        const Fleet::Counts counts = Fleet::count(data.db);
        std::printf("%lld devices, %lld works, %lld performed, %lld operation records (device %lld has %d)\n",
                    counts.devices, counts.works, counts.performed, counts.records, heavy, heavyRecords);

        // ---- the device editor
        std::vector<double> opening, saving, floorDevices;
        QList<qint64> added;
        int reloads = 0;
        for (int r = 0; r < runs; ++r) {
            floorDevices.push_back(milliseconds([&] { floorDeviceSave(floorDb, r); }));
            QElapsedTimer clock;
            clock.start();
            double shownAt = 0;
            whenShown<TfZarizeni>([&](TfZarizeni *w) {
                shownAt = double(clock.nsecsElapsed()) / 1e6;
                w->reject();
            });
            TfZarizeni::editRecord(true);
            opening.push_back(shownAt);

            double okAt = 0;
            whenShown<TfZarizeni>([&](TfZarizeni *w) {
                w->eNazev->setEditText(QStringLiteral("Nový vůz"));
                w->eOznaceni->setEditText(QStringLiteral("NV-%1").arg(r));
                w->eTxt->setPlainText(QStringLiteral("Poznámka k vozu"));
                okAt = double(clock.nsecsElapsed()) / 1e6;
                w->bOK->click();
            });
            clock.restart();
            const int loadsBefore = data.tZarizeni->loadCount() + data.tUkony->loadCount() + data.tProvoz->loadCount()
                                    + data.tProved->loadCount();
            addRecordCommand(*data.tZarizeni, &gridZarizeni, TfZarizeni::editRecord);
            reloads += data.tZarizeni->loadCount() + data.tUkony->loadCount() + data.tProvoz->loadCount()
                       + data.tProved->loadCount() - loadsBefore;
            QCoreApplication::processEvents();
            saving.push_back(double(clock.nsecsElapsed()) / 1e6 - okAt);
            if (data.tZarizeni->value(QStringLiteral("NAZEV")).toString() != QStringLiteral("Nový vůz"))
                throw AppError(QStringLiteral("the grid is not on the new device"));
            added << data.tZarizeni->recid();
        }
        const std::vector<double> deviceRecounts = recount.take();
        std::printf("device editor, open on a new device: median %8.2f ms\n", median(opening));
        std::printf("device editor, OK to the grid on the new row: median %8.2f ms; floor (INSERT with its triggers) "
                    "%8.2f ms; ratio %.2f (goal <= 3)\n",
                    median(saving), median(floorDevices), median(saving) / median(floorDevices));
        std::printf("    tables read whole again while saving: %d in %d saves\n", reloads, runs);
        printFirstAndLater("OK to the grid", saving, median(floorDevices));
        std::printf("    status bar recounts: %zu in %d saves, median %.2f ms\n", deviceRecounts.size(), runs,
                    deviceRecounts.empty() ? 0.0 : median(deviceRecounts));

        // ---- operation record and performed maintenance of the heavy device
        data.locateRecord(*data.tZarizeni, heavy, -1);
        std::vector<double> provoz, proved, floorProvoz, floorProved, provozRecounts;
        int detailReloads = 0;
        for (int r = 0; r < runs; ++r) {
            const QDate date = QDate(2024, 6, 1).addDays(r);
            const std::vector<qint64> later =
                ids(floorDb, QStringLiteral("SELECT RECID FROM PROVOZ WHERE ZARID=? AND JEDNOTKA=1 AND DATUM>?"),
                    {heavy, date.toString(Qt::ISODate)});
            floorProvoz.push_back(milliseconds([&] { floorRecordSave(floorDb, heavy, date, later); }));
            double okAt = 0;
            QElapsedTimer clock;
            whenShown<TfProvoz>([&](TfProvoz *w) {
                w->eHodnota->edit()->setText(QStringLiteral("123,5"));
                w->eDatum->setDate(QDate(2024, 6, 1).addDays(r));
                w->eTxt->setPlainText(QStringLiteral("Jízda %1").arg(r));
                okAt = double(clock.nsecsElapsed()) / 1e6;
                w->bOK->click();
            });
            clock.start();
            const int loadsBefore = data.tZarizeni->loadCount() + data.tUkony->loadCount() + data.tProvoz->loadCount()
                                    + data.tProved->loadCount();
            addRecordCommand(*data.tProvoz, &gridProvoz, TfProvoz::editRecord);
            detailReloads += data.tZarizeni->loadCount() + data.tUkony->loadCount() + data.tProvoz->loadCount()
                             + data.tProved->loadCount() - loadsBefore;
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::printf("    loads Z %d U %d P %d D %d\n", data.tZarizeni->loadCount(), data.tUkony->loadCount(),
                            data.tProvoz->loadCount(), data.tProved->loadCount());
            QCoreApplication::processEvents();
            provoz.push_back(double(clock.nsecsElapsed()) / 1e6 - okAt);
            for (const double t : recount.take())
                provozRecounts.push_back(t);

            const std::vector<qint64> works =
                ids(floorDb, QStringLiteral("SELECT RECID FROM UKONY WHERE ZARID=?"), {heavy});
            const std::vector<qint64> performed =
                ids(floorDb, QStringLiteral("SELECT RECID FROM PROVED WHERE ZARID=?"), {heavy});
            const std::vector<qint64> records =
                ids(floorDb, QStringLiteral("SELECT RECID FROM PROVOZ WHERE ZARID=?"), {heavy});
            floorProved.push_back(milliseconds([&] { floorPerformedSave(floorDb, heavy, works, performed, records); }));
            whenShown<TfProved>([&](TfProved *w) {
                w->eDatum->setDate(QDate(2024, 6, 1).addDays(r));
                w->eTxt->setPlainText(QStringLiteral("Provedeno %1").arg(r));
                okAt = double(clock.nsecsElapsed()) / 1e6;
                w->bOK->click();
            });
            clock.restart();
            addRecordCommand(*data.tProved, &gridProved, TfProved::editRecord);
            QCoreApplication::processEvents();
            proved.push_back(double(clock.nsecsElapsed()) / 1e6 - okAt);
        }
        std::printf(
            "operation record of the heavy device, OK to grid: median %8.2f ms; floor (INSERT + running states) "
            "%8.2f ms; ratio %.2f (goal <= 3)\n",
            median(provoz), median(floorProvoz), median(provoz) / median(floorProvoz));
        std::printf("    tables read whole again while saving operation records: %d in %d saves\n", detailReloads,
                    runs);
        printFirstAndLater("OK to grid", provoz, median(floorProvoz));
        std::printf("    status bar recounts: %zu in %d saves, median %.2f ms\n", provozRecounts.size(), runs,
                    provozRecounts.empty() ? 0.0 : median(provozRecounts));
        std::printf(
            "performed maintenance of the heavy device, OK to grid: median %8.2f ms; floor (INSERT, the device's "
            "rows read, flags written) %8.2f ms; ratio %.2f (goal <= 3)\n",
            median(proved), median(floorProved), median(proved) / median(floorProved));
        (void)recount.take();

        // ---- deleting an operation record, of an ordinary device and of the heavy one
        const qint64 ordinary = ids(data.db, QStringLiteral("SELECT MIN(RECID) FROM ZARIZENI")).front();
        for (const qint64 device : {ordinary, heavy}) {
            data.locateRecord(*data.tZarizeni, device, -1);
            // Records from the middle of the device's history, one per run.
            const std::vector<qint64> records = ids(data.db,
                                                    QStringLiteral("SELECT RECID FROM PROVOZ WHERE ZARID=? "
                                                                   "ORDER BY RECID"),
                                                    {device});
            std::vector<double> deleting, floorDeleting, deleteRecounts;
            for (int r = 0; r < runs && std::size_t(r) < records.size() / 2; ++r) {
                const qint64 recid = records[records.size() / 4 + std::size_t(r) * 2];
                floorDeleting.push_back(milliseconds([&] { floorRecordDelete(floorDb, recid); }));
                if (!data.tProvoz->locate(recid))
                    throw AppError(QStringLiteral("the record to delete is not in the grid"));
                // Timed from "Ano" in the question until the grid shows the rest.
                QElapsedTimer clock;
                double yesAt = 0;
                whenShown<TfDialogy>([&](TfDialogy *w) {
                    yesAt = double(clock.nsecsElapsed()) / 1e6;
                    w->btnYOK->click();
                });
                clock.start();
                deleteOperationRecord();
                QCoreApplication::processEvents();
                deleting.push_back(double(clock.nsecsElapsed()) / 1e6 - yesAt);
                for (const double t : recount.take())
                    deleteRecounts.push_back(t);
                if (data.tProvoz->locate(recid))
                    throw AppError(QStringLiteral("the deleted record is still in the grid"));
            }
            std::printf("operation record of %s deleted (%zu records), to the grid: median %8.2f ms; floor (DELETE + "
                        "COMMIT) %8.2f ms; ratio %.2f (goal <= 3)\n",
                        device == heavy ? "the heavy device" : "an ordinary device", records.size(), median(deleting),
                        median(floorDeleting), median(deleting) / median(floorDeleting));
            std::printf("    status bar recounts: %zu in %zu deletes, median %.2f ms\n", deleteRecounts.size(),
                        deleting.size(), deleteRecounts.empty() ? 0.0 : median(deleteRecounts));
        }
        dm = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
