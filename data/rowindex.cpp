#include "data/rowindex.h"

#include "data/apperror.h"
#include "data/sqlitehandle.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

struct TDeviceRowIndex::Private
{
    // The connection by name: the index must not keep a connection alive.
    QString connection;
    QSqlDatabase database() const { return QSqlDatabase::database(connection, false); }
    QString table;
    QByteArray tableUtf8;
    bool built = false;
    // Whether any statement prepared on the connection may move a row to
    // another device (it sets ZARID or RECID). Until one does, an update only
    // changes other columns and leaves the index as it is.
    bool updatesMayMoveRows = false;
    // A DROP TABLE of the table is being prepared.
    bool dropping = false;
    // The device of each row (a device's rows are found by one pass over
    // these, which costs well under a millisecond for a large fleet and
    // keeps the index at about 4 bytes a row): in `dense`, by record number from denseBase,
    // for the run of record numbers that the table mostly is (4 bytes a
    // row); in `sparse` for rows beyond it and devices no 32-bit number holds.
    static constexpr qint32 noRow = std::numeric_limits<qint32>::min();
    qint64 denseBase = 0;
    std::vector<qint32> dense;
    std::unordered_map<qint64, qint64> sparse;
    std::size_t rowCount = 0;

    std::optional<qint64> deviceOf(qint64 row) const
    {
        if (row >= denseBase && row - denseBase < qint64(dense.size()) && dense[std::size_t(row - denseBase)] != noRow)
            return dense[std::size_t(row - denseBase)];
        const auto it = sparse.find(row);
        if (it == sparse.end())
            return std::nullopt;
        return it->second;
    }
    void setDevice(qint64 row, qint64 device)
    {
        noteChange(row);
        const bool fits = device > noRow && device <= std::numeric_limits<qint32>::max();
        if (dense.empty() && sparse.empty())
            denseBase = row;
        // A row just past the run (or a little beyond it) extends it.
        if (fits && row >= denseBase && row - denseBase <= qint64(dense.size()) + 64)
            if (row - denseBase >= qint64(dense.size()))
                dense.resize(std::size_t(row - denseBase) + 1, noRow);
        if (fits && row >= denseBase && row - denseBase < qint64(dense.size())) {
            dense[std::size_t(row - denseBase)] = qint32(device);
            sparse.erase(row);
            return;
        }
        if (row >= denseBase && row - denseBase < qint64(dense.size()))
            dense[std::size_t(row - denseBase)] = noRow;
        sparse[row] = device;
    }
    // Room for the run of record numbers from the lowest to the highest, so
    // that the pass over a large table grows the run without reallocating it
    // (each reallocation held the old and the new run at once, and left up
    // to twice the room).
    void reserveForRecordNumbers(DbConnection &store)
    {
        const std::unique_ptr<DbStatement> st =
            store.prepare(QStringLiteral("SELECT MIN(RECID), MAX(RECID) FROM ") + table);
        if (st->step() && st->storage(0) == DbStorage::Integer) {
            const qint64 span = st->integer(1) - st->integer(0);
            // Room never used (far-apart numbers go to the map) is never
            // touched, so it costs address space, not memory.
            if (span >= 0 && span < (qint64(1) << 24))
                dense.reserve(std::size_t(span) + 1);
        }
    }
    void clearDevice(qint64 row)
    {
        noteChange(row);
        if (row >= denseBase && row - denseBase < qint64(dense.size()))
            dense[std::size_t(row - denseBase)] = noRow;
        sparse.erase(row);
    }
    // Rows changed since they were last read: their device is read again.
    std::unordered_set<qint64> pending;
    // Rows changed and then read while a transaction was open: a rollback
    // (also to a savepoint, which SQLite does not report) may undo what was
    // read, so they are read again until a read happens outside a
    // transaction or in a later one (in which the row was not changed).
    // So the set never holds more than the rows changed in the current
    // transaction and the one before it.
    std::unordered_set<qint64> uncertain;
    quint64 uncertainIn = 0; // the transaction the set was read in

