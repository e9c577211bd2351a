#pragma once

// Small fixtures shared by the suites: a fresh database in a temporary folder.

#include "data/schema.h"
#include "scratchdir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QUuid>

// Everything a database file holds for the program, as one text: its schema
// and every row of the six tables in RECID order. Two files with the same
// text hold the same data, whatever their pages look like. Empty when the
// file cannot be read.
inline QString databaseContent(const QString &path)
{
    const QString name = QStringLiteral("content-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString text;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            QStringList parts;
            bool ok = q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
            while (ok && q.next())
                parts << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString() + QLatin1Char(' ')
                             + q.value(2).toString();
            for (const char *table : {"ZARIZENI", "UKONY", "PROVED", "PROVOZ", "NAZVYUK", "DOKLADY"}) {
                ok = ok && q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY RECID").arg(QLatin1String(table)));
                while (ok && q.next()) {
                    QStringList values{QLatin1String(table)};
                    for (int i = 0; i < q.record().count(); ++i)
                        values << (q.value(i).isNull() ? QStringLiteral("NULL")
                                                       : QString::fromLatin1(q.value(i).toByteArray().toHex()));
                    parts << values.join(QLatin1Char('|'));
                }
            }
            if (ok && !q.lastError().isValid())
                text = parts.join(QLatin1Char('\n'));
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return text;
}

// Another program with a write transaction open on a database: the sqlite3
// shell, with a page cache so small that its changes spill into the file
// (which takes the exclusive lock and leaves a hot journal beside it).
class ShellTransaction
{
public:
    ~ShellTransaction()
    {
        if (m_shell.state() != QProcess::NotRunning) {
            m_shell.closeWriteChannel();
            if (!m_shell.waitForFinished(5000))
                m_shell.kill();
            m_shell.waitForFinished();
        }
    }
    // `mode` "EXCLUSIVE" keeps other connections from reading as well.
    bool begin(const QString &database, const QString &update, const QString &mode = QString())
    {
        m_shell.start("sqlite3", {"-batch", database});
        if (!m_shell.waitForStarted())
            return false;
        m_shell.write(("PRAGMA cache_size=2;\nBEGIN " + mode + ";\n" + update + ";\n.print ready\n").toUtf8());
        return waitFor("ready");
    }
    // True when the commit went through without an error.
    bool commit()
    {
        m_shell.write("COMMIT;\n.print committed\n");
        return waitFor("committed") && m_errors.isEmpty();
    }
    QString errors() const { return QString::fromUtf8(m_errors); }

private:
    bool waitFor(const QByteArray &line)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_output.contains(line + "\n") && timer.elapsed() < 20000) {
            m_shell.waitForReadyRead(100);
            m_output += m_shell.readAllStandardOutput();
            m_errors += m_shell.readAllStandardError();
        }
        m_errors += m_shell.readAllStandardError();
        return m_output.contains(line + "\n");
    }
    QProcess m_shell;
    QByteArray m_output;
    QByteArray m_errors;
};

inline bool hasShell()
{
    return !QStandardPaths::findExecutable("sqlite3").isEmpty();
}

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
    ScratchDir m_dir;
    QString m_name;
    QSqlDatabase m_db;
};
