// The data module's small routines: look-ups on the query `q`, repositioning
// a table, the unit lists, long-text writes, the future-date question, and
// the backup, backup check and restore of the database file.

#include "data/apperror.h"
#include "data/coreui.h"
#include "data/filecopy.h"
#include "data/svcdm.h"
#include "data/querycloser.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QUuid>

#include <exception>

namespace {


void run(QSqlQuery &query, const QString &sql)
{
    // Qt requires forward-only to be set before exec; every caller only steps through the rows
    // once with next().
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw AppError(query.lastError().text());
}

// Table and column names come from the program's own code; refusing
// anything else keeps a mistake from turning into spliced SQL.
const QString &checkedName(const QString &name)
{
    // The pattern is compiled once. A name must start with a letter or underscore and contain only
    // letters, digits and underscores, so "ZARIZENI" passes and "PROVOZ; DROP" throws.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plain.match(name).hasMatch())
        throw AppError(QStringLiteral("Neplatný název v dotazu: ") + name);
    return name;
}

} // namespace

// ---------------------------------------------------------------- look-ups

void Tdm::deviceNames(QStringList &list)
{
    list.clear();
    // The closer covers the whole read, so `q` is released when the function returns or when run
    // throws.
    QueryCloser closer(q);
    run(q, QStringLiteral("SELECT DISTINCT NAZEV FROM ZARIZENI ORDER BY NAZEV"));
    // A NULL name becomes "" through QVariant::toString, so the list may start with an empty
    // entry.
    while (q.next())
        list << q.value(0).toString();
}

void Tdm::deviceDesignations(QStringList &list)
{
    list.clear();
    QueryCloser closer(q);
    run(q, QStringLiteral("SELECT DISTINCT OZNACENI FROM ZARIZENI ORDER BY OZNACENI"));
    while (q.next())
        list << q.value(0).toString();
}

// Only the two names are spliced into the SQL, and both pass checkedName. The value goes in as a
// number. Any returned row, even one of several duplicates, gives true.
bool Tdm::recordExists(const QString &table, const QString &column, qint64 value)
{
    QueryCloser closer(q);
    run(q, QStringLiteral("SELECT RECID FROM ") + checkedName(table) + QStringLiteral(" WHERE ") + checkedName(column)
               + QLatin1Char('=') + QString::number(value));
    return q.next();
}

qint64 Tdm::maxRecid(const QString &table)
{
    QueryCloser closer(q);
    // MAX over an empty table still returns one row, holding NULL, which is why the null test
    // below is needed to return -1.
    run(q, QStringLiteral("SELECT MAX(RECID) FROM ") + checkedName(table));
    if (q.next() && !q.value(0).isNull())
        return q.value(0).toLongLong();
    return -1;
}

qint64 Tdm::lastUnit(qint64 deviceId)
{
    const QString device = QString::number(deviceId);
    QueryCloser closer(q);
    // The subquery finds the device's latest DATUM. When several records share that date, the unit
    // of the first row returned wins. With no records, MAX is NULL, no row matches, and the result
    // is -1.
    run(q, QStringLiteral("SELECT JEDNOTKA FROM PROVOZ WHERE ZARID=") + device
               + QStringLiteral(" AND DATUM=(SELECT MAX(DATUM) FROM PROVOZ WHERE ZARID=") + device + QLatin1Char(')'));
    if (q.next() && !q.value(0).isNull())
        return q.value(0).toLongLong();
    return -1;
}

void Tdm::fillUnits(QStringList &items, QStringList &values) const
{
    items.clear();
    values.clear();
    // Stored values are 1-based positions in unitNames: names km, hod, dnů give values "1", "2",
    // "3".
    for (int i = 0; i < unitNames.size(); ++i) {
        items << unitNames[i].name;
        values << QString::number(i + 1);
    }
}

// ---------------------------------------------------------------- tables and grids

bool Tdm::locateRecord(TTable &table, qint64 recid, qint64 fallback)
{
    // Any recid below 1 uses the fallback; for example recid 0 with fallback 17 looks for 17.
    const qint64 target = recid < 1 ? fallback : recid;
    if (table.locate(target))
        return true;
    // A row just added may not have passed the filter yet.
    table.refilter();
    if (table.locate(target))
        return true;
    table.first();
    return false;
}

Grid::Options Tdm::gridOptions()
{
    return Grid::Titles | Grid::Indicator | Grid::ColumnResize | Grid::ColumnLines | Grid::RowSelect;
}

bool Tdm::confirmDate(const QDate &date)
{
    // An invalid date and today's date are both accepted without asking.
    if (!date.isValid() || date <= QDate::currentDate())
        return true;
    // Only the answer value 6 confirms the future date; any other answer refuses it.
    return CoreUi::ask(QStringLiteral("Upozornění"), QStringLiteral("Zadané datum je budoucí!\r\nJe to v pořádku?"), 0, 0)
           == 6;
}