    // The rows of `dense` grouped by device (each group ascending), so that
    // the rows of a few devices are found without a pass over all rows:
    // made on the first question after a build, or after many changes. Rows
    // changed since (`regrouped`) are looked at one by one.
    bool grouped = false;
    std::vector<quint32> groupRows; // offsets from denseBase
    std::vector<qint32> groupDevices; // ascending
    std::vector<quint32> groupStarts; // where each device's rows start in groupRows; one more at the end
    std::unordered_set<qint64> regrouped;
    void noteChange(qint64 row)
    {
        if (grouped)
            regrouped.insert(row);
    }
    void ungroup()
    {
        grouped = false;
        groupRows = std::vector<quint32>();
        groupDevices = std::vector<qint32>();
        groupStarts = std::vector<quint32>();
        regrouped.clear();
    }
    void group();
    void clearRows()
    {
        ungroup();
        dense = std::vector<qint32>();
        sparse.clear();
        denseBase = 0;
        rowCount = 0;
    }
    void clear()
    {
        built = false;
        clearRows();
        pending.clear();
        uncertain.clear();
    }
    void place(qint64 row, qint64 device)
    {
        forget(row);
        setDevice(row, device);
        ++rowCount;
    }
    void forget(qint64 row)
    {
        if (!deviceOf(row))
            return;
        clearDevice(row);
        --rowCount;
    }
    // The rows of any of the devices, ascending.
    std::vector<qint64> rowsOf(std::vector<qint64> devices)
    {
        std::sort(devices.begin(), devices.end());
        devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
        std::vector<qint64> rows;
        if (devices.empty())
            return rows;
        if (!grouped || regrouped.size() > std::max<std::size_t>(4096, dense.size() / 16))
            group();
        // The groups of the devices asked for: when they hold a large part of
        // the rows, one pass over all rows is as quick and keeps them in order.
        std::vector<std::pair<quint32, quint32>> spans;
        std::size_t total = 0;
        for (const qint64 device : devices) {
            if (device <= noRow || device > std::numeric_limits<qint32>::max())
                continue;
            const auto it = std::lower_bound(groupDevices.begin(), groupDevices.end(), qint32(device));
            if (it == groupDevices.end() || *it != qint32(device))
                continue;
            const std::size_t g = std::size_t(it - groupDevices.begin());
            spans.emplace_back(groupStarts[g], groupStarts[g + 1]);
            total += groupStarts[g + 1] - groupStarts[g];
        }
        const qint64 low = devices.front();
        const qint64 high = devices.back();
        auto wanted = [&](qint64 device) {
            return device >= low && device <= high && std::binary_search(devices.begin(), devices.end(), device);
        };
        if (total > dense.size() / 8) {
            for (std::size_t i = 0; i < dense.size(); ++i) {
                const qint32 device = dense[i];
                if (device != noRow && wanted(device))
                    rows.push_back(denseBase + qint64(i));
            }
        } else {
            rows.reserve(total);
            // A row of a group that changed since may belong elsewhere now;
            // the changed rows are looked at below.
            for (const auto &[begin, end] : spans)
                for (quint32 i = begin; i < end; ++i) {
                    const qint64 row = denseBase + qint64(groupRows[i]);
                    if (regrouped.empty() || !regrouped.count(row))
                        rows.push_back(row);
                }
            for (const qint64 row : regrouped)
                if (row >= denseBase && row - denseBase < qint64(dense.size())) {
                    const qint32 device = dense[std::size_t(row - denseBase)];
                    if (device != noRow && wanted(device))
                        rows.push_back(row);
                }
            std::sort(rows.begin(), rows.end());
        }
        if (!sparse.empty()) {
            const std::size_t denseRows = rows.size();
            for (const auto &[row, device] : sparse)
                if (std::binary_search(devices.begin(), devices.end(), device))
                    rows.push_back(row);
            if (rows.size() > denseRows)
                std::sort(rows.begin(), rows.end());
        }
        return rows;
    }
    void build();
    void read(const std::unordered_set<qint64> &rows);
    void update(bool inTransaction, quint64 transaction);
};

