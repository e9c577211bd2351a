/*
 * Runs the stored statement as a forward-only query and serves the current record through
 * RowSource. open always closes first, so each open runs the statement again from its first row,
 * which the base moveTo relies on. Errors from running or reading the statement become AppError
 * with the database's text.
 */
#include "reports/sqlrowsource.h"

#include "data/apperror.h"

#include <QSqlError>
#include <QSqlRecord>

namespace Report {

SqlRowSource::SqlRowSource(QSqlDatabase db) : m_db(std::move(db)) { }

void SqlRowSource::open()
{
    close();
    m_query = QSqlQuery(m_db);
    m_query.setForwardOnly(true);
    if (!m_query.exec(m_sql)) {
        const QString message = m_query.lastError().text();
        m_query = QSqlQuery();
        throw AppError(message);
    }
    m_open = true;
}

void SqlRowSource::close()
{
    if (m_open)
        m_query.finish();
    m_query = QSqlQuery();
    m_open = false;
}

bool SqlRowSource::next()
{
    if (!m_open)
        return false;
    if (m_query.next())
        return true;
    // next returns false with no error only at the end of the rows.
    if (m_query.lastError().isValid())
        throw AppError(m_query.lastError().text());
    return false;
}

int SqlRowSource::fieldIndex(const QString &field) const
{
    return m_open ? m_query.record().indexOf(field) : -1;
}

QVariant SqlRowSource::value(int index) const
{
    return m_open && index >= 0 ? m_query.value(index) : QVariant();
}

} // namespace Report
