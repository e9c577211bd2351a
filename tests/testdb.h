#pragma once

// Small fixtures shared by the suites: a fresh database in a temporary folder.

#include "data/datamodule.h"
#include "data/datastore.h"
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

#include <memory>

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

// The store a suite's run works on: the database file (the default) or,
// with TORVELKA_TEST_STORE=server, the PostgreSQL server that
// TORVELKA_TEST_SERVER names by the libpq string of its maintenance database
// (tools/pgserver.sh starts one). The whole run is on one store.
namespace TestStore {

inline bool onServer()
{
    return qEnvironmentVariable("TORVELKA_TEST_STORE") == QLatin1String("server");
}

inline QString serverConnInfo()
{
    return qEnvironmentVariable("TORVELKA_TEST_SERVER");
}

// Opens `db` (a QPSQL connection) on the database of a libpq string.
inline bool openOnServer(QSqlDatabase &db, const QString &connInfo)
{
    db.setConnectOptions(ServerAddress::keywordForm(connInfo));
    return db.open();
}

// A connection string naming another database on the same server.
inline QString withDatabase(const QString &connInfo, const QString &database)
{
    ServerAddress::Fields fields = ServerAddress::fieldsOf(connInfo);
    fields.database = database;
    return ServerAddress::withFields(fields, connInfo);
}

// Runs one statement on the maintenance database of the test server; the
// server's message when it fails.
inline QString onMaintenanceDatabase(const QString &sql)
{
    const QString name = QStringLiteral("maintenance-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (!openOnServer(db, serverConnInfo()))
            error = db.lastError().text();
        else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                error = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

// A new, empty database on the test server, dropped with the object (also
// while some connection still uses it).
class ServerDatabase
{
public:
    ServerDatabase()
        : m_name(QStringLiteral("torvelka_test_") + QUuid::createUuid().toString(QUuid::Id128).left(16).toLower())
    {
        const QString error =
            onMaintenanceDatabase(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(m_name));
        if (!error.isEmpty())
            qFatal("cannot create the test database on the server: %s", qPrintable(error));
    }
    ~ServerDatabase()
    {
        const QString error = onMaintenanceDatabase(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_name));
        if (!error.isEmpty())
            qWarning("cannot drop the test database %s: %s", qPrintable(m_name), qPrintable(error));
    }
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    QString name() const { return m_name; }
    // The libpq string of this database.
    QString connInfo() const { return withDatabase(serverConnInfo(), m_name); }

private:
    QString m_name;
};

} // namespace TestStore

// A new database with the program's schema, on its own connection, removed
// with the object: a SQLite file in a scratch folder, or on a server run a
// database of its own on the test server.
class TestDb
{
public:
    explicit TestDb(bool withSchema = true)
        : m_name(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        if (TestStore::onServer()) {
            m_server = std::make_unique<TestStore::ServerDatabase>();
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
            if (!TestStore::openOnServer(m_db, m_server->connInfo()))
                qFatal("cannot open the test database: %s", qPrintable(m_db.lastError().text()));
        } else {
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            m_db.setDatabaseName(m_dir.filePath(QStringLiteral("servisy.db3")));
            if (!m_db.open())
                qFatal("cannot open test database");
        }
        if (withSchema)
            Schema::create(m_db);
    }
    ~TestDb()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        m_server.reset();
    }
    QSqlDatabase db() const { return m_db; }
    // The database file (the file edition only).
    QString path() const { return m_db.databaseName(); }
    bool onServer() const { return m_server != nullptr; }
    // The libpq string of the test database (the server only).
    QString connInfo() const { return m_server ? m_server->connInfo() : QString(); }

    // Runs one statement with bound values; fails the test on error.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(m_db);
        // The server prepares no CREATE, DROP or ALTER: a statement without
        // values goes to it as it is.
        if (onServer() && values.isEmpty()) {
            if (!q.exec(sql))
                qFatal("exec failed: %s", qPrintable(q.lastError().text()));
            return q;
        }
        if (!q.prepare(sql))
            qFatal("prepare failed: %s", qPrintable(q.lastError().text()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            qFatal("exec failed: %s", qPrintable(q.lastError().text()));
        return q;
    }
    // Runs an INSERT and gives the new row's RECID. The server's driver
    // gives an OID as the last inserted id, so the server is asked for it.
    qint64 insert(const QString &sql, const QVariantList &values = {}) const
    {
        if (onServer() && !sql.contains(QLatin1String("RETURNING"), Qt::CaseInsensitive)) {
            QSqlQuery q = exec(sql + QStringLiteral(" RETURNING RECID"), values);
            return q.next() ? q.value(0).toLongLong() : 0;
        }
        return exec(sql, values).lastInsertId().toLongLong();
    }
    // The first value of the first row. A date comes back as the database
    // file holds it, YYYY-MM-DD text, on both stores.
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q = exec(sql, values);
        if (!q.next())
            return QVariant();
        const QVariant value = q.value(0);
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().toString(Qt::ISODate);
        return value;
    }

private:
    ScratchDir m_dir;
    QString m_name;
    std::unique_ptr<TestStore::ServerDatabase> m_server;
    QSqlDatabase m_db;
};

// The store of a suite's data module: on the file nothing to prepare (the
// data module makes its file in XDG_DATA_HOME's folder); on a server run a
// new, empty database, which DataModuleCreate fills with the schema as it
// would any empty database, dropped with the object. Keep it until the data
// modules on it are gone.
class TestDataStore
{
public:
    TestDataStore()
    {
        if (TestStore::onServer())
            m_server = std::make_unique<TestStore::ServerDatabase>();
    }
    bool onServer() const { return m_server != nullptr; }
    // The libpq string of the database (the server only).
    QString connInfo() const { return m_server ? m_server->connInfo() : QString(); }

    // Starts `data` on this store: chooses the store, then DataModuleCreate.
    // May be called again for a later data module on the same data.
    void create(Tdm &data) const
    {
        if (m_server)
            data.chooseStore(DataStore::server(m_server->connInfo()));
        data.DataModuleCreate();
    }

private:
    std::unique_ptr<TestStore::ServerDatabase> m_server;
};

// Ends a test of what only the database file has (the file itself, its
// folder, the sqlite3 shell, SQLite's own library) on a server run.
#define FILE_EDITION_ONLY()                                                                                            \
    do {                                                                                                               \
        if (TestStore::onServer())                                                                                     \
            QSKIP("file edition only");                                                                                \
    } while (false)
