/*
 * Counts, across all devices, the prescribed works that are due or approaching, and finds the work
 * with the earliest forecast day. `start` reads every work grouped by device, plus all device ids.
 * A zero-interval timer then counts one slice of devices per tick until none are pending, and
 * `finishPass` marks the counts ready and emits `countsChanged`. Each device's counts and earliest
 * forecast are kept apart, so `forgetDevice` and `noteDevice` can take a device out of the sums
 * and put it back. After the first full pass, `recountDevices` uses that to recount only the named
 * devices, and it signals only when the results moved.
 */
#include "evaluation/duecounter.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/dbtable.h"
#include "data/rowindex.h"
#include "data/serverhandle.h"
#include "data/sqlerror.h"
#include "data/sqlitehandle.h"
#include "evaluation/engine.h"
#include "evaluation/workflags.h"

#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

#include <sqlite3.h>

namespace {

// Only N, F, FALSE and 0 read as inactive, ignoring case and surrounding spaces; any other value,
// empty ones included, reads as active.
bool storedActive(const QVariant &flag)
{
    const QString text = flag.toString().trimmed().toUpper();
    return !(text == QLatin1String("N") || text == QLatin1String("F") || text == QLatin1String("FALSE")
             || text == QLatin1String("0"));
}

} // namespace

TDueCounter::TDueCounter(QSqlDatabase db, QObject *parent) : QObject(parent), m_db(std::move(db))
{
    // A zero interval fires after pending events are handled, so slices interleave with the rest
    // of the event loop.
    m_step.setInterval(0);
    // Nothing of a failing slice may escape into the event loop.
    connect(&m_step, &QTimer::timeout, this, [this] {
        try {
            countSlice();
        } catch (const std::exception &e) {
            // By now `countSlice` has already stopped the timer and dropped the pending devices.
            emit countFailed(errorMessage(e));
        }
    });
}

TDueCounter::~TDueCounter() = default;

TDueCounter::Counts TDueCounter::total() const
{
    return m_total;
}

// The earliest day among the devices' forecasts; of the devices with that
// day, the one with the lowest RECID gives the work, and all of them the
// number of works.
TDueCounter::Nearest TDueCounter::nearest() const
{
    Nearest first;
    if (m_byDay.empty())
        return first;
    // `m_byDay` holds (julian day, device) pairs, so it begins with the earliest day, followed by
    // the devices on that day. For example, devices 5 and 9 on that day with 2 and 1 works give
    // device 5's work and a count of 3.
    const qint64 day = m_byDay.begin()->first;
    for (auto it = m_byDay.begin(); it != m_byDay.end() && it->first == day; ++it) {
        const Nearest &nearest = m_nearest.at(it->second);
        if (!first.date.isValid())
            first = nearest;
        else
            first.works += nearest.works;
    }
    return first;
}

// Takes a device's counts out of the sum and its forecast out of the days.
void TDueCounter::forgetDevice(qint64 device)
{
    // Subtracting before erasing keeps `m_total` equal to the sum of the entries in `m_perDevice`.
    if (const auto it = m_perDevice.find(device); it != m_perDevice.end()) {
        m_total.due -= it->second.due;
        m_total.approaching -= it->second.approaching;
        m_perDevice.erase(it);
    }
    if (const auto it = m_nearest.find(device); it != m_nearest.end()) {
        // The key is rebuilt from the stored date, so the entry must be removed before the
        // device's nearest date changes.
        m_byDay.erase({it->second.date.toJulianDay(), device});
        m_nearest.erase(it);
    }
}

// Puts a device's counts, as counted now, into the sum and the days.
void TDueCounter::noteDevice(qint64 device)
{
    if (const auto it = m_perDevice.find(device); it != m_perDevice.end()) {
        m_total.due += it->second.due;
        m_total.approaching += it->second.approaching;
    }
    // A device with no forecast has no entry in `m_nearest`, so it stays out of `m_byDay`.
    if (const auto it = m_nearest.find(device); it != m_nearest.end())
        m_byDay.insert({it->second.date.toJulianDay(), device});
}

QString TDueCounter::workText(qint64 workId) const
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT U.NAZEV, Z.NAZEV, Z.OZNACENI, Z.PRIZNAK FROM WUKONDET U "
                             "JOIN ZARIZENI Z ON Z.RECID=U.ZARID WHERE U.RECID=?"));
    q.addBindValue(workId);
    if (!q.exec())
        throw AppError(q.lastError().text());
    // An empty text means the work or its device row was not found.
    if (!q.next())
        return {};
    return q.value(0).toString() + QStringLiteral(" – ") + Tdm::deviceTitleOf(q.value(1), q.value(2), q.value(3));
}

