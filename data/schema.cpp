/*
 * Builds, checks and compares the database schema for SQLite files and for a PostgreSQL server.
 * The creation scripts come from the program's resources. ownObjects runs the SQLite script once
 * into a private in-memory database to learn the expected objects. objectsOf reads sqlite_master
 * into a map from upper-cased name to a normalised statement, and differingObjects compares that
 * map with the expected one. countObjects only checks names against objectNames, and the
 * live-change functions probe and extend the server's notification triggers.
 */
#include "data/schema.h"

#include "data/apperror.h"
#include "data/querycloser.h"
#include "data/serverhandle.h"
#include "data/sqlscript.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace Schema {

namespace {

// An object's type and statement in the form in which two are compared.
using Objects = QMap<QString, QString>;

// Removes every double quote, reduces the layout to single spaces and upper-cases everything,
// string literals included; for example, table and CREATE TABLE "X" ( A VARCHAR (64) ) give table
// CREATE TABLE X(A VARCHAR(64)).
QString comparable(const QString &type, const QString &sql)
{
    QString text = sql;
    text.remove(QLatin1Char('"'));
    text = text.simplified().toUpper();
    // Blanks beside brackets and commas do not change a statement:
    // "VARCHAR (64)" is "VARCHAR(64)", "( RECID" is "(RECID".
    static const QRegularExpression blanksAroundPunctuation(QStringLiteral(" ?([(),]) ?"));
    // One optional blank on each side is enough, because simplified() has already reduced every
    // run of whitespace to a single space.
    text.replace(blanksAroundPunctuation, QStringLiteral("\\1"));
    return type + QLatin1Char(' ') + text;
}

// The closer closes the query on every exit, the throws below included; a later row with the same
// upper-cased name overwrites an earlier one in the map.
Objects objectsOf(QSqlQuery &q)
{
    QueryCloser closer(q);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master")))
        throw AppError(q.lastError().text());
    Objects objects;
    while (q.next()) {
        const QString type = q.value(0).toString();
        const QString name = q.value(1).toString().toUpper();
        // SQLite's own bookkeeping (statistics, keys of unique columns).
        if (name.startsWith(QLatin1String("SQLITE_"))
            && (type == QLatin1String("table") || type == QLatin1String("index")))
            continue;
        objects.insert(name, comparable(type, q.value(2).toString()));
    }
    if (q.lastError().isValid())
        throw AppError(q.lastError().text());
    return objects;
}

// The objects as the creation script makes them, in a database in memory.
const Objects &ownObjects()
{
    // Built on the first call only; the unique connection name keeps it apart from other
    // connections, and if the lambda throws, the next call builds it again.
    static const Objects own = [] {
        const QString name = QStringLiteral("schema-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        Objects objects;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral(":memory:"));
            if (!db.open())
                throw AppError(db.lastError().text());
            // create takes its SQLite branch here, so the expected objects are exactly what the
            // resource script makes in a new file.
            create(db);
            QSqlQuery q(db);
            objects = objectsOf(q);
            db.close();
        }
        // By now the inner scope has destroyed every handle of the connection, which
        // removeDatabase needs.
        QSqlDatabase::removeDatabase(name);
        return objects;
    }();
    return own;
}

bool onServer(const QSqlQuery &q)
{
    // A query without a driver counts as SQLite.
    return q.driver() && q.driver()->dbmsType() == QSqlDriver::PostgreSQL;
}

// The names of the server database's objects that the start-up check looks
// for: tables, views and indexes of the current schema, and the triggers on
// its tables, in upper case as the file's names are written.
const QString serverObjectsSql = QStringLiteral(
    "SELECT upper(c.relname) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'v', 'i', 'p', 'm', 'f') "
    "UNION ALL SELECT upper(t.tgname) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND NOT t.tgisinternal");

} // namespace

const QStringList &objectNames()
{
    // Three names to each of the seven rows, 21 in all, matching objectCount.
    static const QStringList names{
        QStringLiteral("IX_NAZEV"),     QStringLiteral("IX_OZNACENI"), QStringLiteral("IX_UKONN"),
        QStringLiteral("IX_PROVEDENO"), QStringLiteral("IX_PROVOZ"),   QStringLiteral("NAZVYUK"),
        QStringLiteral("PROVED"),       QStringLiteral("ZARIZENI"),    QStringLiteral("DOKLADY"),
        QStringLiteral("UKONY"),        QStringLiteral("PROVOZ"),      QStringLiteral("COPYUKON"),
        QStringLiteral("DELEFKEYS"),    QStringLiteral("DELEPROV"),    QStringLiteral("ADDPORADI"),
        QStringLiteral("WPROVOZ"),      QStringLiteral("WPROVED"),     QStringLiteral("WUKONY2"),
        QStringLiteral("WUKONDET"),     QStringLiteral("CPROVED"),     QStringLiteral("WUKONY"),
    };
    return names;
}

