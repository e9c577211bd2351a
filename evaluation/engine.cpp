#include "evaluation/engine.h"

#include "data/apperror.h"
#include "data/formats.h"
#include "data/rowindex.h"
#include "data/sqlitehandle.h"
#include "evaluation/forecast.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// How usage is summed: the operation records since the last performance are
// added in the order (DATUM descending, RECID descending) in extended
// precision, both when one work is evaluated (the records come from the
// database in that order) and in a batch (the records of a device and unit are
// sorted so once, and running sums answer every work). The two therefore agree
// to the last bit, whichever plan the database chooses.

namespace {

constexpr qint64 kindPeriodic = 1;
constexpr qint64 kindOneOff = 2;
constexpr qint64 kindDeadline = 3;
constexpr qint64 unitKm = 1;
constexpr qint64 unitHours = 2;
constexpr qint64 unitDays = 3;

[[noreturn]] void fail(const QSqlError &error)
{
    throw AppError(error.text());
}

// A statement prepared once and run many times. The driver finalizes its
// statements when the connection is closed; it is then prepared again.
class PreparedQuery
{
public:
    PreparedQuery(QSqlDatabase db, QString sql) : m_db(std::move(db)), m_sql(std::move(sql)) { }

    QSqlQuery &run(std::initializer_list<QVariant> values)
    {
        if (!isPrepared()) {
            m_query = QSqlQuery(m_db);
            m_query.setForwardOnly(true);
            if (!m_query.prepare(m_sql))
                fail(m_query.lastError());
            m_prepared = true;
        }
        int i = 0;
        for (const QVariant &value : values)
            m_query.bindValue(i++, value);
        if (!m_query.exec()) {
            const QSqlError error = m_query.lastError();
            m_query.finish();
            fail(error);
        }
        return m_query;
    }

    // Releases the statement's cursor and keeps it prepared.
    void finish()
    {
        if (m_prepared)
            m_query.finish();
    }

private:
    bool isPrepared() const
    {
        if (!m_prepared || !m_query.result())
            return false;
        const QVariant handle = m_query.result()->handle();
        return handle.isValid() && handle.metaType().sizeOf() == int(sizeof(void *))
               && *static_cast<void *const *>(handle.constData()) != nullptr;
    }

    QSqlDatabase m_db;
    QString m_sql;
    QSqlQuery m_query;
    bool m_prepared = false;
};

// Closes a query's cursor however the block is left.
class Finished
{
public:
    explicit Finished(PreparedQuery &query) : m_query(query) { }
    ~Finished() { m_query.finish(); }
    Finished(const Finished &) = delete;
    Finished &operator=(const Finished &) = delete;

private:
    PreparedQuery &m_query;
};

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

// An integer column value when it is stored as an integer.
bool storedInteger(const QVariant &value, qint64 &out)
{
    if (value.isNull() || value.typeId() != QMetaType::LongLong)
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

using Statement = SqliteStatement;

// Writes a work's flag. A flag that already holds the value is left as it is:
// the row stays the same, and a commit with nothing to write costs no disk
// flush.
constexpr const char *flagUpdate = "UPDATE UKONY SET AKTIVNI=? WHERE RECID=? AND AKTIVNI IS NOT ?";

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

bool isDecimal(const QString &part, int &value)
{
    if (part.isEmpty())
        return false;
    int result = 0;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        result = result * 10 + (c.unicode() - '0');
    }
    value = result;
    return true;
}

// Runs the flag writes of a batch in one transaction of the connection, or
// inside the caller's when one is active. Leaving by an error keeps the flags
// written so far, as a loop of single evaluations would.
class FlagTransaction
{
public:
    explicit FlagTransaction(QSqlDatabase db) : m_db(std::move(db)), m_own(m_db.transaction()) { }
    ~FlagTransaction()
    {
        if (m_own && !m_db.commit())
            m_db.rollback();
    }
    FlagTransaction(const FlagTransaction &) = delete;
    FlagTransaction &operator=(const FlagTransaction &) = delete;

