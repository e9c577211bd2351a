#include "exchange/importer.h"
#include "exchange/importplan.h"

#include "data/apperror.h"
#include "data/database.h"
#include "data/dbtable.h"
#include "data/formats.h"
#include "data/rowindex.h"
#include "data/runningstates.h"
#include "data/serverhandle.h"
#include "data/sqlerror.h"
#include "data/sqlitehandle.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>

namespace Exchange {

using namespace Planning;

namespace {

std::optional<Column> columnOf(const QString &title)
{
    static const QHash<QString, Column> titles{
        {QStringLiteral("no"), cOrder},
        {QStringLiteral("název, druh"), cName},
        {QStringLiteral("název"), cName},
        {QStringLiteral("označení"), cDesignation},
        {QStringLiteral("počátek provozu"), cStart},
        {QStringLiteral("počáteční stav [km]"), cStartState},
        {QStringLiteral("počáteční stav"), cStartState},
        {QStringLiteral("popis"), cDescription},
        {QStringLiteral("podrobnosti"), cDetails},
        {QStringLiteral("datum"), cDate},
        {QStringLiteral("hodnota"), cAmount},
        {QStringLiteral("jednotka"), cUnit},
        {QStringLiteral("stav"), cState},
        {QStringLiteral("stav [km]"), cState},
        {QStringLiteral("zařízení"), cDevice},
    };
    const auto found = titles.constFind(title.trimmed().toLower());
    if (found == titles.constEnd())
        return std::nullopt;
    return *found;
}

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw databaseError(query.lastError());
}

void prepare(QSqlQuery &query, const QString &sql)
{
    if (!query.prepare(sql))
        throw databaseError(query.lastError());
}

QByteArray storedDateText(const QDate &date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QByteArray(text);
}

} // namespace

// Reads the stored operation records of the devices into `into` (and shows
// each with its description to `seen`, when given). A few devices of many
// are found through the connection's index of each device's rows; otherwise
// one pass over the table is cheaper.
void readExisting(const QSqlDatabase &db, ExistingRecords &into, const QSet<qint64> &devices, qsizetype deviceCount,
                  const std::function<void(qint64, const RunningStates::Row &, const QString &)> &seen)
{
    const std::unique_ptr<DbConnection> store = DbConnection::of(db);
    if (devices.isEmpty())
        return;
    if (deviceCount <= 0) {
        const std::unique_ptr<DbStatement> count = store->prepare(QStringLiteral("SELECT COUNT(*) FROM ZARIZENI"));
        deviceCount = count->step() ? qsizetype(count->integer(0)) : 0;
    }
    auto take = [&](const DbStatement &row, qint64 device) {
        RunningStates::Row stored{storedDateOf(row, 2), row.integer(1), Formats::wholeNumber(row.value(3)), row.real(4),
                                  row.value(5)};
        if (seen)
            seen(device, stored, QString::fromUtf8(row.utf8(6)));
        into.rowsOf[device].push_back(std::move(stored));
    };
    const QString columns = QStringLiteral("SELECT ZARID, RECID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK, POPIS FROM PROVOZ");
    TDeviceRowIndex *index =
        devices.size() * 8 < deviceCount ? TDeviceRowIndex::of(db, QStringLiteral("PROVOZ")) : nullptr;
    if (index) {
        std::vector<qint64> ids(devices.cbegin(), devices.cend());
        std::sort(ids.begin(), ids.end());
        const std::unique_ptr<DbStatement> row = store->prepare(columns + QStringLiteral(" WHERE RECID = ?"));
        for (const qint64 recid : index->rowsOf(ids)) {
            row->bindInteger(1, recid);
            if (row->step())
                take(*row, row->integer(0));
            row->reset();
        }
        return;
    }
    const std::unique_ptr<DbStatement> row = store->prepare(columns);
    while (row->step()) {
        const qint64 device = row->integer(0);
        if (devices.contains(device))
            take(*row, device);
    }
}

Importer::Importer(const QSqlDatabase &db) : m_db(db) { }

QString Importer::deviceTitle(const QString &name, const QString &designation, qint64 order)
{
    QString title = name + QLatin1Char(' ') + designation;
    if (order > 0)
        title += QStringLiteral("  (") + QString::number(order) + QLatin1Char(')');
    return title;
}

