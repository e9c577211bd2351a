#include "data/datamodule.h"
#include "data/runningstates.h"

#include "data/apperror.h"
#include "data/database.h"
#include "data/formats.h"
#include "data/querycloser.h"
#include "data/rowindex.h"
#include "data/savedpositions.h"
#include "data/schema.h"
#include "data/serverhandle.h"
#include "data/serverwatch.h"
#include "data/sqlerror.h"
#include "data/sqlitehandle.h"
#include "data/userhooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>

Tdm *dm = nullptr;

namespace {

// Removes leading and trailing blanks and control characters and collapses
// doubled separators, so that a path put together from pieces stays clean.
QString normalisedPath(QString path)
{
    path = path.trimmed();
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

const QString criticalTitle = QStringLiteral("Kritická chyba");

// Whether an error's text is SQLite's word for another connection's lock
// (the connection's own error code may be gone once the statement closed).
bool saysLocked(const QString &message)
{
    return message.contains(QLatin1String("database is locked"), Qt::CaseInsensitive)
           || message.contains(QLatin1String("database table is locked"), Qt::CaseInsensitive)
           || message.contains(QLatin1String("database schema is locked"), Qt::CaseInsensitive);
}

} // namespace

Tdm::Tdm(QObject *parent) : QObject(parent)
{
    connectionName = QStringLiteral("svc-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    q = QSqlQuery(db);
    dbCreator = std::make_unique<TSqlScript>(db);
    dbCreator->setLines(Schema::creationScript());
    createTables();
}

Tdm::~Tdm()
{
    DataModuleDestroy();
    delete tZarizeni;
    delete tUkony;
    delete tProved;
    delete tProvoz;
    delete tNazvyUk;
    delete tDoc;
    tZarizeni = tUkony = tProved = tProvoz = tNazvyUk = tDoc = nullptr;
    q = QSqlQuery();
    dbCreator.reset();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    if (dm == this)
        dm = nullptr;
}

// ---------------------------------------------------------------- files

QString Tdm::workFilePath(const QString &fileName)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty() || !QDir().mkpath(base))
        return {};
    const QString folder = normalisedPath(base + QLatin1Char('/') + QLatin1String(workFolderName));
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))
        throw AppError(QStringLiteral("Nemohu vytvořit pracovní složku: ") + QDir::toNativeSeparators(folder));
    return normalisedPath(folder + QLatin1Char('/') + fileName);
}

// ---------------------------------------------------------------- start and end

void Tdm::DataModuleCreate()
{
    unitNames = {{QStringLiteral("km"), 1}, {QStringLiteral("hod"), 1}, {QStringLiteral("dnů"), 0}};
    savedZarId = savedUkonId = savedProvozId = savedProvedId = 0;

    dbPath = workFilePath(QLatin1String(databaseFileName));
    if (dbPath.isEmpty()) {
        // Without a data folder there is nowhere to keep the database; the
        // program must not scatter files into whatever folder it runs in.
        iniFile = std::make_unique<TIniFile>(QString());
        const AppError error(QStringLiteral("Systém neurčil složku pro data aplikace."));
        showCriticalError(QStringLiteral("Soubor databáze ") + dbPath + QStringLiteral(" ")
                              + QStringLiteral("nelze otevřít! Můžete se pokusit obnovit databázi ze zálohy."),
                          &error);
        return;
    }
    iniFile = std::make_unique<TIniFile>(QFileInfo(dbPath).path() + QLatin1Char('/')
                                         + QFileInfo(dbPath).completeBaseName() + QStringLiteral(".ini"));
    removeRestoreLeftovers();
    if (m_chosenStore) {
        m_chosenStore->remember(*iniFile);
        m_store = *m_chosenStore;
        m_chosenStore.reset();
    } else {
        m_store = DataStore::remembered(*iniFile);
    }
    if (m_store.isServer()) {
        useConnectionFor(m_store);
        openServer();
        return;
    }
    openDatabase();
}

void Tdm::openDatabase()
{
    // Another program holding the database is no damage: the user is told
    // so, never advised to restore a backup over good data, and may try
    // again once the other program lets go, or end.
    for (;;) {
        QString lockMessage;
        try {
            openDatabaseOnce();
            return;
        } catch (const std::exception &e) {
            const QString message = errorMessage(e);
            if (!failedOnLock(db, message) && !saysLocked(message)) {
                showCriticalError(QStringLiteral("Soubor databáze ") + dbPath + QStringLiteral(" ")
                                      + QStringLiteral("nelze otevřít! Můžete se pokusit obnovit databázi ze zálohy."),
                                  &e);
                return;
            }
            lockMessage = message;
        }
        // Half-open tables of this try must not stay behind.
        if (isConnected())
            disconnectDatabase();
        if (!askRetryWhileLocked(lockMessage)) {
            requestTerminate();
            return;
        }
    }
}