void TDueCounter::readWorks()
{
    m_works.clear();
    m_activeBefore.clear();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // Ordering by device, then RECID, lists each device's works in RECID order.
    if (!q.exec(QStringLiteral("SELECT RECID, ZARID, AKTIVNI FROM UKONY ORDER BY ZARID, RECID")))
        throw databaseError(q.lastError());
    while (q.next()) {
        const qint64 work = q.value(0).toLongLong();
        m_works[q.value(1).toLongLong()].append(work);
        // The stored flag is kept so that counting can tell whether the evaluation flips it.
        m_activeBefore.insert(work, storedActive(q.value(2)));
    }
    QSqlQuery devices(m_db);
    devices.setForwardOnly(true);
    if (!devices.exec(QStringLiteral("SELECT RECID FROM ZARIZENI ORDER BY RECID")))
        throw databaseError(devices.lastError());
    // Every device becomes pending, including those without works, which then get zero counts.
    m_pending.clear();
    while (devices.next())
        m_pending.append(devices.value(0).toLongLong());
}

void TDueCounter::start()
{
    // Stopping the timer and clearing the state makes `start` a restart that drops any pass in
    // progress. `m_ready` stays false until `finishPass`, so `recountDevices` does nothing
    // meanwhile.
    m_step.stop();
    m_ready = false;
    m_perDevice.clear();
    m_nearest.clear();
    m_total = Counts{};
    m_byDay.clear();
    m_counted.clear();
    readWorks();
    m_step.start();
}

void TDueCounter::countAllNow()
{
    start();
    // `start` armed the timer; stopping it lets every slice run synchronously here, and errors
    // reach the caller.
    m_step.stop();
    while (!m_pending.isEmpty())
        countSlice();
}

void TDueCounter::countSlice()
{
    // `mid` clamps, so the last slice may be shorter than `m_sliceSize`.
    const QList<qint64> slice = m_pending.mid(0, m_sliceSize);
    m_pending.remove(0, slice.size());
    try {
        countDevices(slice);
    } catch (...) {
        // A failing count stops here; the field keeps what it had.
        m_step.stop();
        m_pending.clear();
        throw;
    }
    if (m_pending.isEmpty())
        finishPass();
}

void TDueCounter::finishPass()
{
    m_step.stop();
    // The works and flags are needed only while counting, so they are freed here.
    m_works.clear();
    m_activeBefore.clear();
    m_ready = true;
    emit countsChanged();
}

void TDueCounter::countDevices(const QList<qint64> &devices)
{
    QList<qint64> works;
    QHash<qint64, qint64> deviceOf;
    for (const qint64 device : devices) {
        // Old counts leave the sums first. The empty entry then gives every counted device a place
        // in `m_perDevice`, even one without works.
        forgetDevice(device);
        m_perDevice[device] = Counts{};
        // Inserting at the lower bound keeps `m_counted` sorted and free of duplicates, which
        // `recountDevices` needs for comparing it and for its binary search.
        const auto place = std::lower_bound(m_counted.begin(), m_counted.end(), device);
        if (place == m_counted.end() || *place != device)
            m_counted.insert(place, device);
        for (const qint64 work : m_works.value(device)) {
            works.append(work);
            deviceOf.insert(work, device);
        }
    }
    // What the devices counted, also when the count stops on an error.
    const auto noted = qScopeGuard([&] {
        for (const qint64 device : devices)
            noteDevice(device);
    });
    // A slice without works still notes its devices, with zero counts.
    if (works.isEmpty())
        return;
    // Each slice uses a fresh engine on the counter's connection, with the counter's day.
    TVyhodnot engine(nullptr, m_db);
    engine.setToday(m_today);
    engine.setForecasting(true);
    WorkFlags::Writes writes(m_db);
    engine.evaluateMany(works, [&](const TVyhodnot &e) {
        const qint64 device = deviceOf.value(e.workId);
        Counts &counts = m_perDevice[device];
        if (e.forecast.isValid()) {
            Nearest &nearest = m_nearest[device];
            // Keeps each device's earliest forecast, counting ties and keeping the lowest work
            // RECID. For example, work 40 on D2, work 41 on D1 and work 12 on D1 give D1, work 12
            // and 2 works.
            if (!nearest.date.isValid() || e.forecast < nearest.date)
                nearest = Nearest{e.forecast, e.workId, 1};
            else if (e.forecast == nearest.date) {
                nearest.workId = std::min(nearest.workId, e.workId);
                ++nearest.works;
            }
        }
        // Due and FarOverdue both count as due; done works count in neither sum.
        if (!e.done && (e.resultCode == TVyhodnot::Due || e.resultCode == TVyhodnot::FarOverdue))
            ++counts.due;
        else if (!e.done && e.resultCode == TVyhodnot::Approaching)
            ++counts.approaching;
        // The flag flips when the stored active value equals `done`. A work missing from the map
        // is taken as active.
        if (m_activeBefore.value(e.workId, true) == e.done)
            m_flagsChanged = true;
    });
    writes.commit();
}

