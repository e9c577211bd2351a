// The data module on a database server: choosing the connection, logging
// in (with a password asked for when the server wants one), making the
// schema in an empty database and refusing a foreign one, and switching
// between the file and a server while the program runs.

#include "data/datamodule.h"

#include "data/apperror.h"
#include "data/database.h"
#include "data/datastore.h"
#include "data/schema.h"
#include "data/serverhandle.h"
#include "data/userhooks.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <libpq-fe.h>

#include <utility>

namespace {

const QString criticalTitle = QStringLiteral("Kritická chyba");

// How a try of the server ended.
struct ServerAnswer
{
    bool connected = false;
    bool wantsPassword = false;
    QString message; // the server's or libpq's own words
};

// One connection of libpq's own, closed at once: the program learns whether
// the server takes it and whether it wants a password, which the Qt driver
// does not tell.
ServerAnswer askServer(const QString &connInfo, const QString &password)
{
    ServerAnswer answer;
    PGconn *connection = PQconnectdb(ServerAddress::connectionForm(connInfo, password).toUtf8().constData());
    answer.connected = PQstatus(connection) == CONNECTION_OK;
    // No password given when one was wanted, or a typed one refused: both
    // are worth asking (again); a password from ~/.pgpass that failed is not.
    answer.wantsPassword =
        !answer.connected
        && (PQconnectionNeedsPassword(connection) || (!password.isEmpty() && PQconnectionUsedPassword(connection)));
    answer.message = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    PQfinish(connection);
    return answer;
}

// Logs in, asking for the password as long as the server wants one and the
// user gives one. The password that worked is left in `password`.
ServerAnswer logIn(const QString &connInfo, QString &password)
{
    ServerAnswer answer = askServer(connInfo, password);
    while (answer.wantsPassword) {
        const std::optional<QString> typed =
            CoreUi::askPassword(ServerAddress::description(connInfo), password.isEmpty() ? QString() : answer.message);
        if (!typed)
            break;
        password = *typed;
        answer = askServer(connInfo, password);
    }
    return answer;
}

// Whether the role the program logged in as may insert, change and delete
// rows of every table of the program (with the numbering and change
// counters its writes move). A role with read rights only can still look
// and print.
bool roleMayWrite(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    const bool asked = q.exec(
        QStringLiteral("SELECT bool_and(has_table_privilege(t, 'INSERT') AND has_table_privilege(t, 'UPDATE') "
                       "AND has_table_privilege(t, 'DELETE') AND has_sequence_privilege(t || '_recid_seq', 'USAGE')) "
                       "AND has_sequence_privilege('torvelka_changes', 'USAGE') "
                       "FROM unnest(ARRAY['zarizeni', 'ukony', 'proved', 'provoz', 'nazvyuk', 'doklady']) AS t"));
    // When it cannot be asked the writes themselves will tell.
    return !asked || !q.next() || q.value(0).toBool();
}

// The program reads a few hundred rows at a time by their keys, from tables
// that the server keeps in memory; with the planner's default cost of a
// random read (4.0, made for spinning disks) it scanned a whole table instead
// of a batch's rows, a cost that grew with the square of the fleet. The
// setting is the connection's own, and a lower one chosen on the server stays.
void preferIndexReads(const QSqlDatabase &db)
{
    runOnServer(serverHandle(db), QStringLiteral("SELECT set_config('random_page_cost', '1.1', false) "
                                                 "WHERE current_setting('random_page_cost')::float8 > 1.1"));
}

QString cannotConnectText(const QString &connInfo)
{
    return QStringLiteral("K databázi na serveru (") + ServerAddress::description(connInfo)
           + QStringLiteral(") se nelze připojit.");
}

} // namespace

QString Tdm::storeDescription() const
{
    return m_store.isServer() ? ServerAddress::description(m_store.connInfo) : dbPath;
}

QString Tdm::tryServer(const QString &connInfo)
{
    QString error;
    if (!ServerAddress::parse(connInfo, &error))
        return QStringLiteral("Adresa serveru není platná:\r\n") + error;
    QString password;
    const ServerAnswer answer = logIn(connInfo, password);
    if (answer.connected)
        return {};
    return cannotConnectText(connInfo) + QStringLiteral("\r\n") + answer.message;
}

