#pragma once

// The maintenance evaluation engine: for one prescribed work at a time it
// finds the last performance, measures what has been used up since then and
// says how urgent the work is. Non-visual; works on the program's connection.

#include "data/database.h"
#include <QDate>
#include <QList>
#include <QObject>
#include <QSqlDatabase>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class DbConnection;
class QSqlQuery;

class TVyhodnot : public QObject
{
    Q_OBJECT

public:
    // Result codes of an evaluation.
    enum : quint16 {
        NothingDue = 0,
        Approaching = 1,
        TermRunning = 2,
        Due = 3,
        FarOverdue = 4,
        NotEvaluable = 5,
    };

    TVyhodnot(QObject *owner, QSqlDatabase db);
    ~TVyhodnot() override;

    // Results of the last evaluation; each evaluation overwrites all of them.
    qint64 workId = 0; // RECID of the prescribed work
    bool noPerformance = false; // the device has no performance of the work's name
    bool done = false; // the work counts as fulfilled (AKTIVNI 'N')
    double remaining = 0; // limit less used; for deadline work days to the expiry
    double used = 0; // amount or whole days used since lastDate
    QDate lastDate; // last performance, else the start of operation; day 0 when none
    quint16 resultCode = 0; // one of the codes above
    QDate forecast; // with forecasting on: see setForecasting; else invalid
    // With forecasting on: the limit would be reached only beyond the
    // forecast's horizon (Forecast::horizonYears from today), so `forecast`
    // is left invalid although the device was used lately.
    bool forecastBeyondHorizon = false;
    // With limit days on (setLimitDays): for km and hour work at or over its
    // limit, the day of the operation record with which the usage since the
    // last performance reached the limit (not before lastDate, not after
    // today); else invalid.
    QDate limitReached;

    // Evaluates the prescribed work with this RECID and writes its AKTIVNI flag.
    // A RECID without a row evaluates as nulls and changes no row. Database errors
    // throw AppError; the flag is then not written.
    void evaluate(qint64 id);

    // Called after each work of a batch with the results in the engine's fields.
    using WorkVisitor = std::function<void(const TVyhodnot &)>;

    // Evaluates the works in the given order, each exactly as evaluate() would,
    // calling afterEach after each one. What many works share is read once, and
    // the flag writes run in one transaction (inside the caller's, if one is
    // active). On an error the flags written before it are kept, as they would
    // be by calling evaluate() in a loop, and the error is thrown.
    void evaluateMany(const QList<qint64> &workIds, const WorkVisitor &afterEach = {});

    // Every prescribed work of one device, in RECID order.
    void evaluateDevice(qint64 zarId, const WorkVisitor &afterEach = {});

    // How the rows of the devices are read: Automatic (the default) names a
    // device's rows by record number, from the connection's index of them,
    // for one work and for batches of a few devices, and reads the tables
    // whole for large batches; NamedRows and WholeTables always do the one
    // or the other. The results are the same either way.
    enum class RowAccess { Automatic, NamedRows, WholeTables };
    void setRowAccess(RowAccess access);

    // With forecasting on, the evaluation of a periodic or one-off work
    // counted in km or hours that is not fulfilled and has a limit above 0
    // also estimates the day its limit will be reached (`forecast`, see
    // evaluation/forecast.h): today when it is reached already, invalid when
    // the device had no usage in the unit lately or the day lies beyond the
    // horizon (then forecastBeyondHorizon). Nothing else of the results
    // changes. Off by default.
    void setForecasting(bool on) { m_forecasting = on; }
    bool forecasting() const { return m_forecasting; }

    // With forecasting and limit days on, work over its limit also gets the
    // day it reached it (`limitReached`): what a calendar needs to say since
    // when the work is overdue. Off by default (it reads the records since
    // the last performance one by one).
    void setLimitDays(bool on) { m_limitDays = on; }

    // "Today" of the evaluation; an invalid date (the default) follows the
    // local calendar date.
    void setToday(const QDate &today);
    QDate today() const;

    // A stored 'YYYY-MM-DD' text as a date: year from characters 1-4, month
    // from 6-7, day from 9-10, the rest ignored. Day 0 (30.12.1899) when a part
    // is not a decimal number or the parts form no valid date. Never throws.
    static QDate storedDateToDate(const QString &text);

    // Result code of a used amount against a limit: 0 up to 74 %, 1 above 74 %,
    // 3 above 99 %, 4 above 199 % (strict comparisons); 0 for a limit of 0 or
    // less; 5 when the percentage is not a finite number.
    static quint16 classify(double limit, double used);

private:
    struct WorkRow;
    class Source;
    class SingleSource;
    class BatchSource;
    struct Statements;

    void compute(const WorkRow &row, Source &source, qint64 todayDay);
    qint64 lastPerformed(const WorkRow &row, Source &source);
    double evalUsage(const WorkRow &row, Source &source);
    double evalDays(const WorkRow &row, Source &source, qint64 todayDay);
    double evalDeadline(const WorkRow &row, Source &source, qint64 todayDay, bool &met);
    QDate forecastOf(const WorkRow &row, Source &source, qint64 todayDay);
    QDate limitDayOf(const WorkRow &row, Source &source, qint64 todayDay);
    void writeFlag(qint64 id, bool active);
    void evaluateEach(const QList<qint64> &workIds, const WorkVisitor &afterEach);

    // The readers (evaluation/enginereaders.cpp): a source that asks the
    // database work by work, one that reads what a batch of works needs at
    // once, and a device's works in RECID order.
    std::unique_ptr<Source> singleSource();
    std::unique_ptr<Source> readBatch(DbConnection &connection, const QList<qint64> &workIds);
    void readServerWorkRows(const std::vector<qint64> &ids, BatchSource &source);
    void readServerMaxima(const std::unordered_set<qint64> &devices, BatchSource &source);
    bool textsCompareAsUtf8();
    QList<qint64> deviceWorks(qint64 zarId);

    static WorkRow readRow(const QSqlQuery &query, int firstColumn);

    QSqlDatabase m_db;
    QDate m_today;
    RowAccess m_rowAccess = RowAccess::Automatic;
    bool m_forecasting = false;
    bool m_limitDays = false;
    std::unique_ptr<Statements> m_st;
};
