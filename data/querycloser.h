#pragma once

#include <QSqlQuery>

// Closes a query when a routine leaves, also on an error, and forgets its
// statement and bound values: the data module's shared query is never left open.
class QueryCloser
{
public:
    explicit QueryCloser(QSqlQuery &query) : m_query(query) { }
    ~QueryCloser()
    {
        m_query.finish();
        m_query.clear();
    }
    QueryCloser(const QueryCloser &) = delete;
    QueryCloser &operator=(const QueryCloser &) = delete;

private:
    QSqlQuery &m_query;
};