namespace {

// One per connection: the tables it keeps an index of, and what SQLite last
// told about the connection.
struct ConnectionState
{
    sqlite3 *handle = nullptr;
    qint64 dataVersion = -1;
    // Counts the write transactions that ended (committed or rolled back).
    quint64 transactionsEnded = 0;
    std::vector<std::unique_ptr<TDeviceRowIndex>> indexes;
    std::vector<TDeviceRowIndex::Private *> tables;
    // A table's index was added since the authorizer was installed.
    bool authorizerStale = false;
};

QHash<QString, ConnectionState *> &connections()
{
    static QHash<QString, ConnectionState *> map;
    return map;
}

void rowChanged(void *context, int operation, const char *database, const char *table, sqlite3_int64 rowid)
{
    auto *state = static_cast<ConnectionState *>(context);
    if (qstrcmp(database, "main") != 0)
        return;
    for (TDeviceRowIndex::Private *index : state->tables)
        if (qstricmp(table, index->tableUtf8.constData()) == 0
            && (operation != SQLITE_UPDATE || index->updatesMayMoveRows))
            index->pending.insert(rowid);
}

int transactionCommitted(void *context)
{
    ++static_cast<ConnectionState *>(context)->transactionsEnded;
    return 0; // let the commit go on
}

void transactionRolledBack(void *context)
{
    ++static_cast<ConnectionState *>(context)->transactionsEnded;
}

bool isRowKeyColumn(const char *column)
{
    for (const char *name : {"ZARID", "RECID", "ROWID", "_ROWID_", "OID"})
        if (qstricmp(column, name) == 0)
            return true;
    return false;
}

// Asked by SQLite for every statement it prepares (all statements are
// prepared again once this is installed). A DELETE without WHERE would
// otherwise empty the table without telling about each row; asking to
// "ignore" it keeps the delete but row by row. Dropping the table is asked
// for as a drop and then as a delete, which must pass (an ignored delete
// would skip the drop); the index is then read anew. An update that sets the
// device or the record number marks the table's updates as able to move rows.
int authorize(void *context, int action, const char *table, const char *column, const char *database, const char *)
{
    auto *state = static_cast<ConnectionState *>(context);
    if ((action != SQLITE_DELETE && action != SQLITE_UPDATE && action != SQLITE_DROP_TABLE) || !table
        || (database && qstrcmp(database, "main") != 0))
        return SQLITE_OK;
    for (TDeviceRowIndex::Private *index : state->tables) {
        if (qstricmp(table, index->tableUtf8.constData()) != 0)
            continue;
        if (action == SQLITE_DROP_TABLE) {
            index->dropping = true;
            index->built = false;
        } else if (action == SQLITE_DELETE) {
            if (index->dropping) {
                index->dropping = false;
                return SQLITE_OK;
            }
            return SQLITE_IGNORE;
        } else if (column && isRowKeyColumn(column)) {
            index->updatesMayMoveRows = true;
        }
    }
    return SQLITE_OK;
}

qint64 dataVersion(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
        throw AppError(q.lastError().text());
    return q.value(0).toLongLong();
}

// Makes sure the change notification of the connection is ours; when it is
// not (a new connection, or one reopened), everything is read anew. Changes
// committed by other connections are seen through the data version.
void watch(ConnectionState *state, const QSqlDatabase &db, sqlite3 *handle)
{
    void *previous = sqlite3_update_hook(handle, rowChanged, state);
    const bool ours = previous == state && state->handle == handle;
    sqlite3_commit_hook(handle, transactionCommitted, state);
    sqlite3_rollback_hook(handle, transactionRolledBack, state);
    // Setting an authorizer makes SQLite prepare its statements again (and so
    // show them to it), so only a connection that is new to us gets it.
    const qint64 version = dataVersion(db);
    if (!ours || version != state->dataVersion) {
        for (TDeviceRowIndex::Private *index : state->tables)
            index->clear();
    }
    if (!ours) {
        for (TDeviceRowIndex::Private *index : state->tables)
            index->updatesMayMoveRows = false;
    }
    if (!ours || state->authorizerStale)
        sqlite3_set_authorizer(handle, authorize, state);
    state->authorizerStale = false;
    state->handle = handle;
    state->dataVersion = version;
}

} // namespace

void TDeviceRowIndex::Private::group()
{
    ungroup();
    qint32 low = std::numeric_limits<qint32>::max();
    qint32 high = std::numeric_limits<qint32>::min();
    std::size_t count = 0;
    for (const qint32 device : dense)
        if (device != noRow) {
            low = std::min(low, device);
            high = std::max(high, device);
            ++count;
        }
    groupStarts.push_back(0);
    if (count > 0) {
        groupRows.resize(count);
        const quint64 span = quint64(qint64(high) - qint64(low)) + 1;
        if (span <= 4 * quint64(dense.size()) + 1024) {
            // Device numbers close together: counted by number.
            std::vector<quint32> counts(std::size_t(span) + 1, 0);
            for (const qint32 device : dense)
                if (device != noRow)
                    ++counts[std::size_t(qint64(device) - low) + 1];
            for (std::size_t d = 0; d + 1 < counts.size(); ++d)
                if (counts[d + 1] > 0) {
                    groupDevices.push_back(qint32(qint64(low) + qint64(d)));
                    groupStarts.push_back(groupStarts.back() + counts[d + 1]);
                }
            for (std::size_t d = 1; d < counts.size(); ++d)
                counts[d] += counts[d - 1];
            for (std::size_t i = 0; i < dense.size(); ++i)
                if (dense[i] != noRow)
                    groupRows[counts[std::size_t(qint64(dense[i]) - low)]++] = quint32(i);
        } else {
            std::vector<std::pair<qint32, quint32>> pairs;
            pairs.reserve(count);
            for (std::size_t i = 0; i < dense.size(); ++i)
                if (dense[i] != noRow)
                    pairs.emplace_back(dense[i], quint32(i));
            std::sort(pairs.begin(), pairs.end());
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                groupRows[i] = pairs[i].second;
                if (i == 0 || pairs[i].first != pairs[i - 1].first) {
                    if (i > 0)
                        groupStarts.push_back(quint32(i));
                    groupDevices.push_back(pairs[i].first);
                }
            }
            groupStarts.push_back(quint32(pairs.size()));
        }
    }
    grouped = true;
}