QStringList creationScript()
{
    QFile file(QStringLiteral(":/servisy.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Chybí skript pro vytvoření databáze."));
    QString text = QString::fromUtf8(file.readAll());
    // Only one final newline is cut, so that split gives no empty last line for it.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

int countObjects(QSqlDatabase db)
{
    QSqlQuery q(db);
    return countObjects(q);
}

int countObjects(QSqlQuery &q)
{
    QueryCloser closer(q);
    // Any name outside objectNames that either query returns is read but never counted.
    if (!q.exec(onServer(q) ? serverObjectsSql : QStringLiteral("select name from sqlite_master")))
        throw AppError(q.lastError().text());
    // In a set, a name returned twice counts once.
    QSet<QString> present;
    while (q.next())
        present.insert(q.value(0).toString().toUpper());
    if (q.lastError().isValid())
        throw AppError(q.lastError().text());
    int count = 0;
    for (const QString &name : objectNames())
        if (present.contains(name.toUpper()))
            ++count;
    return count;
}

QStringList differingObjects(QSqlQuery &query)
{
    const Objects &own = ownObjects();
    const Objects present = objectsOf(query);
    QStringList differing;
    // A missing object gives an empty value, which never equals a comparable text (it always holds
    // the type), so it is listed here; the list holds the expected names in key order, then the
    // extra ones.
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        if (present.value(it.key()) != it.value())
            differing << it.key();
    for (auto it = present.cbegin(); it != present.cend(); ++it)
        if (!own.contains(it.key()))
            differing << it.key();
    return differing;
}

QString serverCreationScript()
{
    QFile file(QStringLiteral(":/servisy-server.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Chybí skript pro vytvoření databáze."));
    return QString::fromUtf8(file.readAll());
}

QString serverLiveScript()
{
    QFile file(QStringLiteral(":/servisy-server-live.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Chybí skript pro vytvoření databáze."));
    return QString::fromUtf8(file.readAll());
}

bool hasLiveChanges(QSqlDatabase db)
{
    if (!isServerConnection(db))
        return true;
    // A failed query or no row gives false, the same as a server without the triggers.
    QSqlQuery q(db);
    QueryCloser closer(q);
    // Four triggers on each of the six tables, none of the triggers per row
    // that counted the changes before them, and the restore counter.
    return q.exec(QStringLiteral("SELECT (SELECT count(*) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
                                 "          JOIN pg_namespace n ON n.oid = c.relnamespace "
                                 "         WHERE n.nspname = current_schema() AND t.tgname IN ('torvelka_notify', "
                                 "               'torvelka_notify_insert', 'torvelka_notify_update', "
                                 "               'torvelka_notify_delete')) = 24 "
                                 "   AND NOT EXISTS (SELECT 1 FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
                                 "          JOIN pg_namespace n ON n.oid = c.relnamespace "
                                 "         WHERE n.nspname = current_schema() AND t.tgname = 'torvelka_changed') "
                                 "   AND to_regclass('torvelka_restores') IS NOT NULL"))
           && q.next() && q.value(0).toBool();
}

bool addLiveChanges(QSqlDatabase db)
{
    // Already present: the script is not run again.
    if (hasLiveChanges(db))
        return true;
    pg_conn *handle = serverHandle(db);
    if (!handle)
        return false;
    try {
        // One statement list, one transaction: all of it or nothing.
        runOnServer(handle, serverLiveScript());
    } catch (const std::exception &) {
        // A role that may not change the schema works without it.
        return false;
    }
    // The result is checked anew rather than trusted from the script having run.
    return hasLiveChanges(db);
}

QStringList foreignObjects(QSqlDatabase db)
{
    if (!isServerConnection(db))
        return {};
    QSqlQuery q(db);
    QueryCloser closer(q);
    // Unlike serverObjectsSql, indexes (relkind i) are left out, and triggers too; the names come
    // sorted.
    if (!q.exec(QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                               "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'v', 'p', 'm', 'f') "
                               "ORDER BY 1")))
        throw AppError(q.lastError().text());
    // The six tables and six views of the program; each server name is compared upper-cased but
    // returned as the server spells it.
    static const QStringList own{QStringLiteral("ZARIZENI"), QStringLiteral("UKONY"),   QStringLiteral("PROVED"),
                                 QStringLiteral("PROVOZ"),   QStringLiteral("NAZVYUK"), QStringLiteral("DOKLADY"),
                                 QStringLiteral("CPROVED"),  QStringLiteral("WPROVED"), QStringLiteral("WPROVOZ"),
                                 QStringLiteral("WUKONDET"), QStringLiteral("WUKONY"),  QStringLiteral("WUKONY2")};
    QStringList foreign;
    while (q.next())
        if (!own.contains(q.value(0).toString().toUpper()))
            foreign << q.value(0).toString();
    if (q.lastError().isValid())
        throw AppError(q.lastError().text());
    return foreign;
}

void create(QSqlDatabase db)
{
    // The server gets both scripts as one text joined by a newline; SQLite gets only the resource
    // script, line by line, through TSqlScript.
    if (isServerConnection(db)) {
        pg_conn *handle = serverHandle(db);
        if (!handle)
            throw AppError(databaseNotOpenText());
        // One statement list, which the server runs as one transaction.
        runOnServer(handle, serverCreationScript() + QLatin1Char('\n') + serverLiveScript());
        return;
    }
    TSqlScript script(db);
    script.setLines(creationScript());
    script.execute();
}

} // namespace Schema