void TDueCounter::recountDevice(qint64 zarId)
{
    recountDevices({zarId});
}

namespace {

// The record numbers of all devices, ascending.
std::vector<qint64> deviceIds(const QSqlDatabase &db)
{
    std::vector<qint64> ids;
    const QString sql = QStringLiteral("SELECT RECID FROM ZARIZENI ORDER BY RECID");
    if (sqlite3 *handle = sqliteHandle(db)) {
        // Straight through SQLite: a recount after every save asks for all
        // devices, and a QVariant per device cost more than the count itself.
        SqliteStatement q(handle, sql);
        while (q.step())
            ids.push_back(sqlite3_column_int64(q.get(), 0));
        return ids;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw databaseError(q.lastError());
    while (q.next())
        ids.push_back(q.value(0).toLongLong());
    return ids;
}

// Reads the works of these devices by device, with their active flags.
void readWorksOf(const QSqlDatabase &db, const QList<qint64> &devices, QHash<qint64, QList<qint64>> &worksOf,
                 QHash<qint64, bool> &activeBefore)
{
    // The loop filters rows by device again, because on a local connection with several devices
    // and no index the query reads the whole table.
    const QSet<qint64> wanted(devices.cbegin(), devices.cend());
    QString sql = QStringLiteral("SELECT RECID, ZARID, AKTIVNI FROM UKONY");
    QVariantList values;
    if (TDeviceRowIndex *index = TDeviceRowIndex::of(db, QStringLiteral("UKONY"))) {
        // The devices' works named by record number: UKONY has no index on
        // ZARID, and reading the whole table for one device grew with the fleet.
        const std::vector<qint64> rows = index->rowsOf(std::vector<qint64>(devices.cbegin(), devices.cend()));
        // No rows means none of these devices has works; they are then counted with zero counts.
        if (rows.empty())
            return;
        sql += QStringLiteral(" WHERE ") + TDeviceRowIndex::recidCondition(rows);
    } else if (devices.size() == 1) {
        sql += QStringLiteral(" WHERE ZARID=?");
        values << devices.front();
    } else if (isServerConnection(db)) {
        // The server finds the devices' works by its index on ZARID.
        QStringList numbers;
        for (const qint64 device : devices)
            numbers << QString::number(device);
        sql += QStringLiteral(" WHERE ZARID IN (") + numbers.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    sql += QStringLiteral(" ORDER BY ZARID, RECID");
    QSqlQuery works(db);
    works.setForwardOnly(true);
    if (!works.prepare(sql))
        throw databaseError(works.lastError());
    for (const QVariant &value : std::as_const(values))
        works.addBindValue(value);
    if (!works.exec())
        throw databaseError(works.lastError());
    while (works.next()) {
        const qint64 device = works.value(1).toLongLong();
        if (!wanted.contains(device))
            continue;
        const qint64 work = works.value(0).toLongLong();
        worksOf[device].append(work);
        activeBefore.insert(work, storedActive(works.value(2)));
    }
}

} // namespace

void TDueCounter::recountDevices(const QList<qint64> &zarIds)
{
    if (!m_ready)
        return; // the full pass running now counts them
    const Counts before = total();
    const Nearest nearestBefore = nearest();
    // Devices that are gone no longer count; the devices themselves are read anew.
    const std::vector<qint64> ids = deviceIds(m_db);
    // When the device list has changed, devices no longer in the table leave the sums, and
    // `m_counted` is rebuilt from the devices that still have counts. A new device is counted only
    // if it is among `zarIds`.
    if (ids != m_counted) {
        std::vector<qint64> gone;
        for (const qint64 device : m_counted)
            if (!std::binary_search(ids.cbegin(), ids.cend(), device))
                gone.push_back(device);
        for (const qint64 device : gone)
            forgetDevice(device);
        m_counted.clear();
        for (const auto &[device, counts] : m_perDevice)
            m_counted.push_back(device);
    }
    QList<qint64> present;
    // The set drops duplicate ids, and ids no longer in ZARIZENI are skipped.
    for (const qint64 id : QSet<qint64>(zarIds.cbegin(), zarIds.cend()))
        if (std::binary_search(ids.cbegin(), ids.cend(), id))
            present.append(id);
    std::sort(present.begin(), present.end());
    if (!present.isEmpty()) {
        try {
            readWorksOf(m_db, present, m_works, m_activeBefore);
            countDevices(present);
        } catch (...) {
            // The works and flags are cleared on both paths, because they hold only this recount's
            // devices.
            m_works.clear();
            m_activeBefore.clear();
            throw;
        }
        m_works.clear();
        m_activeBefore.clear();
    }
    // The signal goes out only when the totals or the nearest work actually changed.
    if (!(total() == before) || !(nearest() == nearestBefore))
        emit countsChanged();
}