void Tdm::openDatabaseOnce()
{
    // A file that already holds data is never deleted, even if creating the
    // schema in it fails; only a file made empty by this start is.
    const QFileInfo before(dbPath);
    const bool hadData = before.exists() && before.size() > 0;

    connectDatabase();
    int n = countSchemaObjects();
    if (n == 0) {
        try {
            dbCreator->execute();
            n = countSchemaObjects();
        } catch (const std::exception &e) {
            if (isConnected())
                disconnectDatabase();
            if (!hadData)
                QFile::remove(db.databaseName());
            showCriticalError(QStringLiteral("Soubor databáze \"") + dbPath
                                  + QStringLiteral("\" nelze výtvořit! Můžete se pokusit obnovit databázi ze zálohy."),
                              &e);
        }
    }
    if (n == Schema::objectCount) {
        openTables();
    } else {
        if (isConnected())
            disconnectDatabase();
        showCriticalError(
            QStringLiteral("Soubor databáze \"") + dbPath
                + QStringLiteral("\" je pravděpodobně poškozen! Můžete se pokusit obnovit databázi ze zálohy."),
            nullptr);
    }
}

bool Tdm::askRetryWhileLocked(const QString &detail)
{
    // SQLite's own words ("database is locked") add nothing for the user.
    Q_UNUSED(detail);
    // Every statement of the start has already waited the connection's
    // usual few seconds for the lock. The question dialog asks "Pokračovat?"
    // below the text: Yes tries again.
    const QString text = QStringLiteral("Databázi \"") + dbPath
                         + QStringLiteral("\" právě používá jiný program. Data v ní jsou v pořádku.\r\n"
                                          "Až ji ten program uvolní (nebo ho ukončíte), zvolte Ano a databáze se "
                                          "otevře znovu. Ne ukončí program.");
    return CoreUi::ask(QStringLiteral("Databáze je používána"), text, 3, 0) == 6;
}

void Tdm::showCriticalError(const QString &text, const std::exception *error)
{
    if (CoreUi::askError(criticalTitle, text, error) == 6)
        requestTerminate();
}

