#include "data/runningstates.h"

#include "data/apperror.h"
#include "data/database.h"
#include "data/formats.h"
#include "data/rowindex.h"
#include "data/serverhandle.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace RunningStates {

namespace {

// The order in which the running states add up: invalid dates first, then
// by date, then by RECID.
bool inStateOrder(const Row &a, const Row &b)
{
    if (a.date.isValid() != b.date.isValid())
        return !a.date.isValid();
    if (a.date != b.date)
        return a.date < b.date;
    return a.recid < b.recid;
}

} // namespace

void lockDevice(const QSqlDatabase &db, qint64 zarId)
{
    if (!isServerConnection(db))
        return;
    // NO KEY UPDATE: the device itself may still be read and numbered; two
    // savers of its records wait for each other.
    const std::unique_ptr<DbConnection> connection = DbConnection::of(db);
    const std::unique_ptr<DbStatement> lock =
        connection->prepare(QStringLiteral("SELECT RECID FROM ZARIZENI WHERE RECID=? FOR NO KEY UPDATE"));
    lock->bindInteger(1, zarId);
    while (lock->step()) { }
}

std::optional<qint64> kmStart(const QVariant &storedStart)
{
    if (storedStart.isNull())
        return 0;
    bool number = false;
    const double value = storedStart.toDouble(&number);
    if (number && Formats::isSafeWholeRange(value))
        return Formats::wholeNumber(storedStart);
    return std::nullopt;
}

QList<QPair<qint64, QVariant>> corrections(std::vector<Row> &rows, std::optional<qint64> kmState, qint64 *km)
{
    std::sort(rows.begin(), rows.end(), inStateOrder);
    // A state no one can compute (an absurd stored amount: 1e20, inf, NaN)
    // is unknown from there on, and written as NULL rather than as a
    // corrupted number.
    std::optional<qint64> hours = 0;
    std::optional<qint64> days = 0;
    QList<QPair<qint64, QVariant>> result;
    for (const Row &row : rows) {
        std::optional<qint64> *total = row.unit == 1   ? &kmState
                                       : row.unit == 2 ? &hours
                                       : row.unit == 3 ? &days
                                                       : nullptr;
        if (!total)
            continue;
        // Halves to the even number (the default rounding mode).
        const double amount = std::nearbyint(row.amount);
        if (*total && Formats::isSafeWholeRange(amount) && Formats::isSafeWholeRange(double(**total) + amount))
            **total += static_cast<qint64>(amount);
        else
            total->reset();
        const QVariant state = *total ? QVariant(**total) : QVariant();
        const bool same = state.isNull() ? row.state.isNull()
                                         : !row.state.isNull() && Formats::wholeNumber(row.state, ~**total) == **total;
        if (!same)
            result.append({row.recid, state});
    }
    if (km)
        *km = kmState.value_or(0);
    return result;
}

StateAround stateAround(const QSqlDatabase &db, qint64 zarId, qint64 unit, const QDate &date, qint64 recid)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    std::optional<qint64> start = 0;
    if (unit == 1) {
        q.prepare(QStringLiteral("SELECT POCATEKK FROM ZARIZENI WHERE RECID=?"));
        q.addBindValue(zarId);
        if (!q.exec())
            throw AppError(q.lastError().text());
        start = q.next() ? kmStart(q.value(0)) : std::optional<qint64>(0);
        q.finish();
    }
    QString sql = QStringLiteral("SELECT RECID, DATUM, HODNOTA FROM PROVOZ WHERE ZARID=? AND JEDNOTKA=?");
    // The index names the device's rows, so SQLite reads just those.
    if (TDeviceRowIndex *index = TDeviceRowIndex::of(db, QStringLiteral("PROVOZ")))
        sql += QStringLiteral(" AND ") + TDeviceRowIndex::recidCondition(index->rowsOf(zarId));
    q.prepare(sql);
    q.addBindValue(zarId);
    q.addBindValue(unit);
    if (!q.exec())
        throw AppError(q.lastError().text());
    std::vector<Row> rows;
    while (q.next()) {
        Row row;
        row.recid = q.value(0).toLongLong();
        row.date = Formats::storedDate(q.value(1));
        row.unit = unit;
        row.amount = q.value(2).toDouble();
        if (row.recid != recid)
            rows.push_back(row);
    }
    if (q.lastError().isValid())
        throw AppError(q.lastError().text());
    std::sort(rows.begin(), rows.end(), inStateOrder);
    // Before the record in the order of the recalculation: invalid dates
    // first, then by date, then by RECID; a new record is the last of its day.
    auto before = [&](const Row &row) {
        if (!row.date.isValid())
            return true;
        if (!date.isValid())
            return false;
        if (row.date != date)
            return row.date < date;
        return recid <= 0 || row.recid < recid;
    };
    // The exact amounts, added with the room of a long double so that
    // thousands of decimal fractions do not drift.
    StateAround result;
    bool known = start.has_value();
    long double total = known ? static_cast<long double>(*start) : 0;
    bool passed = false;
    for (const Row &row : rows) {
        if (!passed && !before(row)) {
            passed = true;
            if (known)
                result.before = cleanedAmount(double(total));
        }
        known = known && std::isfinite(row.amount) && Formats::isSafeWholeRange(double(total + row.amount));
        if (known)
            total += row.amount;
        if (!passed || !known)
            continue;
        const double state = cleanedAmount(double(total));
        if (!result.later || state < *result.later) {
            result.later = state;
            result.laterDate = row.date;
        }
    }
    if (!passed && known)
        result.before = cleanedAmount(double(total));
    return result;
}

double cleanedAmount(double value)
{
    // Beyond a billion a double has no such decimals to clean.
    if (!std::isfinite(value) || std::fabs(value) >= 1e9)
        return value;
    return std::round(value * 1e6) / 1e6;
}

} // namespace RunningStates
