// The data module's small routines: look-ups on the query `q`, repositioning
// a table, the unit lists, long-text writes and the future-date question.

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/formats.h"
#include "data/modulequery.h"
#include "data/querycloser.h"
#include "data/rowindex.h"
#include "data/serverhandle.h"
#include "data/sqlerror.h"
#include "data/userhooks.h"

#include <QRegularExpression>
#include <QSqlError>

using ModuleQuery::run;

namespace {

// Table and column names come from the program's own code; refusing
// anything else keeps a mistake from turning into spliced SQL.
const QString &checkedName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plain.match(name).hasMatch())
        throw AppError(QStringLiteral("Neplatný název v dotazu: ") + name);
    return name;
}

// The distinct values of a device column, sorted as the file sorts them.
QString distinctSorted(const QSqlDatabase &db, const QString &column)
{
    if (!isServerConnection(db))
        return QStringLiteral("SELECT DISTINCT %1 FROM ZARIZENI ORDER BY %1").arg(column);
    // A server sorts DISTINCT rows only by what it selects.
    return QStringLiteral("SELECT %1 FROM (SELECT DISTINCT %1 FROM ZARIZENI) AS d ORDER BY %2")
        .arg(column, fileOrder(db, column));
}

} // namespace

// ---------------------------------------------------------------- look-ups

void Tdm::deviceNames(QStringList &list)
{
    list.clear();
    QueryCloser closer(q);
    run(q, distinctSorted(db, QStringLiteral("NAZEV")));
    while (q.next())
        list << q.value(0).toString();
}

void Tdm::deviceDesignations(QStringList &list)
{
    list.clear();
    QueryCloser closer(q);
    run(q, distinctSorted(db, QStringLiteral("OZNACENI")));
    while (q.next())
        list << q.value(0).toString();
}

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
    run(q, QStringLiteral("SELECT MAX(RECID) FROM ") + checkedName(table));
    if (q.next() && !q.value(0).isNull())
        return q.value(0).toLongLong();
    return -1;
}

qint64 Tdm::lastUnit(qint64 deviceId)
{
    // Named by record number, the device's rows are read alone; otherwise
    // the newest date would walk the date index through every device's records.
    QString device = QString::number(deviceId);
    const QString rows = TDeviceRowIndex::rowsCondition(db, QStringLiteral("PROVOZ"), deviceId);
    if (!rows.isEmpty())
        device += QStringLiteral(" AND ") + rows;
    QueryCloser closer(q);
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
    for (int i = 0; i < unitNames.size(); ++i) {
        items << unitNames[i].name;
        values << QString::number(i + 1);
    }
}

// ---------------------------------------------------------------- tables and grids

bool Tdm::locateRecord(TTable &table, qint64 recid, qint64 fallback)
{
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
    if (!date.isValid() || date <= Formats::today())
        return true;
    return CoreUi::ask(QStringLiteral("Upozornění"), QStringLiteral("Zadané datum je budoucí!\r\nJe to v pořádku?"), 0,
                       0)
           == 6;
}

bool Tdm::saveMemo(const TTable &table, const QString &fieldName, qint64 recid, const QString &text)
{
    if (!table.hasField(fieldName) || !table.field(fieldName).isDataField())
        throw AppError(QStringLiteral("Tabulka ") + table.tableName() + QStringLiteral(" nemá sloupec ") + fieldName);
    QueryCloser closer(q);
    q.clear();
    const QString sql = QStringLiteral("UPDATE ") + checkedName(table.tableName()) + QStringLiteral(" SET ")
                        + checkedName(fieldName) + QStringLiteral("= :content\nWHERE RECID=") + QString::number(recid);
    if (!q.prepare(sql))
        throw databaseError(q.lastError());
    q.bindValue(QStringLiteral(":content"), text.isNull() ? QString(QLatin1String("")) : text);
    if (!q.exec())
        throw databaseError(q.lastError());
    return true;
}
