// The evaluation engine's readers: what reads the prescribed works, the
// performances and the operation records from the database, work by work or
// for a whole batch at once.

#include "evaluation/enginereaders.h"

#include "data/apperror.h"
#include "data/database.h"
#include "data/formats.h"
#include "data/rowindex.h"
#include "data/serverhandle.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace EngineRules;

namespace {

void checkAfterFetch(const QSqlQuery &query)
{
    if (query.lastError().isValid())
        fail(query.lastError());
}

QSqlQuery runSelect(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql))
        fail(query.lastError());
    return query;
}

// Integers are read whole, as 64-bit values: record numbers grow past 2^31
// by themselves once a table holds a high one. NULL reads as 0.
qint64 readInt(const QVariant &value)
{
    return value.isNull() ? 0 : Formats::wholeNumber(value);
}

double readAmount(const QVariant &value)
{
    return value.isNull() ? 0.0 : value.toDouble();
}

qint64 readDay(const QVariant &value)
{
    return value.isNull() ? 0 : Formats::dayNumber(TVyhodnot::storedDateToDate(value.toString()));
}

// A device and a work name, or a device and a unit.
using PairKey = std::pair<qint64, qint64>;

PairKey pairKey(qint64 a, qint64 b)
{
    return {a, b};
}

struct PairHash
{
    std::size_t operator()(const PairKey &key) const
    {
        return std::hash<quint64>()(quint64(key.first) * 0x9E3779B97F4A7C15ull ^ quint64(key.second));
    }
};

// An integer column value when it is stored as an integer. The server's Qt
// driver gives a bigint above zero as an unsigned number.
bool storedInteger(const QVariant &value, qint64 &out)
{
    if (value.isNull() || (value.typeId() != QMetaType::LongLong && value.typeId() != QMetaType::ULongLong))
        return false;
    out = value.toLongLong();
    return true;
}

template <typename Container>
QString numberList(const Container &numbers)
{
    QString text;
    text.reserve(qsizetype(numbers.size()) * 7);
    for (const auto number : numbers) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += QString::number(number);
    }
    return text;
}

// " = ANY('{1,2,3}'::bigint[])": a database server parses and plans a list
// of tens of thousands of numbers as one array five times faster than as
// many constants of an IN list.
template <typename Container>
QString serverAnyOf(const Container &numbers)
{
    return QStringLiteral(" = ANY('{") + numberList(numbers) + QStringLiteral("}'::bigint[])");
}

// Batches of up to this many devices name their rows by record number.
constexpr std::size_t fewDevicesLimit = 64;
// rowCondition's answer when the devices have no rows in the table at all.
const QString noRows = QStringLiteral("-");

// " AND RECID IN (...)" with the record numbers of the devices' rows in the
// table; empty when the table's rows cannot be named (then every row is
// read); noRows when the devices have none.
QString rowCondition(const QSqlDatabase &db, const QString &table, const std::unordered_set<qint64> &devices)
{
    TDeviceRowIndex *index = TDeviceRowIndex::of(db, table);
    if (!index)
        return {};
    const std::vector<qint64> rows = index->rowsOf(std::vector<qint64>(devices.begin(), devices.end()));
    if (rows.empty())
        return noRows;
    return QStringLiteral(" AND ") + TDeviceRowIndex::recidCondition(rows);
}

// The later of two dates as a database server gives them ('YYYY-MM-DD'; a
// year past 9999 has more digits and is later).
bool laterServerDate(const QString &date, const QString &than)
{
    if (date.size() != than.size())
        return date.size() > than.size();
    return date > than;
}

