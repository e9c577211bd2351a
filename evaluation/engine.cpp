#include "evaluation/engine.h"
#include "evaluation/enginereaders.h"

#include "data/apperror.h"
#include "data/database.h"
#include "data/formats.h"
#include "evaluation/forecast.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

// How usage is summed: the operation records since the last performance are
// added in the order (DATUM descending, RECID descending) in extended
// precision, both when one work is evaluated (the records come from the
// database in that order) and in a batch (the records of a device and unit are
// sorted so once, and running sums answer every work). The two therefore agree
// to the last bit, whichever plan the database chooses.

using namespace EngineRules;

namespace {

// Runs the flag writes of a batch in one transaction of the connection, or
// inside the caller's when one is active. Leaving by an error keeps the flags
// written so far, as a loop of single evaluations would.
class FlagTransaction
{
public:
    explicit FlagTransaction(QSqlDatabase db) : m_db(std::move(db)), m_own(beginOwnTransaction(m_db)) { }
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

// Writes the flags of a batch: in the file statement by statement, as each
// work is evaluated; on a database server gathered and sent at once by
// flush(). An evaluation that stops on an error still writes the flags that
// it computed before it, as a loop of single evaluations would.
class FlagWriter
{
public:
    FlagWriter(DbConnection &connection, bool server)
        : m_statement(connection.prepare(QString::fromLatin1(server ? serverFlagsUpdate : flagUpdate))),
          m_gathered(server)
    { }

    void write(qint64 workId, bool active)
    {
        const QByteArrayView value = active ? "Y" : "N";
        if (m_gathered) {
            m_ids += (m_ids.isEmpty() ? "{" : ",") + QByteArray::number(workId);
            m_values += (m_values.isEmpty() ? "{" : ",") + QByteArray(value.data(), value.size());
            return;
        }
        m_statement->bindText(1, value);
        m_statement->bindInteger(2, workId);
        m_statement->bindText(3, value);
        m_statement->run();
    }

    void flush()
    {
        if (m_ids.isEmpty())
            return;
        m_statement->bindText(1, QByteArrayView(m_ids + '}'));
        m_statement->bindText(2, QByteArrayView(m_values + '}'));
        m_ids.clear();
        m_values.clear();
        m_statement->run();
    }

private:
    std::unique_ptr<DbStatement> m_statement;
    bool m_gathered;
    QByteArray m_ids;
    QByteArray m_values;
};

} // namespace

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
    const std::optional<Formats::DateParts> parts =
        Formats::storedDateParts(text, Formats::DateSeparators::AnySeparators);
    const QDate date = parts ? QDate(parts->year, parts->month, parts->day) : QDate();
    return date.isValid() ? date : Formats::dayZero();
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
    // A user who may only read gets the results without the stored flags.
    if (!mayWriteThrough(m_db))
        return;
    Finished closed(m_st->flag);
    const QString value = active ? QStringLiteral("Y") : QStringLiteral("N");
    m_st->flag.run({value, id, value});
}

void TVyhodnot::evaluate(qint64 id)
{
    workId = id;
    const qint64 todayDay = Formats::dayNumber(today());
    const std::unique_ptr<Source> source = singleSource();
    compute(source->workRow(id), *source, todayDay);
    writeFlag(id, !done);
}

void TVyhodnot::evaluateDevice(qint64 zarId, const WorkVisitor &afterEach)
{
    evaluateMany(deviceWorks(zarId), afterEach);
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
    const std::unique_ptr<DbConnection> connection = DbConnection::of(m_db);

    // The batch compares stored texts by their UTF-8 bytes; a database in
    // another encoding is evaluated work by work.
    if (!textsCompareAsUtf8()) {
        evaluateEach(workIds, afterEach);
        return;
    }

    const qint64 todayDay = Formats::dayNumber(today());
    FlagTransaction transaction(m_db);
    const std::unique_ptr<Source> source = readBatch(*connection, workIds);

    FlagWriter flags(*connection, isServerConnection(m_db));
    // A user who may only read gets the results without the stored flags.
    const bool writesFlags = mayWriteThrough(m_db);
    try {
        for (const qint64 id : workIds) {
            workId = id;
            compute(source->workRow(id), *source, todayDay);
            if (writesFlags)
                flags.write(id, !done);
            if (afterEach)
                afterEach(*this);
        }
    } catch (...) {
        try {
            flags.flush();
        } catch (...) { }
        throw;
    }
    flags.flush();
    transaction.commit();
}
