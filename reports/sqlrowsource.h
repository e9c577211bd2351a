#pragma once

#include "reports/reportmodel.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace Report {

// The rows of a read-only SQL statement on a connection, read forward once
// while the report is laid out.
class SqlRowSource : public RowSource
{
public:
    explicit SqlRowSource(QSqlDatabase db = QSqlDatabase());

    void setDatabase(QSqlDatabase db) { m_db = std::move(db); }
    // The statement; fixed names and numbers only, never user text.
    void setSql(const QString &sql) { m_sql = sql; }
    const QString &sql() const { return m_sql; }

    // Runs the statement; throws AppError with the database's message.
    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool next() override;
    int fieldIndex(const QString &field) const override;
    QVariant value(int index) const override;

private:
    QSqlDatabase m_db;
    QString m_sql;
    QSqlQuery m_query;
    bool m_open = false;
};

} // namespace Report
