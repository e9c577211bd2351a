// The data module among other workstations on one database server: what the
// others commit shows in the tables within a moment (the server's
// notifications, resources/servisy-server-live.sql), a restore by another
// has everything read again, and a connection that broke is tried again by
// itself while the tables keep their rows and the editors what was typed.

#include "data/datamodule.h"

#include "data/datastore.h"
#include "data/schema.h"
#include "data/serverhandle.h"
#include "data/serverwatch.h"

#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <libpq-fe.h>

#include <memory>
#include <utility>

namespace {

// The first wait before connecting again; every failed try doubles it, up
// to Tdm::reconnectLimitMs.
constexpr int firstReconnectDelayMs = 1000;
// The tables follow a moment after the first notification, so that those
// of a few transactions in a row are followed at once.
constexpr int followDelayMs = 100;
// While the user works with the current rows, how often the tables look
// whether they may follow now.
constexpr int followRetryMs = 300;

const QStringList everyTable{QStringLiteral("zarizeni"), QStringLiteral("ukony"),   QStringLiteral("proved"),
                             QStringLiteral("provoz"),   QStringLiteral("nazvyuk"), QStringLiteral("doklady")};

} // namespace

QString Tdm::serverLostText()
{
    return QStringLiteral("Spojení s databázovým serverem je přerušené. Program se k serveru připojí znovu sám, "
                          "jakmile bude dostupný; nic nebylo zapsáno napůl.\r\nOtevřená okna úprav zůstávají "
                          "otevřená i s tím, co jste zapsali: po obnovení spojení uložení opakujte.");
}

void Tdm::startFollowingServer()
{
    if (!m_watch) {
        m_watch = new TServerWatch(this);
        connect(m_watch, &TServerWatch::tablesChanged, this, &Tdm::noteServerChanges);
        connect(m_watch, &TServerWatch::restored, this, [this] {
            m_othersRestored = true;
            followServer();
        });
        connect(m_watch, &TServerWatch::connectionLost, this, &Tdm::serverLost);
        m_follow = new QTimer(this);
        m_follow->setSingleShot(true);
        connect(m_follow, &QTimer::timeout, this, &Tdm::applyServerChanges);
        m_reconnect = new QTimer(this);
        m_reconnect->setSingleShot(true);
        connect(m_reconnect, &QTimer::timeout, this, &Tdm::tryReconnect);
    }
    // A database made before the notifications gets them where the role
    // may change the schema; elsewhere its change counter is read instead.
    const bool notified = Schema::addLiveChanges(db);
    m_watch->start(db, notified);
}

void Tdm::stopFollowingServer()
{
    if (!m_watch)
        return;
    m_watch->stop();
    m_follow->stop();
    m_reconnect->stop();
    m_changedTables.clear();
    m_othersRestored = false;
    m_serverLost = false;
}

void Tdm::noteServerChanges(const QStringList &tables)
{
    for (const QString &table : tables)
        if (!m_changedTables.contains(table))
            m_changedTables << table;
    followServer();
}

void Tdm::followServer()
{
    if (!m_watch || !m_watch->isWatching())
        return;
    m_watch->check();
    if ((!m_changedTables.isEmpty() || m_othersRestored) && !m_follow->isActive())
        m_follow->start(followDelayMs);
}

void Tdm::applyServerChanges()
{
    if (!tablesOpen() || m_serverLost)
        return;
    // An editor works on its table's row buffer and a question on the
    // current rows: the tables keep still until they are closed.
    bool editing = false;
    for (TTable *table : {tZarizeni, tUkony, tProved, tProvoz, tNazvyUk, tDoc})
        editing = editing || table->state() == TTable::State::Insert || table->state() == TTable::State::Edit;
    if (editing || (mayFollowNow && !mayFollowNow())) {
        m_follow->start(followRetryMs);
        return;
    }
    const QStringList tables = std::exchange(m_changedTables, {});
    const bool restored = std::exchange(m_othersRestored, false) || serverRestoredSince(db);
    try {
        if (restored) {
            // Everything is new: the tables open on it again, back on the
            // rows that were current where they are still there.
            savePositions();
            const auto positions = qScopeGuard([this] { restorePositions(); });
            dbBeforeDisconnect();
            openTables();
        } else {
            const QList<QPair<QString, TTable *>> components{
                {QStringLiteral("zarizeni"), tZarizeni}, {QStringLiteral("ukony"), tUkony},
                {QStringLiteral("proved"), tProved},     {QStringLiteral("provoz"), tProvoz},
                {QStringLiteral("nazvyuk"), tNazvyUk},   {QStringLiteral("doklady"), tDoc}};
            for (const auto &[name, table] : components)
                if (tables.contains(name) && table->isOpen())
                    table->markStale();
            if (tables.contains(QStringLiteral("nazvyuk")))
                tNazvyUk->refresh();
            if (tDoc->isOpen() && tables.contains(QStringLiteral("doklady")))
                tDoc->refresh();
            // The devices keep their current row, and the detail tables
            // follow it as after any move: they read what changed and keep
            // their rows too.
            tZarizeni->refresh();
        }
    } catch (const std::exception &) {
        // The connection broke meanwhile (it is looked at below and tried
        // again), or the tables could not be read now: they follow at the
        // next notification. Not worth a message of its own.
        m_changedTables << tables;
        m_othersRestored = m_othersRestored || restored;
        m_watch->check();
        return;
    }
    emit followedOtherWorkstations(restored);
    notifyMainWindow();
}

void Tdm::serverLost()
{
    if (m_serverLost || !onServer())
        return;
    m_serverLost = true;
    // The tables keep their rows in memory and the editors their buffers;
    // only the connection goes (a transaction it had open was rolled back
    // by the server).
    m_watch->stop();
    m_follow->stop();
    q.finish();
    db.close();
    m_reconnectDelay = firstReconnectDelayMs;
    m_reconnect->start(m_reconnectDelay);
    emit serverConnectionChanged(false);
    notifyMainWindow();
}

void Tdm::tryReconnect()
{
    if (!m_serverLost || m_reconnecting)
        return;
    m_reconnecting = true;
    // Whether the server answers is asked aside, so that a server far away
    // that does not answer keeps no window waiting.
    const QByteArray address = ServerAddress::connectionForm(m_store.connInfo).toUtf8();
    const auto answer = std::make_shared<int>(PQPING_NO_RESPONSE);
    QThread *ping = QThread::create([address, answer] { *answer = PQping(address.constData()); });
    connect(ping, &QThread::finished, ping, &QObject::deleteLater);
    connect(ping, &QThread::finished, this, [this, answer] {
        m_reconnecting = false;
        if (!m_serverLost)
            return;
        if (*answer == PQPING_OK && db.open()) {
            reconnected();
            return;
        }
        m_reconnectDelay = qMin(m_reconnectDelay * 2, reconnectLimitMs);
        m_reconnect->start(m_reconnectDelay);
    });
    ping->start();
}

void Tdm::reconnected()
{
    m_serverLost = false;
    // A new session counts its own changes anew, and what the others wrote
    // meanwhile (or a restore) is read again.
    TTable::forgetWrites(db);
    startFollowingServer();
    m_changedTables = everyTable;
    followServer();
    emit serverConnectionChanged(true);
    notifyMainWindow();
}