namespace {

class ReaderRows : public Rows
{
public:
    explicit ReaderRows(Csv::Reader &reader) : m_reader(reader) { }
    bool next(QStringList &cells, int &line) override { return m_reader.next(cells, line); }
    QString error() const override { return m_reader.error(); }
    qsizetype rowsExpected() const override
    {
        // Each row holds a cell, so no more than the cells a file may hold.
        return qsizetype(std::clamp<qint64>(m_reader.linesWithText() - 1, 0, Csv::cellLimit));
    }

private:
    Csv::Reader &m_reader;
};

class SheetRows : public Rows
{
public:
    explicit SheetRows(const Csv::ReadResult &file) : m_file(file) { }
    bool next(QStringList &cells, int &line) override
    {
        if (m_at >= m_file.sheet.rows.size())
            return false;
        cells = m_file.sheet.rows[m_at];
        line = m_file.lineOfRow.value(m_at);
        ++m_at;
        return true;
    }
    QString error() const override { return {}; }
    qsizetype rowsExpected() const override { return m_file.sheet.rows.size(); }

private:
    const Csv::ReadResult &m_file;
    qsizetype m_at = 0;
};

} // namespace

ImportPlan Importer::planFile(const QString &path, std::optional<qint64> defaultDevice)
{
    Csv::Reader reader = Csv::Reader::fromFile(path);
    ReaderRows rows(reader);
    return plan(reader.failed() ? QString() : reader.encoding(), reader.separator(), reader.header(), reader.error(),
                rows, defaultDevice);
}

ImportPlan Importer::plan(const Csv::ReadResult &file, std::optional<qint64> defaultDevice)
{
    SheetRows rows(file);
    return plan(file.encoding, file.separator, file.sheet.header, file.ok ? QString() : file.error, rows,
                defaultDevice);
}

ImportPlan Importer::plan(const QString &encoding, QChar separator, const QStringList &header, const QString &error,
                          Rows &rows, std::optional<qint64> defaultDevice)
{
    ImportPlan result;
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    result.encoding = encoding;
    result.separator = separator;
    // The file cannot be read past some row: its reason, and nothing of
    // what was found in the rows before.
    auto unreadable = [&result, &rows]() -> ImportPlan & {
        result = ImportPlan();
        result.error = rows.error();
        return result;
    };
    // A fault of the file as a whole counts before the fault of its titles.
    auto refuseTitles = [&](const QString &reason) -> ImportPlan & {
        QStringList cells;
        int line = 0;
        while (rows.next(cells, line)) { }
        if (!rows.error().isEmpty())
            return unreadable();
        result.error = reason;
        return result;
    };

    // Which column holds what; a title no one knows may be a device title.
    QHash<int, int> at;
    QList<int> unknown;
    for (int i = 0; i < header.size(); ++i) {
        const std::optional<Column> column = columnOf(header[i]);
        if (!column)
            unknown << i;
        else if (!at.contains(*column))
            at.insert(*column, i);
    }
    if (at.contains(cDate) && at.contains(cAmount)) {
        result.kind = ImportKind::OperationRecords;
    } else if (at.contains(cName) || at.contains(cDesignation)) {
        result.kind = ImportKind::Devices;
    } else {
        return refuseTitles(
            QStringLiteral("V prvním řádku souboru chybí názvy sloupců. Zařízení potřebují sloupce "
                           "„Název, druh“ a „Označení“, provozní záznamy sloupce „Datum“ a „Hodnota“."));
    }
    if (result.kind == ImportKind::OperationRecords && !at.contains(cUnit))
        return refuseTitles(QStringLiteral("Provozním záznamům v souboru chybí sloupec „Jednotka“."));

    // What tells later whether the database changed since it was read
    // here: taken before the reads, so that a change in between counts too.
    auto existing = std::make_shared<ExistingRecords>();
    if (sqliteHandle(m_db))
        existing->dataVersion = DbConnection::of(m_db)->dataVersion();
    existing->totalChanges = TTable::totalChanges(m_db);

    // The devices as the database holds them.
    QList<Device> devices;
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        prepare(query, QStringLiteral("SELECT RECID, NAZEV, OZNACENI, PRIZNAK, POCATEKK FROM ZARIZENI ORDER BY RECID"));
        exec(query);
        while (query.next())
            devices.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                            Formats::wholeNumber(query.value(3)), query.value(4)});
    }

    PlanInput file{rows, header, std::move(at), std::move(unknown)};
    if (result.kind == ImportKind::Devices)
        planDevices(result, file, devices);
    else
        planRecords(result, file, devices, defaultDevice, m_db, existing);
    if (!rows.error().isEmpty())
        return unreadable();
    result.ok = true;
    return result;
}