    void commit()
    {
        if (!m_own)
            return;
        m_own = false;
        if (!m_db.commit()) {
            const QSqlError error = m_db.lastError();
            m_db.rollback();
            fail(error);
        }
    }

private:
    QSqlDatabase m_db;
    bool m_own;
};

} // namespace

// The columns of WUKONDET that the evaluation uses.
struct TVyhodnot::WorkRow
{
    qint64 zarId = 0;
    qint64 kind = 0;
    qint64 nameId = 0;
    qint64 unit = 0;
    double limit = 0;
    qint64 expiry = 0; // NASLED, day number
    qint64 termStart = 0; // NASLED2
    qint64 start = 0; // POCATEKP, the device's start of operation
};

struct TVyhodnot::Statements
{
    explicit Statements(const QSqlDatabase &db)
        : row(db, QStringLiteral("SELECT ZARID,PRIZNAK,UKONN,JEDNOTKA,HODNOTA,NASLED,NASLED2,POCATEKP "
                                 "FROM WUKONDET WHERE RECID=?")),
          last(db, QStringLiteral("SELECT MAX(PROVEDENO) FROM CPROVED WHERE ZARID=? AND UKONN=?")),
          usage(db, QStringLiteral("SELECT CAST(HODNOTA AS REAL) FROM PROVOZ "
                                   "WHERE ZARID=? AND JEDNOTKA=? AND DATUM>=? AND HODNOTA IS NOT NULL "
                                   "ORDER BY DATUM DESC, RECID DESC")),
          firstRecord(db, QStringLiteral("SELECT MIN(DATUM) FROM PROVOZ WHERE ZARID=? AND JEDNOTKA=? "
                                         "AND HODNOTA IS NOT NULL AND typeof(DATUM)='text'")),
          usageBetween(db, QStringLiteral("SELECT CAST(HODNOTA AS REAL) FROM PROVOZ "
                                          "WHERE ZARID=? AND JEDNOTKA=? AND DATUM>=? AND DATUM<=? "
                                          "AND HODNOTA IS NOT NULL ORDER BY DATUM DESC, RECID DESC")),
          recordsSince(db, QStringLiteral("SELECT DATUM, CAST(HODNOTA AS REAL) FROM PROVOZ "
                                          "WHERE ZARID=? AND JEDNOTKA=? AND DATUM>=? AND HODNOTA IS NOT NULL "
                                          "ORDER BY DATUM, RECID")),
          flag(db, QString::fromLatin1(flagUpdate)),
          deviceWorks(db, QStringLiteral("SELECT RECID FROM UKONY WHERE ZARID=? ORDER BY RECID"))
    { }

    PreparedQuery row;
    PreparedQuery last;
    PreparedQuery usage;
    PreparedQuery firstRecord;
    PreparedQuery usageBetween;
    PreparedQuery recordsSince;
    PreparedQuery flag;
    PreparedQuery deviceWorks;
};

// What an evaluation asks of the database.
class TVyhodnot::Source
{
public:
    virtual ~Source() = default;
    // MAX(PROVEDENO) of the device's performances of the work name; NULL when none.
    virtual QVariant maxPerformed(qint64 zarId, qint64 nameId) = 0;
    // Sum of the device's operation records in the unit dated on or after fromDate.
    virtual double usageSince(qint64 zarId, qint64 unit, const QString &fromDate) = 0;
    // The earliest stored date text of the device's records in the unit; NULL when none.
    virtual QVariant firstRecordDate(qint64 zarId, qint64 unit) = 0;
    // Sum of the device's records in the unit dated from `from` to `to`, both
    // included, added in the order (DATUM descending, RECID descending).
    virtual double usageBetween(qint64 zarId, qint64 unit, const QString &from, const QString &to) = 0;
    // The stored date text of the record with which the device's records in
    // the unit dated on or after fromDate, added from the oldest, first
    // reach `amount`; the newest record's when they never do (rounding);
    // NULL when there are none.
    virtual QVariant dayReached(qint64 zarId, qint64 unit, const QString &fromDate, double amount) = 0;
};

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
        if (length != 10 || date[4] != '-' || date[7] != '-')
            return -1;
        int digits[8];
        int n = 0;
        for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
            if (date[i] < '0' || date[i] > '9')
                return -1;
            digits[n++] = date[i] - '0';
        }
        const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
        const int month = digits[4] * 10 + digits[5];
        const int day = digits[6] * 10 + digits[7];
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