void Tdm::requestTerminate()
{
    m_terminateRequested = true;
    // During start-up no event loop runs yet: a posted quit would only end
    // the next message's own loop and be lost. The program start looks at the
    // flag instead. Once the main window runs, the quit ends its loop.
    if (!mainWindowActivate)
        return;
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void Tdm::DataModuleDestroy()
{
    iniFile.reset();
    if (isConnected())
        disconnectDatabase();
}

void Tdm::connectDatabase()
{
    if (db.isOpen())
        return;
    if (onServer()) {
        connectServer();
        return;
    }
    db.setDatabaseName(dbPath);
    if (!db.open())
        throw AppError(db.lastError().text());
}

void Tdm::disconnectDatabase()
{
    stopFollowingServer();
    noteReadOnly(db, false);
    dbBeforeDisconnect();
    q.finish();
    db.close();
}

void Tdm::dbBeforeDisconnect()
{
    for (TTable *table : {tNazvyUk, tUkony, tProved, tProvoz, tZarizeni})
        table->close();
    tDoc->close();
}

int Tdm::countSchemaObjects()
{
    return Schema::countObjects(q);
}

void Tdm::openTables()
{
    // The rows read now are those after the restores counted so far.
    if (onServer())
        acceptServerRestores(db);
    const QList<TTable *> browsed{tZarizeni, tProved, tProvoz, tUkony};
    for (TTable *table : browsed)
        table->setFiltered(false);
    tNazvyUk->open();
    for (TTable *table : browsed) {
        table->open();
        table->first();
    }
    for (TTable *table : browsed)
        table->setFilterRoutine([this](TTable &t, const TRecord &r) { return tFilterRecord(t, r); });
    // The record filter keeps only the current device's rows of the detail
    // tables; their index by ZARID spares asking it about the others.
    for (TTable *table : {tProved, tProvoz, tUkony})
        table->setFilterKey(QStringLiteral("ZARID"), [this] { return currentDeviceKey(); });
    for (TTable *table : browsed)
        table->setFiltered(true);
    for (TTable *table : browsed)
        table->first();
}

bool Tdm::tablesOpen() const
{
    return isConnected() && tZarizeni->isOpen() && tUkony->isOpen() && tProved->isOpen() && tProvoz->isOpen()
           && tNazvyUk->isOpen();
}

void Tdm::notifyMainWindow()
{
    if (mainWindowActivate)
        mainWindowActivate();
}

void Tdm::appException(const std::exception &error)
{
    // A write that failed on a broken connection finds it broken now, and
    // neither that, nor a refused write, nor missing rights is a fault of the
    // program: the user is told what happened, without the question whether
    // to end.
    if (m_watch)
        m_watch->check();
    if (m_serverLost) {
        CoreUi::ask(QStringLiteral("Upozornění"), serverLostText(), 0);
        notifyMainWindow();
        return;
    }
    if (const auto *refused = dynamic_cast<const WriteRefused *>(&error)) {
        CoreUi::ask(QStringLiteral("Upozornění"), refused->message(), 0);
        notifyMainWindow();
        return;
    }
    if (isNoWriteRightsError(errorMessage(error))) {
        CoreUi::ask(QStringLiteral("Upozornění"), noWriteRightsText(), 2, 0);
        notifyMainWindow();
        return;
    }
    if (CoreUi::askError(QStringLiteral("Chyba"), QStringLiteral("Došlo k chybě za běhu programu."), &error) == 6)
        requestTerminate();
    else
        notifyMainWindow();
}

bool Tdm::appHelp(quint16 command, int data, bool &callHelp)
{
    Q_UNUSED(command);
    Q_UNUSED(callHelp);
    return CoreUi::showHelp(data);
}

// ---------------------------------------------------------------- re-evaluation and running states

void showProgress(const QString &text)
{
    CoreUi::showProgress(text);
}

QList<qint64> Tdm::workIdsOfDevice(qint64 deviceId)
{
    QueryCloser closer(q);
    QString sql = QStringLiteral("SELECT RECID FROM UKONY WHERE ZARID=") + QString::number(deviceId);
    // The device's works by record number: UKONY has no index on ZARID.
    const QString rows = TDeviceRowIndex::rowsCondition(db, QStringLiteral("UKONY"), deviceId);
    if (!rows.isEmpty())
        sql += QStringLiteral(" AND ") + rows;
    if (!q.exec(sql))
        throw AppError(q.lastError().text());
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    if (q.lastError().isValid())
        throw AppError(q.lastError().text());
    return ids;
}

QVariant Tdm::storedStartState()
{
    const std::optional<qint64> device = currentDeviceKey();
    if (!device)
        return {};
    QueryCloser closer(q);
    q.prepare(QStringLiteral("SELECT POCATEKK FROM ZARIZENI WHERE RECID=?"));
    q.addBindValue(*device);
    if (!q.exec())
        throw AppError(q.lastError().text());
    return q.next() ? q.value(0) : QVariant();
}

qint64 Tdm::recalcStates()
{
    // The states are totals over all of the device's records, so the walk
    // ignores the grid's text filter. The start and the records are read
    // from the database, not from the rows in memory, which another program
    // may have changed meanwhile; reading and writing in one transaction
    // keeps others from committing in between. Oldest first, ties by RECID.
    const bool own = beginOwnTransaction(db);
    // Inside the caller's transaction (a record being saved) no table moves
    // off its row, and putting them back would have them read their tables
    // whole before the caller's writes are committed.
    std::optional<TSavedPositions> positions;
    if (own)
        positions.emplace(*this);
    const auto progressHidden = qScopeGuard([&] {
        if (!positions)
            CoreUi::hideProgress();
    });
    // Rolled back before the positions are restored.
    auto rollback = qScopeGuard([&] {
        if (own)
            db.rollback();
    });
    qint64 km = 0;
    showProgress(QStringLiteral("Přepočet km/hod..."));
    const std::optional<qint64> device = currentDeviceKey();
    // Another workstation saving records of the device waits until these
    // states are written, and this waits for its save: the states are
    // always those of every record committed.
    if (device)
        RunningStates::lockDevice(db, *device);

    const std::optional<qint64> kmState = RunningStates::kmStart(storedStartState());
    std::vector<RunningStates::Row> rows;
    if (device) {
        QString sql = QStringLiteral("SELECT RECID,DATUM,JEDNOTKA,HODNOTA,PRIZNAK FROM PROVOZ WHERE ZARID=")
                      + QString::number(*device);
        // The index names the device's rows, so the database reads just those.
        if (TDeviceRowIndex *index = TDeviceRowIndex::of(db, QStringLiteral("PROVOZ")))
            sql += QStringLiteral(" AND ") + TDeviceRowIndex::recidCondition(index->rowsOf(*device));
        // A device may have many thousands of records: no QVariant for its
        // dates, the other values as the Qt driver gives them.
        const std::unique_ptr<DbConnection> connection = DbConnection::of(db);
        const std::unique_ptr<DbStatement> st = connection->prepare(sql);
        while (st->step())
            rows.push_back({storedDateOf(*st, 1), st->value(0).toLongLong(), Formats::wholeNumber(st->value(2), 0),
                            st->value(3).toDouble(), st->value(4)});
    }
    const QList<QPair<qint64, QVariant>> corrections = RunningStates::corrections(rows, kmState, &km);
    // Only the wrong states, all in one transaction.
    const qint64 before = TTable::totalChanges(db);
    tProvoz->writeColumn(QStringLiteral("PRIZNAK"), corrections);
    if (own) {
        rollback.dismiss();
        if (!db.commit()) {
            const QString message = db.lastError().text();
            db.rollback();
            throw AppError(message);
        }
        // Only PROVOZ was written, and the table took the new states into
        // memory: no table needs to read it again.
        tProvoz->noteOwnWrite(before, TTable::totalChanges(db));
        tProvoz->refresh();
    } else {
        // Inside the caller's transaction (a record being saved): the table
        // holds the new states already, and the caller notes its writes
        // once they are committed; a refresh now would read the table whole.
        tProvoz->refilter();
    }
    if (positions)
        positions->finish();
    return km;
}