// The work names that exist, for the works with these record numbers: a
// server's answer to the name join of the views, read by the works' primary
// key so that it costs the same in any fleet.
std::unordered_map<qint64, qint64> serverNamesOfWorks(const QSqlDatabase &db, const std::unordered_set<qint64> &works)
{
    std::unordered_map<qint64, qint64> names;
    if (works.empty())
        return names;
    QSqlQuery q = runSelect(db, QStringLiteral("SELECT RECID,UKONN FROM UKONY WHERE RECID") + serverAnyOf(works)
                                    + QStringLiteral(" AND UKONN IN (SELECT RECID FROM NAZVYUK)"));
    while (q.next())
        names.emplace(readInt(q.value(0)), readInt(q.value(1)));
    checkAfterFetch(q);
    return names;
}

} // namespace

// Asks the database once per question. The device's rows are named by record
// number when the connection keeps an index of them (see rowCondition), so
// that one work costs no more than the device's rows, however the tables
// were filled; the conditions stay, so the same rows are read in the same
// order as by the plain statements.
class TVyhodnot::SingleSource : public TVyhodnot::Source
{
public:
    SingleSource(Statements &st, const QSqlDatabase &db, bool namedRows)
        : m_st(st), m_db(db), m_namedRows(namedRows) { }

    WorkRow workRow(qint64 id) override
    {
        Finished closed(m_st.row);
        QSqlQuery &q = m_st.row.run({id});
        if (q.next())
            return readRow(q, 0);
        checkAfterFetch(q);
        return {};
    }

    QVariant maxPerformed(qint64 zarId, qint64 nameId) override
    {
        if (m_namedRows) {
            const QString rows = namedRows(QStringLiteral("PROVED"), zarId);
            if (!rows.isEmpty()) {
                QSqlQuery q = runSelect(m_db, QStringLiteral("SELECT MAX(PROVEDENO) FROM CPROVED WHERE ZARID=")
                                                  + QString::number(zarId) + QStringLiteral(" AND UKONN=")
                                                  + QString::number(nameId) + rows);
                if (q.next())
                    return q.value(0);
                checkAfterFetch(q);
                return {};
            }
        }
        Finished closed(m_st.last);
        QSqlQuery &q = m_st.last.run({zarId, nameId});
        if (q.next())
            return q.value(0);
        checkAfterFetch(q);
        return {};
    }

    double usageSince(qint64 zarId, qint64 unit, const QString &fromDate) override
    {
        if (m_namedRows) {
            const QString rows = namedRows(QStringLiteral("PROVOZ"), zarId);
            if (!rows.isEmpty()) {
                // The rows by record number, not by the date index.
                QSqlQuery q(m_db);
                q.setForwardOnly(true);
                if (!q.prepare(QStringLiteral("SELECT CAST(HODNOTA AS REAL) FROM PROVOZ NOT INDEXED "
                                              "WHERE ZARID=? AND JEDNOTKA=? AND DATUM>=? AND HODNOTA IS NOT NULL")
                               + rows + QStringLiteral(" ORDER BY DATUM DESC, RECID DESC")))
                    fail(q.lastError());
                q.addBindValue(zarId);
                q.addBindValue(unit);
                q.addBindValue(fromDate);
                if (!q.exec())
                    fail(q.lastError());
                return sum(q);
            }
        }
        Finished closed(m_st.usage);
        return sum(m_st.usage.run({zarId, unit, fromDate}));
    }

    QVariant firstRecordDate(qint64 zarId, qint64 unit) override
    {
        Finished closed(m_st.firstRecord);
        QSqlQuery &q = m_st.firstRecord.run({zarId, unit});
        if (q.next())
            return q.value(0);
        checkAfterFetch(q);
        return {};
    }

    double usageBetween(qint64 zarId, qint64 unit, const QString &from, const QString &to) override
    {
        Finished closed(m_st.usageBetween);
        return sum(m_st.usageBetween.run({zarId, unit, from, to}));
    }