TVyhodnot::TVyhodnot(QObject *owner, QSqlDatabase db)
    : QObject(owner), lastDate(Formats::dayZero()), m_db(std::move(db)), m_st(std::make_unique<Statements>(m_db))
{ }

TVyhodnot::~TVyhodnot() = default;

void TVyhodnot::setRowAccess(RowAccess access)
{
    m_rowAccess = access;
}

void TVyhodnot::setToday(const QDate &today)
{
    m_today = today;
}

QDate TVyhodnot::today() const
{
    return m_today.isValid() ? m_today : Formats::today();
}

QDate TVyhodnot::storedDateToDate(const QString &text)
{
    int year = 0;
    int month = 0;
    int day = 0;
    if (isDecimal(text.mid(0, 4), year) && isDecimal(text.mid(5, 2), month) && isDecimal(text.mid(8, 2), day)) {
        const QDate date(year, month, day);
        if (date.isValid())
            return date;
    }
    return Formats::dayZero();
}

quint16 TVyhodnot::classify(double limit, double used)
{
    const double onePercent = limit / 100.0;
    if (onePercent <= 0)
        return NothingDue;
    const double percentage = used / onePercent;
    if (!std::isfinite(percentage))
        return NotEvaluable;
    if (percentage > 199)
        return FarOverdue;
    if (percentage > 99)
        return Due;
    if (percentage > 74)
        return Approaching;
    return NothingDue;
}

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

qint64 TVyhodnot::lastPerformed(const WorkRow &row, Source &source)
{
    const QVariant last = source.maxPerformed(row.zarId, row.nameId);
    noPerformance = last.isNull();
    if (noPerformance)
        return row.start;
    return Formats::dayNumber(storedDateToDate(last.toString()));
}

double TVyhodnot::evalUsage(const WorkRow &row, Source &source)
{
    lastDate = Formats::fromDayNumber(lastPerformed(row, source));
    used = source.usageSince(row.zarId, row.unit, Formats::toStoredDate(lastDate));
    resultCode = classify(row.limit, used);
    return row.limit - used;
}

double TVyhodnot::evalDays(const WorkRow &row, Source &source, qint64 todayDay)
{
    const qint64 last = lastPerformed(row, source);
    lastDate = Formats::fromDayNumber(last);
    used = double(std::llabs(todayDay - last));
    resultCode = classify(row.limit, used);
    return std::nearbyint(row.limit - used);
}

double TVyhodnot::evalDeadline(const WorkRow &row, Source &source, qint64 todayDay, bool &met)
{
    resultCode = NothingDue;
    const qint64 last = lastPerformed(row, source);
    lastDate = Formats::fromDayNumber(last);
    used = double(std::llabs(todayDay - last));

    met = row.expiry <= last;
    if (met)
        return 0;
    const double daysToExpiry = double(std::llabs(todayDay - row.expiry));
    if (row.expiry < todayDay) {
        resultCode = Due;
        return -daysToExpiry;
    }
    if (row.termStart < todayDay)
        resultCode = TermRunning;
    else if (todayDay > row.termStart - 14)
        resultCode = Approaching;
    return daysToExpiry;
}

