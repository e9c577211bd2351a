#pragma once

// Small fixtures shared by the suites: a fresh database in a temporary folder.

#include "data/schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

// A new SQLite database with the program's schema, on its own connection,
// removed with the object.
class TestDb
{
public:
    explicit TestDb(bool withSchema = true)
        : m_name(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(m_dir.filePath(QStringLiteral("servisy.db3")));
        if (!m_db.open())
            qFatal("cannot open test database");
        if (withSchema)
            Schema::create(m_db);
    }
    ~TestDb()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return m_db; }
    QString path() const { return m_db.databaseName(); }
    QString folder() const { return m_dir.path(); }

    // Runs one statement with bound values; fails the test on error.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(m_db);
        if (!q.prepare(sql))
            qFatal("prepare failed: %s", qPrintable(q.lastError().text()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            qFatal("exec failed: %s", qPrintable(q.lastError().text()));
        return q;
    }
    qint64 insert(const QString &sql, const QVariantList &values = {}) const
    {
        return exec(sql, values).lastInsertId().toLongLong();
    }
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q = exec(sql, values);
        return q.next() ? q.value(0) : QVariant();
    }

private:
    QTemporaryDir m_dir;
    QString m_name;
    QSqlDatabase m_db;
};