    QVariant dayReached(qint64 zarId, qint64 unit, const QString &fromDate, double amount) override
    {
        Finished closed(m_st.recordsSince);
        QSqlQuery &q = m_st.recordsSince.run({zarId, unit, fromDate});
        long double total = 0;
        QVariant day;
        while (q.next()) {
            day = q.value(0);
            total += q.value(1).toDouble();
            if (double(total) >= amount)
                return day;
        }
        checkAfterFetch(q);
        return day;
    }

private:
    // The condition naming the device's rows; empty when they cannot be
    // named. A device without rows still asks, so that the statement runs.
    QString namedRows(const QString &table, qint64 zarId) const
    {
        const QString rows = rowCondition(m_db, table, {zarId});
        return rows == noRows ? QStringLiteral(" AND RECID IN ()") : rows;
    }

    static double sum(QSqlQuery &q)
    {
        long double total = 0;
        while (q.next())
            total += q.value(0).toDouble();
        checkAfterFetch(q);
        return double(total);
    }

    Statements &m_st;
    QSqlDatabase m_db;
    bool m_namedRows;
};

// Answers from what a batch read beforehand.
class TVyhodnot::BatchSource : public TVyhodnot::Source
{
public:
    // An operation record, 16 bytes: a large fleet has hundreds of thousands.
    // Records are added in the order of their record numbers.
    struct Record
    {
        double value;
        quint32 datePos; // DATUM's stored bytes, in dates
        quint32 dateLength : 31;
        quint32 blob : 1; // DATUM stored as a blob: sorts above every text
    };
    struct Usage
    {
        // Blobs first, then texts; each descending, and records of the same
        // date by descending record number.
        std::vector<Record> records;
        // running[k]: the sum of the first k records, added up in long double
        // and kept as the double that every answer gives.
        std::vector<double> running;
        std::size_t blobs = 0;
    };

    std::unordered_map<qint64, WorkRow> rows;
    std::unordered_map<PairKey, QVariant, PairHash> maxima;
    std::unordered_map<PairKey, Usage, PairHash> usage;
    std::string dates; // the stored bytes of the records' DATUM
    // Where each date text of the usual form ('YYYY-MM-DD', years 1900 to
    // 2199) is in `dates`, by its day, plus one (0: not there yet): the
    // records of a fleet share a few thousand days, so each is kept once.
    std::vector<quint32> dayPositions;

    // The place of a date text of the usual form in dayPositions; -1 for
    // any other text.
    static int dayKey(const char *date, std::size_t length)
    {
        if (length != 10)
            return -1;
        const std::optional<Formats::DateParts> parts = Formats::storedDateParts(QByteArrayView(date, 10));
        if (!parts)
            return -1;
        const auto [year, month, day] = *parts;
        if (year < 1900 || year > 2199 || month < 1 || month > 12 || day < 1 || day > 31)
            return -1;
        return ((year - 1900) * 12 + month - 1) * 31 + day - 1;
    }

    // Adds a record to the sums of its device and unit, found once per row.
    void addRecord(Usage &to, const char *date, std::size_t dateLength, double value, bool blob)
    {
        const int key = blob ? -1 : dayKey(date, dateLength);
        quint32 *kept = nullptr;
        if (key >= 0) {
            if (dayPositions.empty())
                dayPositions.resize(300 * 12 * 31);
            kept = &dayPositions[std::size_t(key)];
        }
        quint32 pos;
        if (kept && *kept > 0) {
            pos = *kept - 1;
        } else {
            if (dates.size() + dateLength >= std::numeric_limits<quint32>::max() || dateLength >= (1u << 31))
                throw AppError(QStringLiteral("Příliš mnoho záznamů provozu."));
            pos = quint32(dates.size());
            dates.append(date, dateLength);
            if (kept)
                *kept = pos + 1;
        }
        to.records.push_back({value, pos, quint32(dateLength), blob});
    }
    // The sums of a device and unit that a work asks for; null for others.
    Usage *usageOf(const PairKey &key)
    {
        const auto it = usage.find(key);
        return it == usage.end() ? nullptr : &it->second;
    }
    const Usage *usageOf(const PairKey &key) const
    {
        const auto it = usage.find(key);
        return it == usage.end() ? nullptr : &it->second;
    }
    // Texts compare by their bytes (the database's binary collation).
    std::string_view dateOf(const Record &r) const { return std::string_view(dates.data() + r.datePos, r.dateLength); }

