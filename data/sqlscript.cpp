/*
 * Splits a script into statements at blank lines and runs them one by one through QSqlQuery on the
 * stored connection. The first failure rolls back any open transaction and throws the engine's
 * message.
 */
#include "data/sqlscript.h"

#include "data/apperror.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

bool isComment(const QString &line)
{
    return line.trimmed().startsWith(QLatin1String("--"));
}

bool isBlank(const QString &line)
{
    return line.trimmed().isEmpty();
}

} // namespace

QStringList TSqlScript::splitStatements(const QStringList &lines)
{
    QStringList statements;
    QStringList current;
    // Several blank lines in a row produce no empty statement, because only a non-empty collection
    // is flushed.
    auto flush = [&] {
        if (!current.isEmpty())
            statements << current.join(QLatin1Char('\n'));
        current.clear();
    };
    for (const QString &line : lines) {
        if (isBlank(line)) {
            flush();
            continue;
        }
        // A comment line is dropped without ending the statement. Only lines that begin with "--"
        // after trimming count as comments.
        if (isComment(line))
            continue;
        current << line;
    }
    flush();
    return statements;
}

void TSqlScript::execute()
{
    const QStringList statements = splitStatements(m_lines);
    for (const QString &statement : statements) {
        QSqlQuery query(m_db);
        if (!query.exec(statement)) {
            const QString message = query.lastError().text();
            query.finish();
            // The script's own transaction must not survive its failure.
            QSqlQuery rollback(m_db);
            // ROLLBACK's own result is ignored, so a script that had no open transaction still
            // throws the original message.
            rollback.exec(QStringLiteral("ROLLBACK"));
            throw AppError(message);
        }
    }
}