bool Tdm::saveMemo(const TTable &table, const QString &fieldName, qint64 recid, const QString &text)
{
    // The column must exist and be a data field before its name is spliced into the UPDATE.
    if (!table.hasField(fieldName) || !table.field(fieldName).isDataField())
        throw AppError(QStringLiteral("Tabulka ") + table.tableName() + QStringLiteral(" nemá sloupec ") + fieldName);
    QueryCloser closer(q);
    // The text is bound as a parameter rather than spliced. A null QString is turned into an empty
    // one, so the column receives '' instead of NULL.
    q.clear();
    const QString sql = QStringLiteral("UPDATE ") + checkedName(table.tableName()) + QStringLiteral(" SET ")
                        + checkedName(fieldName) + QStringLiteral("= :content\nWHERE RECID=") + QString::number(recid);
    if (!q.prepare(sql))
        throw AppError(q.lastError().text());
    q.bindValue(QStringLiteral(":content"), text.isNull() ? QString(QLatin1String("")) : text);
    if (!q.exec())
        throw AppError(q.lastError().text());
    return true;
}

// ---------------------------------------------------------------- backup and restore

bool Tdm::backupTo(const QString &target)
{
    // The first error is kept so that reconnecting and reopening the tables is tried in every
    // case. Only then is the error rethrown.
    std::exception_ptr failure;
    try {
        {
            QueryCloser closer(q);
            // The nested scope releases `q` after VACUUM compacts the file and before the
            // connection is closed.
            run(q, QStringLiteral("VACUUM"));
        }
        const QString source = db.databaseName();
        // The file is copied while no connection holds it open.
        disconnectDatabase();
        // The copy goes to a temporary file beside the target and replaces
        // the target only when it is complete.
        QString reason;
        if (!FileCopy::copyReplacing(source, target, &reason))
            throw AppError(QStringLiteral("Záloha se nezdařila!"));
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        connectDatabase();
        openTables();
    } catch (...) {
        // A reconnection error is reported only when the copy itself succeeded.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

bool Tdm::isValidBackup(const QString &path)
{
    // Anything that is not a regular file is refused without opening a connection.
    if (!QFileInfo(path).isFile())
        return false;
    // A fresh name per check keeps this connection apart from the data module's own connection and
    // from other checks.
    const QString name = QStringLiteral("check-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool valid = false;
    {
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        check.setDatabaseName(path);
        // Read-only: looking at a file must neither create nor change it.
        check.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (check.open()) {
            QSqlQuery names(check);
            names.setForwardOnly(true);
            // SQLite's internal sqlite_ objects are skipped. ESCAPE makes the underscore literal
            // instead of a wildcard.
            if (names.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','view') "
                                          "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))) {
                QStringList found;
                while (names.next())
                    found << names.value(0).toString();
                // The file must hold exactly 12 tables and views, one of them NAZVYUK in any
                // letter case.
                valid = !names.lastError().isValid() && found.size() == 12
                        && found.contains(QStringLiteral("NAZVYUK"), Qt::CaseInsensitive);
            }
            names.finish();
            if (valid) {
                // The names alone do not show a damaged file.
                QSqlQuery integrity(check);
                integrity.setForwardOnly(true);
                // quick_check returns a single "ok" row for an intact file and problem rows
                // otherwise, so exactly one row reading "ok" is required.
                valid = integrity.exec(QStringLiteral("PRAGMA quick_check")) && integrity.next()
                        && integrity.value(0).toString() == QLatin1String("ok") && !integrity.next()
                        && !integrity.lastError().isValid();
            }
            check.close();
        }
    }
    // Removal comes after the inner scope has destroyed every handle on the connection, as Qt
    // requires.
    QSqlDatabase::removeDatabase(name);
    return valid;
}

bool Tdm::restoreFrom(const QString &source)
{
    const bool wasConnected = isConnected();
    if (wasConnected)
        disconnectDatabase();
    // The current file is replaced only by a complete copy; until the rename
    // it stays as it was.
    QString reason;
    // An empty dbPath counts as a failed copy.
    if (dbPath.isEmpty() || !FileCopy::copyReplacing(source, dbPath, &reason)) {
        if (wasConnected) {
            // Reconnecting is only attempted when the database was connected before the restore.
            // Its errors are swallowed so the caller sees the restore's failure.
            try {
                connectDatabase();
                openTables();
            } catch (const std::exception &) {
                // The restore's own failure is the one to report.
                if (isConnected())
                    disconnectDatabase();
            }
        }
        throw AppError(QStringLiteral("Obnova se nezdařila!"));
    }
    // On success, the database is connected and the tables reopened even if it was not connected
    // before the restore.
    connectDatabase();
    openTables();
    return isConnected();
}