    WorkRow workRow(qint64 id) override
    {
        const auto it = rows.find(id);
        return it == rows.end() ? WorkRow() : it->second;
    }

    QVariant maxPerformed(qint64 zarId, qint64 nameId) override
    {
        const auto it = maxima.find(pairKey(zarId, nameId));
        return it == maxima.end() ? QVariant() : it->second;
    }

    double usageSince(qint64 zarId, qint64 unit, const QString &fromDate) override
    {
        const auto it = usage.find(pairKey(zarId, unit));
        if (it == usage.end())
            return 0;
        const Usage &u = it->second;
        // Texts compare by their bytes (the database's binary collation).
        const QByteArray boundBytes = fromDate.toUtf8();
        const std::string_view bound(boundBytes.constData(), std::size_t(boundBytes.size()));
        const auto from = u.records.begin() + std::ptrdiff_t(u.blobs);
        const auto end =
            std::partition_point(from, u.records.end(), [&](const Record &r) { return !(dateOf(r) < bound); });
        return u.running[std::size_t(end - u.records.begin())];
    }

    QVariant firstRecordDate(qint64 zarId, qint64 unit) override
    {
        const Usage *u = usageOf(pairKey(zarId, unit));
        if (!u || u->records.size() <= u->blobs)
            return {};
        const std::string_view first = dateOf(u->records.back());
        return QString::fromUtf8(first.data(), qsizetype(first.size()));
    }

    double usageBetween(qint64 zarId, qint64 unit, const QString &from, const QString &to) override
    {
        const Usage *u = usageOf(pairKey(zarId, unit));
        if (!u)
            return 0;
        const QByteArray fromBytes = from.toUtf8();
        const QByteArray toBytes = to.toUtf8();
        const std::string_view low(fromBytes.constData(), std::size_t(fromBytes.size()));
        const std::string_view high(toBytes.constData(), std::size_t(toBytes.size()));
        const auto texts = u->records.begin() + std::ptrdiff_t(u->blobs);
        const auto first =
            std::partition_point(texts, u->records.end(), [&](const Record &r) { return high < dateOf(r); });
        const auto last =
            std::partition_point(first, u->records.end(), [&](const Record &r) { return !(dateOf(r) < low); });
        long double total = 0;
        for (auto it = first; it != last; ++it)
            total += it->value;
        return double(total);
    }

    QVariant dayReached(qint64 zarId, qint64 unit, const QString &fromDate, double amount) override
    {
        const Usage *u = usageOf(pairKey(zarId, unit));
        if (!u)
            return {};
        const QByteArray boundBytes = fromDate.toUtf8();
        const std::string_view bound(boundBytes.constData(), std::size_t(boundBytes.size()));
        const auto texts = u->records.begin() + std::ptrdiff_t(u->blobs);
        const auto end =
            std::partition_point(texts, u->records.end(), [&](const Record &r) { return !(dateOf(r) < bound); });
        // From the oldest record on: the records run newest first, blobs
        // (which sort above every text) before the texts.
        long double total = 0;
        const Record *reached = nullptr;
        for (auto it = end; it != u->records.begin();) {
            --it;
            reached = &*it;
            total += it->value;
            if (double(total) >= amount)
                break;
        }
        if (!reached)
            return {};
        const std::string_view date = dateOf(*reached);
        return QString::fromUtf8(date.data(), qsizetype(date.size()));
    }

