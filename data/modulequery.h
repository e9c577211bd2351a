#pragma once

// What the data module's files share to run statements on its query.

#include "data/sqlerror.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace ModuleQuery {

// Runs `sql` forward only; an SQL error reaches the caller as AppError.
inline void run(QSqlQuery &query, const QString &sql)
{
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw databaseError(query.lastError());
}

} // namespace ModuleQuery
