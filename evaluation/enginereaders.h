#pragma once

// What the evaluation engine (evaluation/engine.cpp) and its readers
// (evaluation/enginereaders.cpp) share: the rules' codes, the statements the
// engine runs work by work, and what an evaluation asks of the database.
// Only those two files include it.

#include "data/apperror.h"
#include "data/serverhandle.h"
#include "evaluation/engine.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace EngineRules {

constexpr qint64 kindPeriodic = 1;
constexpr qint64 kindOneOff = 2;
constexpr qint64 kindDeadline = 3;
constexpr qint64 unitKm = 1;
constexpr qint64 unitHours = 2;
constexpr qint64 unitDays = 3;

[[noreturn]] inline void fail(const QSqlError &error)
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

// Writes a work's flag. A flag that already holds the value is left as it is:
// the row stays the same, and a commit with nothing to write costs no disk
// flush. A database server compares with a value through IS DISTINCT FROM.
constexpr const char *flagUpdate = "UPDATE UKONY SET AKTIVNI=? WHERE RECID=? AND AKTIVNI IS NOT ?";
constexpr const char *serverFlagUpdate = "UPDATE UKONY SET AKTIVNI=? WHERE RECID=? AND AKTIVNI IS DISTINCT FROM ?";

inline QString flagUpdateOf(bool server)
{
    return QString::fromLatin1(server ? serverFlagUpdate : flagUpdate);
}

// A batch's flags on a database server, in one statement: a round trip per
// work cost more than the whole evaluation. The works' numbers and their
// flags come as two arrays of the same length.
constexpr const char *serverFlagsUpdate =
    "UPDATE UKONY SET AKTIVNI=v.aktivni FROM unnest(?::bigint[], ?::varchar[]) AS v(recid, aktivni) "
    "WHERE UKONY.RECID=v.recid AND UKONY.AKTIVNI IS DISTINCT FROM v.aktivni";

} // namespace EngineRules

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

// The statements of the file and of a database server differ where SQLite
// keeps any value in a column: on the server HODNOTA is a double precision
// number and DATUM a date, so neither needs converting nor checking for its
// kind (and CAST AS REAL would round to single precision there).
struct TVyhodnot::Statements
{
    explicit Statements(const QSqlDatabase &db) : Statements(db, isServerConnection(db)) { }
    Statements(const QSqlDatabase &db, bool server)
        : row(db, QStringLiteral("SELECT ZARID,PRIZNAK,UKONN,JEDNOTKA,HODNOTA,NASLED,NASLED2,POCATEKP "
                                 "FROM WUKONDET WHERE RECID=?")),
          last(db, QStringLiteral("SELECT MAX(PROVEDENO) FROM CPROVED WHERE ZARID=? AND UKONN=?")),
          usage(db, QStringLiteral("SELECT %1 FROM PROVOZ "
                                   "WHERE ZARID=? AND JEDNOTKA=? AND DATUM>=? AND HODNOTA IS NOT NULL "
                                   "ORDER BY DATUM DESC, RECID DESC")
                        .arg(amount(server))),
          firstRecord(db, server ? QStringLiteral("SELECT MIN(DATUM) FROM PROVOZ WHERE ZARID=? AND JEDNOTKA=? "
                                                  "AND HODNOTA IS NOT NULL")
                                 : QStringLiteral("SELECT MIN(DATUM) FROM PROVOZ WHERE ZARID=? AND JEDNOTKA=? "
                                                  "AND HODNOTA IS NOT NULL AND typeof(DATUM)='text'")),
          usageBetween(db, QStringLiteral("SELECT %1 FROM PROVOZ "
                                          "WHERE ZARID=? AND JEDNOTKA=? AND DATUM>=? AND DATUM<=? "
                                          "AND HODNOTA IS NOT NULL ORDER BY DATUM DESC, RECID DESC")
                               .arg(amount(server))),
          recordsSince(db, QStringLiteral("SELECT DATUM, %1 FROM PROVOZ "
                                          "WHERE ZARID=? AND JEDNOTKA=? AND DATUM>=? AND HODNOTA IS NOT NULL "
                                          "ORDER BY DATUM, RECID")
                               .arg(amount(server))),
          flag(db, EngineRules::flagUpdateOf(server)),
          deviceWorks(db, QStringLiteral("SELECT RECID FROM UKONY WHERE ZARID=? ORDER BY RECID"))
    { }

    // An operation record's amount as a real number.
    static QString amount(bool server)
    {
        return server ? QStringLiteral("HODNOTA") : QStringLiteral("CAST(HODNOTA AS REAL)");
    }

    EngineRules::PreparedQuery row;
    EngineRules::PreparedQuery last;
    EngineRules::PreparedQuery usage;
    EngineRules::PreparedQuery firstRecord;
    EngineRules::PreparedQuery usageBetween;
    EngineRules::PreparedQuery recordsSince;
    EngineRules::PreparedQuery flag;
    EngineRules::PreparedQuery deviceWorks;
};

// What an evaluation asks of the database.
class TVyhodnot::Source
{
public:
    virtual ~Source() = default;
    // The prescribed work with this RECID; a RECID without a row reads as nulls.
    virtual WorkRow workRow(qint64 id) = 0;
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