    // Orders the records of every device and unit as the single query does and
    // adds them up.
    void finishUsage()
    {
        for (auto &[key, u] : usage) {
            // Added by ascending record number: reversed, records of the same
            // date keep descending record numbers through the stable sort.
            std::reverse(u.records.begin(), u.records.end());
            std::stable_sort(u.records.begin(), u.records.end(), [this](const Record &a, const Record &b) {
                if (a.blob != b.blob)
                    return a.blob != 0;
                return dateOf(b) < dateOf(a);
            });
            u.blobs = std::size_t(
                std::count_if(u.records.begin(), u.records.end(), [](const Record &r) { return r.blob != 0; }));
            // The room the records grew into is not kept (a large fleet has
            // hundreds of thousands of them).
            u.records.shrink_to_fit();
            u.running.resize(u.records.size() + 1);
            long double sum = 0;
            u.running[0] = double(sum);
            for (std::size_t i = 0; i < u.records.size(); ++i) {
                sum += u.records[i].value;
                u.running[i + 1] = double(sum);
            }
        }
    }
};

TVyhodnot::WorkRow TVyhodnot::readRow(const QSqlQuery &query, int first)
{
    WorkRow row;
    row.zarId = readInt(query.value(first));
    row.kind = readInt(query.value(first + 1));
    row.nameId = readInt(query.value(first + 2));
    row.unit = readInt(query.value(first + 3));
    row.limit = readAmount(query.value(first + 4));
    row.expiry = readDay(query.value(first + 5));
    row.termStart = readDay(query.value(first + 6));
    row.start = readDay(query.value(first + 7));
    return row;
}

std::unique_ptr<TVyhodnot::Source> TVyhodnot::singleSource()
{
    return std::make_unique<SingleSource>(*m_st, m_db, m_rowAccess != RowAccess::WholeTables);
}

QList<qint64> TVyhodnot::deviceWorks(qint64 zarId)
{
    QList<qint64> ids;
    TDeviceRowIndex *index =
        m_rowAccess == RowAccess::WholeTables ? nullptr : TDeviceRowIndex::of(m_db, QStringLiteral("UKONY"));
    if (index) {
        // The device's works named by record number, still checked by device.
        const std::vector<qint64> rows = index->rowsOf(zarId);
        if (!rows.empty()) {
            QSqlQuery q = runSelect(m_db, QStringLiteral("SELECT RECID FROM UKONY WHERE ZARID=")
                                              + QString::number(zarId) + QStringLiteral(" AND RECID IN (")
                                              + numberList(rows) + QStringLiteral(") ORDER BY RECID"));
            while (q.next())
                ids.append(q.value(0).toLongLong());
            checkAfterFetch(q);
        }
    } else {
        Finished closed(m_st->deviceWorks);
        QSqlQuery &q = m_st->deviceWorks.run({zarId});
        while (q.next())
            ids.append(q.value(0).toLongLong());
        checkAfterFetch(q);
    }
    return ids;
}