void Tdm::useConnectionFor(const DataStore &store)
{
    const QString driver = store.isServer() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (db.driverName() == driver)
        return;
    if (isConnected())
        disconnectDatabase();
    // A new connection under a new name: the tables, the query and the
    // creation script move over, and the old one is removed once nothing
    // holds it.
    const QString oldName = connectionName;
    connectionName = QStringLiteral("svc-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase next = QSqlDatabase::addDatabase(driver, connectionName);
    for (TTable *table : {tZarizeni, tUkony, tProved, tProvoz, tNazvyUk, tDoc})
        table->setDatabase(next);
    q = QSqlQuery(next);
    dbCreator = std::make_unique<TSqlScript>(next);
    dbCreator->setLines(Schema::creationScript());
    db = next;
    next = QSqlDatabase();
    // Whoever else holds the old connection (the status bar's due count)
    // takes the new one when told the store switched; it is removed then.
    m_retiredConnections << oldName;
    if (!storeSwitched)
        removeRetiredConnections();
}

void Tdm::removeRetiredConnections()
{
    for (const QString &name : std::exchange(m_retiredConnections, {}))
        QSqlDatabase::removeDatabase(name);
}

void Tdm::connectServer()
{
    if (db.isOpen())
        return;
    const QString &connInfo = m_store.connInfo;
    const ServerAnswer answer = logIn(connInfo, m_serverPassword);
    if (!answer.connected)
        throw AppError(answer.message.isEmpty() ? cannotConnectText(connInfo) : answer.message);
    db.setConnectOptions(ServerAddress::connectionForm(connInfo));
    db.setPassword(m_serverPassword);
    if (!db.open())
        throw AppError(db.lastError().text());
    preferIndexReads(db);
}

void Tdm::openServer()
{
    try {
        openServerOnce();
    } catch (const std::exception &e) {
        if (isConnected())
            disconnectDatabase();
        showCriticalError(cannotConnectText(m_store.connInfo), &e);
    }
}

void Tdm::openServerOnce()
{
    const QString where = ServerAddress::description(m_store.connInfo);
    connectServer();
    const QStringList foreign = Schema::foreignObjects(db);
    int n = countSchemaObjects();
    if (n == 0 && foreign.isEmpty()) {
        try {
            Schema::create(db);
            n = countSchemaObjects();
        } catch (const std::exception &e) {
            disconnectDatabase();
            showCriticalError(
                QStringLiteral("Databázi programu na serveru (") + where + QStringLiteral(") nelze vytvořit!"), &e);
            return;
        }
    }
    if (n == Schema::objectCount) {
        noteReadOnly(db, !roleMayWrite(db));
        openTables();
        startFollowingServer();
        return;
    }
    disconnectDatabase();
    if (!foreign.isEmpty() && n == 0) {
        const AppError detail(QStringLiteral("Jiné tabulky a pohledy: ") + foreign.join(QStringLiteral(", ")));
        showCriticalError(QStringLiteral("Databáze na serveru (") + where
                              + QStringLiteral(") obsahuje jiné tabulky nebo pohledy než tabulky programu. "
                                               "Program ji nezměnil. Zvolte prázdnou databázi nebo databázi "
                                               "programu."),
                          &detail);
        return;
    }
    showCriticalError(QStringLiteral("Databáze na serveru (") + where
                          + QStringLiteral(") nemá úplnou strukturu databáze programu. Program ji nezměnil. "
                                           "Můžete se pokusit obnovit databázi ze zálohy do prázdné databáze."),
                      nullptr);
}

bool Tdm::switchStore(const DataStore &store)
{
    if (store == m_store && tablesOpen())
        return true;
    const DataStore before = m_store;
    const bool wasOpen = tablesOpen();
    const auto openOn = [this](const DataStore &target) {
        m_store = target;
        if (!target.isServer())
            m_serverPassword.clear();
        useConnectionFor(target);
        if (target.isServer())
            openServer();
        else
            openDatabase();
        return tablesOpen();
    };
    if (isConnected())
        disconnectDatabase();
    if (!(before.isServer() && store.isServer() && before.connInfo == store.connInfo))
        m_serverPassword.clear();
    const bool opened = openOn(store);
    if (opened) {
        if (iniFile)
            store.remember(*iniFile);
    } else {
        if (isConnected())
            disconnectDatabase();
        if (wasOpen)
            openOn(before);
    }
    if (storeSwitched)
        storeSwitched();
    removeRetiredConnections();
    notifyMainWindow();
    return opened;
}