void TDeviceRowIndex::Private::build()
{
    clearRows();
    // One pass over a large table, without a QVariant per value. Queries
    // keep their condition on the device, so a device number that is not a
    // whole number may land anywhere.
    const std::unique_ptr<DbConnection> store = DbConnection::of(database());
    reserveForRecordNumbers(*store);
    const std::unique_ptr<DbStatement> st =
        store->prepare(QStringLiteral("SELECT RECID, ZARID FROM ") + table + QStringLiteral(" ORDER BY RECID"));
    try {
        while (st->step()) {
            // Rows come in ascending record numbers, so the run grows at its end.
            setDevice(st->integer(0), st->integer(1));
            ++rowCount;
        }
    } catch (...) {
        clearRows();
        throw;
    }
    built = true;
}

void TDeviceRowIndex::Private::read(const std::unordered_set<qint64> &changed)
{
    std::vector<qint64> rows(changed.begin(), changed.end());
    const std::size_t chunk = 500;
    for (std::size_t start = 0; start < rows.size(); start += chunk) {
        QStringList numbers;
        std::unordered_set<qint64> unseen;
        for (std::size_t i = start; i < std::min(rows.size(), start + chunk); ++i) {
            numbers << QString::number(rows[i]);
            unseen.insert(rows[i]);
        }
        QSqlQuery q(database());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT RECID, ZARID FROM ") + table + QStringLiteral(" WHERE RECID IN (")
                    + numbers.join(QLatin1Char(',')) + QLatin1Char(')')))
            throw AppError(q.lastError().text());
        while (q.next()) {
            const qint64 row = q.value(0).toLongLong();
            place(row, q.value(1).toLongLong());
            unseen.erase(row);
        }
        for (qint64 row : unseen)
            forget(row);
    }
}

// Brings the index to the state the connection sees now; `transaction`
// names the write transaction in which this happens.
void TDeviceRowIndex::Private::update(bool inTransaction, quint64 transaction)
{
    // When many rows changed, one pass over the table is cheaper than
    // reading them by record number.
    const std::size_t manyRows = std::max<std::size_t>(4096, rowCount / 4);
    if (built && pending.size() + uncertain.size() > manyRows)
        built = false;
    if (!built) {
        // Rows changed earlier in an open transaction stay uncertain.
        std::unordered_set<qint64> changedBefore = inTransaction ? std::move(pending) : std::unordered_set<qint64>();
        pending.clear();
        uncertain.clear();
        build();
        uncertain = std::move(changedBefore);
        uncertainIn = transaction;
    }
    if (pending.empty() && uncertain.empty())
        return;
    std::unordered_set<qint64> changed = std::move(pending);
    pending.clear();
    // Rows uncertain from a transaction that has ended are read once more;
    // unless changed again (then they are pending), that read is final.
    const bool sameTransaction = uncertainIn == transaction;
    std::unordered_set<qint64> earlier = std::move(uncertain);
    uncertain.clear();
    std::unordered_set<qint64> all = changed;
    all.insert(earlier.begin(), earlier.end());
    read(all);
    if (inTransaction) {
        uncertain = std::move(changed);
        if (sameTransaction)
            uncertain.insert(earlier.begin(), earlier.end());
        uncertainIn = transaction;
    }
}

TDeviceRowIndex::TDeviceRowIndex(std::unique_ptr<Private> p) : d(std::move(p)) { }

TDeviceRowIndex::~TDeviceRowIndex() = default;