void TVyhodnot::compute(const WorkRow &row, Source &source, qint64 todayDay)
{
    remaining = 0;
    done = false;
    noPerformance = false;
    bool met = false;
    if (row.kind == kindDeadline)
        remaining = evalDeadline(row, source, todayDay, met);
    else if (row.unit == unitDays)
        remaining = evalDays(row, source, todayDay);
    else
        remaining = evalUsage(row, source);
    done = (row.kind == kindOneOff && !noPerformance) || (row.kind == kindDeadline && met);
    forecast = QDate();
    forecastBeyondHorizon = false;
    limitReached = QDate();
    if (m_forecasting && (row.kind == kindPeriodic || row.kind == kindOneOff)
        && (row.unit == unitKm || row.unit == unitHours) && !done && row.limit > 0) {
        forecast = forecastOf(row, source, todayDay);
        if (m_limitDays && remaining <= 0)
            limitReached = limitDayOf(row, source, todayDay);
    }
}

QDate TVyhodnot::forecastOf(const WorkRow &row, Source &source, qint64 todayDay)
{
    const QDate today = Formats::fromDayNumber(todayDay);
    if (remaining <= 0)
        return Forecast::dueDate(remaining, 0, today);
    const QVariant first = source.firstRecordDate(row.zarId, row.unit);
    const QDate firstDay = first.isNull() ? QDate() : storedDateToDate(first.toString());
    const QDate start = Forecast::windowStart(today, firstDay);
    const double usage = start > today ? 0.0
                                       : source.usageBetween(row.zarId, row.unit, Formats::toStoredDate(start),
                                                             Formats::toStoredDate(today));
    const double rate = Forecast::dailyRate(usage, today, firstDay);
    const QDate due = Forecast::dueDate(remaining, rate, today);
    // A day decades ahead says only that the device is hardly used.
    if (rate > 0 && remaining > 0 && !Forecast::withinHorizon(due, today)) {
        forecastBeyondHorizon = true;
        return {};
    }
    return due;
}

QDate TVyhodnot::limitDayOf(const WorkRow &row, Source &source, qint64 todayDay)
{
    const QDate today = Formats::fromDayNumber(todayDay);
    const QVariant reached = source.dayReached(row.zarId, row.unit, Formats::toStoredDate(lastDate), row.limit);
    if (reached.isNull())
        return today;
    // Records dated ahead of today count in the usage, but the limit was
    // not reached before the last performance nor after today.
    return std::clamp(storedDateToDate(reached.toString()), lastDate, std::max(lastDate, today));
}

void TVyhodnot::writeFlag(qint64 id, bool active)
{
    Finished closed(m_st->flag);
    const QString value = active ? QStringLiteral("Y") : QStringLiteral("N");
    m_st->flag.run({value, id, value});
}

void TVyhodnot::evaluate(qint64 id)
{
    workId = id;
    const qint64 todayDay = Formats::dayNumber(today());
    WorkRow row; // a missing row reads as nulls
    {
        Finished closed(m_st->row);
        QSqlQuery &q = m_st->row.run({id});
        if (q.next())
            row = readRow(q, 0);
        else
            checkAfterFetch(q);
    }
    SingleSource source(*m_st, m_db, m_rowAccess != RowAccess::WholeTables);
    compute(row, source, todayDay);
    writeFlag(id, !done);
}

void TVyhodnot::evaluateDevice(qint64 zarId, const WorkVisitor &afterEach)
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
    evaluateMany(ids, afterEach);
}

void TVyhodnot::evaluateEach(const QList<qint64> &workIds, const WorkVisitor &afterEach)
{
    FlagTransaction transaction(m_db);
    for (const qint64 id : workIds) {
        evaluate(id);
        if (afterEach)
            afterEach(*this);
    }
    transaction.commit();
}