ImportResult Importer::apply(const ImportPlan &plan)
{
    ImportResult result;
    if (!plan.ok || plan.additions() == 0)
        return result;
    const qint64 before = TTable::totalChanges(m_db);
    if (!beginOwnTransaction(m_db))
        throw databaseError(m_db.lastError());
    try {
        if (plan.kind == ImportKind::Devices) {
            QSqlQuery insert(m_db);
            prepare(insert, QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP, POCATEKK, POPIS, TXT) "
                                           "VALUES (?, ?, ?, ?, ?, ?)"));
            for (const DeviceRow &row : plan.devices) {
                insert.bindValue(0, row.name);
                insert.bindValue(1, row.designation);
                insert.bindValue(2, row.start.isValid() ? QVariant(Formats::toStoredDate(row.start)) : QVariant());
                insert.bindValue(3, row.startState);
                insert.bindValue(4, row.description);
                insert.bindValue(5, row.details.isEmpty() ? QVariant() : QVariant(row.details));
                exec(insert);
                ++result.devicesAdded;
                result.newDevices.append(isServerConnection(m_db)
                                             ? serverInsertedRecid(m_db, QStringLiteral("ZARIZENI"))
                                             : insert.lastInsertId().toLongLong());
            }
        } else {
            // Every device's records (old and new) oldest first, so that the
            // new rows are written with their running states at once and
            // only old rows whose state changes are updated.
            QSet<qint64> affected;
            for (const RecordRow &row : plan.records)
                affected.insert(row.deviceId);
            // On a server the devices are locked, in the order of their
            // numbers, before their records are read: another workstation
            // that adds records to one of them waits until these are
            // written with their states, and its states then count them.
            std::vector<qint64> locked(affected.cbegin(), affected.cend());
            std::sort(locked.begin(), locked.end());
            for (const qint64 device : locked)
                RunningStates::lockDevice(m_db, device);
            const std::unique_ptr<DbConnection> store = DbConnection::of(m_db);
            // Reading first makes the connection see what others committed.
            qint64 highest = 0;
            {
                const std::unique_ptr<DbStatement> query =
                    store->prepare(QStringLiteral("SELECT MAX(RECID) FROM PROVOZ"));
                if (query->step())
                    highest = query->integer(0);
            }
            // What the plan read holds unless someone wrote since.
            std::shared_ptr<const ExistingRecords> existing = plan.existing;
            if (!existing || existing->dataVersion != store->dataVersion()
                || existing->totalChanges != TTable::totalChanges(m_db)) {
                auto fresh = std::make_shared<ExistingRecords>();
                const std::unique_ptr<DbStatement> start =
                    store->prepare(QStringLiteral("SELECT POCATEKK FROM ZARIZENI WHERE RECID = ?"));
                for (const qint64 id : std::as_const(affected)) {
                    start->bindInteger(1, id);
                    if (start->step())
                        fresh->kmStartOf.insert(id, RunningStates::kmStart(start->value(0)));
                    start->reset();
                }
                readExisting(m_db, *fresh, affected, 0, nullptr);
                existing = fresh;
            }
            for (const qint64 id : std::as_const(affected))
                if (!existing->kmStartOf.contains(id))
                    throw AppError(QStringLiteral("Zařízení číslo ") + QString::number(id)
                                   + QStringLiteral(" mezitím z databáze zmizelo."));
            // New rows get the numbers SQLite gives: one more than the
            // highest, in the order they are inserted, so their states are
            // known before they are written. Only when no number follows the
            // highest does SQLite choose others: then the rows are written
            // first and their states afterwards.
            const qint64 count = plan.records.size();
            const bool numbersFollow = highest <= std::numeric_limits<qint64>::max() - count;
            const std::unique_ptr<DbStatement> insert =
                store->prepare(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, POPIS, JEDNOTKA, HODNOTA, "
                                              "PRIZNAK, TXT) VALUES (?, ?, ?, ?, ?, ?, ?)"));
            auto write = [&](qsizetype i, std::optional<qint64> state) {
                const RecordRow &row = plan.records[i];
                insert->bindInteger(1, row.deviceId);
                insert->bindText(2, QByteArrayView(storedDateText(row.date)));
                insert->bindText(3, QByteArrayView(plan.text(row.description).toUtf8()));
                insert->bindInteger(4, row.unit);
                insert->bindReal(5, row.amount);
                if (!state)
                    insert->bindNull(6);
                else
                    insert->bindInteger(6, *state);
                if (row.details == 0)
                    insert->bindNull(7);
                else
                    insert->bindText(7, QByteArrayView(plan.text(row.details).toUtf8()));
                insert->run();
                return store->lastInsertId();
            };
            // The numbers the new rows got, when SQLite chose them.
            std::vector<qint64> ids;
            if (!numbersFollow) {
                ids.resize(size_t(count));
                for (qsizetype i = 0; i < count; ++i)
                    ids[size_t(i)] = write(i, std::nullopt);
            }
            auto idOf = [&](qsizetype i) { return numbersFollow ? highest + 1 + i : ids[size_t(i)]; };

            // Device by device: its stored rows and its new rows (in the
            // order of the plan), their running states computed, so that
            // only one device's rows are held at a time.
            std::vector<quint32> byDevice(static_cast<size_t>(count));
            std::iota(byDevice.begin(), byDevice.end(), 0u);
            std::stable_sort(byDevice.begin(), byDevice.end(), [&plan](quint32 a, quint32 b) {
                return plan.records[a].deviceId < plan.records[b].deviceId;
            });
            std::vector<qint64> newStates(numbersFollow ? size_t(count) : 0);
            std::vector<bool> stateKnown(numbersFollow ? size_t(count) : 0);
            QList<QPair<qint64, QVariant>> updates;
            for (size_t first = 0; first < byDevice.size();) {
                const qint64 device = plan.records[byDevice[first]].deviceId;
                size_t last = first;
                while (last < byDevice.size() && plan.records[byDevice[last]].deviceId == device)
                    ++last;
                std::vector<RunningStates::Row> rows;
                const auto stored = existing->rowsOf.find(device);
                rows.reserve((stored != existing->rowsOf.end() ? stored->second.size() : 0) + (last - first));
                if (stored != existing->rowsOf.end())
                    rows = stored->second;
                for (size_t k = first; k < last; ++k) {
                    const RecordRow &row = plan.records[byDevice[k]];
                    // Marked by an empty state until their own is known.
                    rows.push_back({row.date, idOf(byDevice[k]), row.unit, row.amount, QVariant()});
                }
                for (const auto &[recid, state] : RunningStates::corrections(rows, existing->kmStartOf.value(device))) {
                    const qint64 index = recid - highest - 1;
                    if (numbersFollow && recid > highest && index < count) {
                        newStates[size_t(index)] = state.isNull() ? 0 : state.toLongLong();
                        stateKnown[size_t(index)] = !state.isNull();
                    } else {
                        updates.append({recid, state});
                    }
                }
                first = last;
            }
            if (numbersFollow) {
                for (qsizetype i = 0; i < count; ++i)
                    if (write(i, stateKnown[size_t(i)] ? std::optional<qint64>(newStates[size_t(i)]) : std::nullopt)
                        != idOf(i))
                        throw AppError(
                            QStringLiteral("Databáze přidělila záznamu neočekávané číslo; import byl zrušen."));
            }
            const std::unique_ptr<DbStatement> update =
                store->prepare(QStringLiteral("UPDATE PROVOZ SET PRIZNAK = ? WHERE RECID = ?"));
            for (const auto &[recid, state] : std::as_const(updates)) {
                if (state.isNull())
                    update->bindNull(1);
                else
                    update->bindInteger(1, state.toLongLong());
                update->bindInteger(2, recid);
                update->run();
            }
            result.recordsAdded = int(plan.records.size());
            result.devicesWithRecords = QList<qint64>(affected.begin(), affected.end());
            std::sort(result.devicesWithRecords.begin(), result.devicesWithRecords.end());
        }
        if (!m_db.commit())
            throw databaseError(m_db.lastError());
        // Operation records touch PROVOZ alone (no trigger writes elsewhere),
        // so the other tables need not load again for them; a device's insert
        // also writes the prescribed work its triggers copy.
        if (plan.kind == ImportKind::OperationRecords)
            TTable::noteWrite(m_db, QStringLiteral("PROVOZ"), before, TTable::totalChanges(m_db));
    } catch (...) {
        m_db.rollback();
        throw;
    }
    return result;
}

} // namespace Exchange