TDeviceRowIndex *TDeviceRowIndex::of(QSqlDatabase db, const QString &table)
{
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        return nullptr;
    ConnectionState *&state = connections()[db.connectionName()];
    if (!state)
        state = new ConnectionState; // lives as long as the program
    for (const auto &index : state->indexes)
        if (index->d->table.compare(table, Qt::CaseInsensitive) == 0)
            return index.get();
    auto p = std::make_unique<Private>();
    p->connection = db.connectionName();
    p->table = table.toUpper();
    p->tableUtf8 = p->table.toUtf8();
    state->tables.push_back(p.get());
    // Statements already prepared were not looked at for this table: the
    // next use installs the authorizer again, which prepares them anew. The
    // other tables' indexes stay: the change notification kept them current,
    // and reading them anew would cost a pass over each of their tables.
    state->authorizerStale = true;
    state->indexes.push_back(std::unique_ptr<TDeviceRowIndex>(new TDeviceRowIndex(std::move(p))));
    return state->indexes.back().get();
}

std::size_t TDeviceRowIndex::rowsToReread() const
{
    std::size_t count = d->uncertain.size();
    for (const qint64 row : d->pending)
        count += d->uncertain.count(row) ? 0 : 1;
    return count;
}

QString TDeviceRowIndex::rowsCondition(QSqlDatabase db, const QString &table, qint64 deviceId)
{
    TDeviceRowIndex *index = of(db, table);
    if (!index)
        return {};
    const std::vector<qint64> rows = index->rowsOf(deviceId);
    constexpr std::size_t mostRows = 50000; // about 400 kB of statement
    if (rows.size() > mostRows)
        return {};
    return recidCondition(rows);
}

namespace {

// json_each is part of SQLite from 3.38 unless left out when it was built.
bool sqliteReadsJsonLists()
{
    static const bool reads = sqlite3_libversion_number() >= 3038000 && !sqlite3_compileoption_used("OMIT_JSON");
    return reads;
}

} // namespace

QString TDeviceRowIndex::recidCondition(const std::vector<qint64> &rows)
{
    // Rows entered one after another have consecutive numbers; a few such
    // runs are read as ranges, which SQLite walks without a list to build.
    constexpr std::size_t mostRanges = 8;
    std::vector<std::pair<qint64, qint64>> runs;
    for (const qint64 row : rows) {
        if (!runs.empty() && row == runs.back().second + 1) {
            runs.back().second = row;
            continue;
        }
        if (runs.size() == mostRanges) {
            runs.clear();
            break;
        }
        runs.emplace_back(row, row);
    }
    if (runs.size() == 1)
        return QStringLiteral("RECID BETWEEN %1 AND %2").arg(runs.front().first).arg(runs.front().second);
    // Several runs are one range with a few holes (rows deleted from a
    // device's history) when they lie close together. The ranges alone, joined
    // by OR, let SQLite's planner prefer reading the whole table in record
    // order to sorting the few rows, when the query is sorted by RECID; the
    // range around them keeps it to the rows between the first and the last.
    const qint64 span = runs.empty() ? 0 : runs.back().second - runs.front().first + 1;
    if (runs.size() > 1 && span > 0 && std::size_t(span) <= 2 * rows.size()) {
        QStringList ranges;
        for (const auto &[first, last] : runs)
            ranges << QStringLiteral("RECID BETWEEN %1 AND %2").arg(first).arg(last);
        return QStringLiteral("RECID BETWEEN %1 AND %2 AND (%3)")
            .arg(runs.front().first)
            .arg(runs.back().second)
            .arg(ranges.join(QStringLiteral(" OR ")));
    }

    const bool json = sqliteReadsJsonLists();
    QString condition;
    condition.reserve(qsizetype(rows.size()) * 8 + 48);
    condition += json ? QStringLiteral("RECID IN (SELECT value FROM json_each('[") : QStringLiteral("RECID IN (");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            condition += QLatin1Char(',');
        condition += QString::number(rows[i]);
    }
    condition += json ? QStringLiteral("]'))") : QStringLiteral(")");
    return condition;
}

std::vector<qint64> TDeviceRowIndex::rowsOf(qint64 deviceId)
{
    return rowsOf(std::vector<qint64>{deviceId});
}

std::vector<qint64> TDeviceRowIndex::rowsOf(const std::vector<qint64> &deviceIds)
{
    const QSqlDatabase db = d->database();
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        throwDatabaseNotOpen();
    ConnectionState *state = connections().value(d->connection);
    watch(state, db, handle);
    d->update(!sqlite3_get_autocommit(handle), state->transactionsEnded);
    return d->rowsOf(deviceIds);
}