bool TVyhodnot::textsCompareAsUtf8()
{
    // On a database server the dates that the batch compares are dates, which
    // the server reads as 'YYYY-MM-DD' text: their bytes sort as the dates do.
    if (isServerConnection(m_db))
        return true;
    QSqlQuery q = runSelect(m_db, QStringLiteral("PRAGMA encoding"));
    const QString encoding = q.next() ? q.value(0).toString() : QString();
    checkAfterFetch(q);
    return encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<TVyhodnot::Source> TVyhodnot::readBatch(DbConnection &connection, const QList<qint64> &workIds)
{
    auto batch = std::make_unique<BatchSource>();
    BatchSource &source = *batch;
    // The rows of the works.
    {
        std::vector<qint64> ids(workIds.begin(), workIds.end());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        if (isServerConnection(m_db)) {
            readServerWorkRows(ids, source);
        } else {
            QSqlQuery q = runSelect(m_db, QStringLiteral("SELECT RECID,ZARID,PRIZNAK,UKONN,JEDNOTKA,HODNOTA,"
                                                         "NASLED,NASLED2,POCATEKP FROM WUKONDET WHERE RECID IN (")
                                              + numberList(ids) + QLatin1Char(')'));
            while (q.next())
                source.rows.emplace(q.value(0).toLongLong(), readRow(q, 1));
            checkAfterFetch(q);
        }
    }

    // Devices whose performances are asked for, and devices and units whose
    // operation records are summed.
    std::unordered_set<qint64> devices;
    std::unordered_set<PairKey, PairHash> usagePairs;
    std::unordered_set<qint64> usageDevices;
    std::unordered_set<qint64> usageUnits;
    for (const qint64 id : workIds) {
        const auto it = source.rows.find(id);
        const WorkRow row = it == source.rows.end() ? WorkRow() : it->second;
        devices.insert(row.zarId);
        if (row.kind != kindDeadline && row.unit != unitDays) {
            usagePairs.insert(pairKey(row.zarId, row.unit));
            usageDevices.insert(row.zarId);
            usageUnits.insert(row.unit);
        }
    }

    // For a few devices, their rows are named by record number, so that SQLite
    // reads just those rows instead of the whole tables (which have no index
    // on the device). The conditions on the device stay, so the rows read are
    // exactly those the plain query reads.
    const bool fewDevices = m_rowAccess == RowAccess::NamedRows
                            || (m_rowAccess == RowAccess::Automatic && devices.size() <= fewDevicesLimit);
    QString performedRows;
    if (fewDevices)
        performedRows = rowCondition(m_db, QStringLiteral("PROVED"), devices);

    // The latest performance per device and work name.
    if (isServerConnection(m_db)) {
        readServerMaxima(devices, source);
    } else if (performedRows != noRows) {
        QSqlQuery q = runSelect(m_db, QStringLiteral("SELECT ZARID,UKONN,MAX(PROVEDENO) FROM CPROVED "
                                                     "WHERE ZARID IN (")
                                          + numberList(devices) + QLatin1Char(')') + performedRows
                                          + QStringLiteral(" GROUP BY ZARID,UKONN"));
        while (q.next()) {
            qint64 zarId = 0;
            qint64 nameId = 0;
            if (storedInteger(q.value(0), zarId) && storedInteger(q.value(1), nameId))
                source.maxima.emplace(pairKey(zarId, nameId), q.value(2));
        }
        checkAfterFetch(q);
    }

    // The operation records that the usage works sum.
    const QString recordRows =
        fewDevices && !usagePairs.empty() ? rowCondition(m_db, QStringLiteral("PROVOZ"), usageDevices) : QString();
    if (!usagePairs.empty() && recordRows != noRows) {
        // On a database server HODNOTA is a double precision number and
        // DATUM a date, read as its 'YYYY-MM-DD' text: never a blob.
        const bool server = isServerConnection(m_db);
        const QString sql =
            server ? QStringLiteral("SELECT ZARID,JEDNOTKA,RECID,HODNOTA,DATUM,0 FROM PROVOZ WHERE ZARID")
                         + serverAnyOf(usageDevices) + QStringLiteral(" AND JEDNOTKA") + serverAnyOf(usageUnits)
                         + QStringLiteral(" AND HODNOTA IS NOT NULL AND DATUM IS NOT NULL ORDER BY RECID")
                   : QStringLiteral("SELECT ZARID,JEDNOTKA,RECID,CAST(HODNOTA AS REAL),"
                                    "CAST(DATUM AS BLOB),typeof(DATUM)='blob' FROM PROVOZ WHERE ZARID IN (")
                         + numberList(usageDevices) + QLatin1Char(')') + recordRows
                         + QStringLiteral(" AND JEDNOTKA IN (") + numberList(usageUnits)
                         + QStringLiteral(") AND HODNOTA IS NOT NULL AND typeof(DATUM) IN ('text','blob') "
                                          "ORDER BY RECID");
        // The rows pass the conditions on ZARID and JEDNOTKA only when they
        // hold whole numbers, so that reading them as integers is exact.
        for (const PairKey &key : usagePairs)
            source.usage[key];
        // Rows of one device and unit often follow each other.
        PairKey lastKey;
        BatchSource::Usage *last = nullptr;
        auto usageOf = [&](const PairKey &key) {
            if (!last || key != lastKey) {
                last = source.usageOf(key);
                lastKey = key;
            }
            return last;
        };
        const std::unique_ptr<DbStatement> q = connection.prepare(sql);
        while (q->step()) {
            BatchSource::Usage *to = usageOf(pairKey(q->integer(0), q->integer(1)));
            if (!to)
                continue;
            const QByteArrayView date = q->bytes(4);
            source.addRecord(*to, date.data() ? date.data() : "", std::size_t(date.size()), q->real(3),
                             q->integer(5) != 0);
        }
        source.finishUsage();
    }

    return batch;
}

// WUKONDET's rows of the works on a database server. The view joins the
// devices and the work names, and the server plans that join by reading the
// whole device table for every batch, a cost that grows with the square of
// the fleet; here the works are read by their primary key, their devices'
// start of operation by theirs, and a work without its device or its name is
// left out as the view leaves it out.
void TVyhodnot::readServerWorkRows(const std::vector<qint64> &ids, BatchSource &source)
{
    std::unordered_map<qint64, WorkRow> works;
    std::unordered_set<qint64> devices;
    {
        QSqlQuery q =
            runSelect(m_db, QStringLiteral("SELECT RECID,ZARID,PRIZNAK,UKONN,JEDNOTKA,HODNOTA,NASLED,"
                                           "NASLED2,NULL FROM UKONY WHERE RECID")
                                + serverAnyOf(ids) + QStringLiteral(" AND UKONN IN (SELECT RECID FROM NAZVYUK)"));
        while (q.next()) {
            const WorkRow row = readRow(q, 1);
            works.emplace(readInt(q.value(0)), row);
            devices.insert(row.zarId);
        }
        checkAfterFetch(q);
    }
    if (works.empty())
        return;
    std::unordered_map<qint64, qint64> starts;
    {
        QSqlQuery q =
            runSelect(m_db, QStringLiteral("SELECT RECID,POCATEKP FROM ZARIZENI WHERE RECID") + serverAnyOf(devices));
        while (q.next())
            starts.emplace(readInt(q.value(0)), readDay(q.value(1)));
        checkAfterFetch(q);
    }
    for (auto &[id, row] : works) {
        const auto device = starts.find(row.zarId);
        if (device == starts.end())
            continue;
        row.start = device->second;
        source.rows.emplace(id, row);
    }
}

// MAX(PROVEDENO) of CPROVED per device and work name on a database server.
// The view joins the performances to their works, which the server plans by
// reading every work of the fleet for each batch; here the performances are
// read by the device's index, grouped by work, and the works' names looked up
// by their primary key, the groups of one name merged.
void TVyhodnot::readServerMaxima(const std::unordered_set<qint64> &devices, BatchSource &source)
{
    struct Latest
    {
        qint64 zarId;
        qint64 workId;
        QVariant date;
    };
    std::vector<Latest> latest;
    std::unordered_set<qint64> works;
    {
        QSqlQuery q = runSelect(m_db, QStringLiteral("SELECT ZARID,UKONID,MAX(PROVEDENO) FROM PROVED WHERE ZARID")
                                          + serverAnyOf(devices)
                                          + QStringLiteral(" AND UKONID IS NOT NULL GROUP BY ZARID,UKONID"));
        while (q.next()) {
            Latest one{readInt(q.value(0)), readInt(q.value(1)), q.value(2)};
            works.insert(one.workId);
            latest.push_back(std::move(one));
        }
        checkAfterFetch(q);
    }
    const std::unordered_map<qint64, qint64> names = serverNamesOfWorks(m_db, works);
    for (const Latest &one : latest) {
        const auto name = names.find(one.workId);
        if (name == names.end())
            continue;
        QVariant &max = source.maxima[pairKey(one.zarId, name->second)];
        if (max.isNull() || (!one.date.isNull() && laterServerDate(one.date.toString(), max.toString())))
            max = one.date;
    }
}