void TVyhodnot::evaluateMany(const QList<qint64> &workIds, const WorkVisitor &afterEach)
{
    if (workIds.isEmpty())
        return;

    // The batch compares stored texts by their UTF-8 bytes; a database in
    // another encoding is evaluated work by work.
    {
        QSqlQuery q = runSelect(m_db, QStringLiteral("PRAGMA encoding"));
        const QString encoding = q.next() ? q.value(0).toString() : QString();
        checkAfterFetch(q);
        if (encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0) {
            evaluateEach(workIds, afterEach);
            return;
        }
    }

    const qint64 todayDay = Formats::dayNumber(today());
    FlagTransaction transaction(m_db);
    BatchSource source;

    // The rows of the works.
    {
        std::vector<qint64> ids(workIds.begin(), workIds.end());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        QSqlQuery q = runSelect(m_db, QStringLiteral("SELECT RECID,ZARID,PRIZNAK,UKONN,JEDNOTKA,HODNOTA,"
                                                     "NASLED,NASLED2,POCATEKP FROM WUKONDET WHERE RECID IN (")
                                          + numberList(ids) + QLatin1Char(')'));
        while (q.next())
            source.rows.emplace(q.value(0).toLongLong(), readRow(q, 1));
        checkAfterFetch(q);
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
    if (performedRows != noRows) {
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
        const QString sql = QStringLiteral("SELECT ZARID,JEDNOTKA,RECID,CAST(HODNOTA AS REAL),"
                                           "CAST(DATUM AS BLOB),typeof(DATUM)='blob' FROM PROVOZ "
                                           "WHERE ZARID IN (")
                            + numberList(usageDevices) + QLatin1Char(')') + recordRows
                            + QStringLiteral(" AND JEDNOTKA IN (") + numberList(usageUnits)
                            + QStringLiteral(") AND HODNOTA IS NOT NULL AND typeof(DATUM) IN ('text','blob') "
                                             "ORDER BY RECID");
        // The rows pass the conditions on ZARID and JEDNOTKA only when they
        // hold whole numbers, which both ways of reading give alike.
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
        if (sqlite3 *handle = sqliteHandle(m_db)) {
            Statement q(handle, sql);
            sqlite3_stmt *st = q.get();
            while (q.step()) {
                BatchSource::Usage *to = usageOf(pairKey(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)));
                if (!to)
                    continue;
                const char *date = static_cast<const char *>(sqlite3_column_blob(st, 4));
                const int length = sqlite3_column_bytes(st, 4);
                source.addRecord(*to, date ? date : "", std::size_t(length), sqlite3_column_double(st, 3),
                                 sqlite3_column_int(st, 5) != 0);
            }
        } else {
            QSqlQuery q = runSelect(m_db, sql);
            while (q.next()) {
                BatchSource::Usage *to = usageOf(pairKey(q.value(0).toLongLong(), q.value(1).toLongLong()));
                if (!to)
                    continue;
                const QByteArray date = q.value(4).toByteArray();
                source.addRecord(*to, date.constData(), std::size_t(date.size()), q.value(3).toDouble(),
                                 q.value(5).toBool());
            }
            checkAfterFetch(q);
        }
        source.finishUsage();
    }

    // The flags, through one statement of the SQLite library when there is one.
    sqlite3 *handle = sqliteHandle(m_db);
    std::optional<Statement> flags;
    if (handle)
        flags.emplace(handle, QString::fromLatin1(flagUpdate));
    for (const qint64 id : workIds) {
        workId = id;
        const auto it = source.rows.find(id);
        compute(it == source.rows.end() ? WorkRow() : it->second, source, todayDay);
        if (flags) {
            sqlite3_stmt *st = flags->get();
            const char *value = done ? "N" : "Y";
            sqlite3_bind_text(st, 1, value, 1, SQLITE_STATIC);
            sqlite3_bind_int64(st, 2, id);
            sqlite3_bind_text(st, 3, value, 1, SQLITE_STATIC);
            flags->run();
        } else {
            writeFlag(id, !done);
        }
        if (afterEach)
            afterEach(*this);
    }
    flags.reset();
    transaction.commit();
}
