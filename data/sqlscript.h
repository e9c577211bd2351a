#pragma once

#include <QSqlDatabase>
#include <QStringList>

// Runs an SQL script the way the database creation script is written:
// statements are separated by empty lines, so a trigger body with its inner
// ";" stays one statement. Lines starting with "--" are comments.
class TSqlScript
{
public:
    explicit TSqlScript(QSqlDatabase db) : m_db(std::move(db)) { }

    void setLines(const QStringList &lines) { m_lines = lines; }
    const QStringList &lines() const { return m_lines; }

    // The statements of the script, comments removed, in order.
    static QStringList splitStatements(const QStringList &lines);

    // Executes every statement in order. The first failing statement stops the
    // script and throws AppError with the engine's message; an open
    // transaction of the script is rolled back so nothing is left half-made.
    void execute();

private:
    QSqlDatabase m_db;
    QStringList m_lines;
};
