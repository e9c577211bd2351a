#include "data/serverwatch.h"

#include "data/serverhandle.h"

#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <libpq-fe.h>

namespace {

// The tables whose change every program follows, as a notification names them.
const QStringList allTables{QStringLiteral("zarizeni"), QStringLiteral("ukony"),   QStringLiteral("proved"),
                            QStringLiteral("provoz"),   QStringLiteral("nazvyuk"), QStringLiteral("doklady")};

} // namespace

TServerWatch::TServerWatch(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(checkIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TServerWatch::check);
}

TServerWatch::~TServerWatch()
{
    stop();
}

bool TServerWatch::start(const QSqlDatabase &db, bool notified)
{
    stop();
    pg_conn *handle = serverHandle(db);
    if (!handle)
        return false;
    try {
        runOnServer(handle, QStringLiteral("LISTEN ") + QLatin1String(channel));
    } catch (const std::exception &) {
        return false;
    }
    m_db = db;
    m_handle = handle;
    m_ownProcess = PQbackendPID(handle);
    m_notified = notified;
    m_version = notified ? -1 : serverDataVersion(db);
    // The socket tells of a notification at once; the timer catches those
    // that libpq took in while it waited for the answer to a statement of
    // the program's (the socket has nothing more to say then), and a
    // connection that broke without a word.
    m_socket = new QSocketNotifier(PQsocket(handle), QSocketNotifier::Read, this);
    connect(m_socket, &QSocketNotifier::activated, this, &TServerWatch::check);
    m_timer->start();
    return true;
}

void TServerWatch::stop()
{
    m_timer->stop();
    delete m_socket;
    m_socket = nullptr;
    // The connection closes or breaks next: its LISTEN goes with it.
    m_handle = nullptr;
    m_db = QSqlDatabase();
}

void TServerWatch::check()
{
    if (!m_handle)
        return;
    // A statement of the program's is never running here: the program waits
    // for each answer, so the input may be read between them.
    if (!PQconsumeInput(m_handle) || PQstatus(m_handle) == CONNECTION_BAD) {
        stop();
        emit connectionLost();
        return;
    }
    readNotifications();
    if (m_handle && !m_notified)
        readChangeCounter();
}

void TServerWatch::readNotifications()
{
    QSet<QString> tables;
    bool restoredByOther = false;
    while (PGnotify *notification = PQnotifies(m_handle)) {
        const QStringList words = QString::fromUtf8(notification->extra).split(QLatin1Char(' '));
        const bool own = notification->be_pid == m_ownProcess;
        PQfreemem(notification);
        if (own || words.isEmpty())
            continue;
        if (words.first() == QLatin1String("restore"))
            restoredByOther = true;
        else if (allTables.contains(words.first()))
            tables.insert(words.first());
    }
    if (restoredByOther)
        emit restored();
    else if (!tables.isEmpty())
        emit tablesChanged(QStringList(tables.cbegin(), tables.cend()));
}

void TServerWatch::readChangeCounter()
{
    // Without the notifications: the change counter less this connection's
    // own changes moves when another program wrote, though it cannot say which
    // table.
    const qint64 version = serverDataVersion(m_db);
    if (version < 0 || version == m_version)
        return;
    const bool first = m_version < 0;
    m_version = version;
    if (!first)
        emit tablesChanged(allTables);
}
