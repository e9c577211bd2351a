#pragma once

// Listens on the data module's connection to a database server for what the
// other workstations tell of their writes and restores, and watches the
// connection itself.

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>

class QSocketNotifier;
class QTimer;
struct pg_conn;

class TServerWatch : public QObject
{
    Q_OBJECT
public:
    // The channel the tables' triggers and a restore notify on.
    static constexpr const char *channel = "torvelka";
    // How often the connection is looked at (and, on a database without the
    // notifications, its change counter read).
    static constexpr int checkIntervalMs = 500;

    explicit TServerWatch(QObject *parent = nullptr);
    ~TServerWatch() override;

    // Starts listening on the connection. A database without the tables'
    // notifications (`notified` false) is followed by its change counter
    // instead. False when the connection refused to listen.
    bool start(const QSqlDatabase &db, bool notified);
    // Stops listening; nothing more is reported. Before the connection closes.
    void stop();
    bool isWatching() const { return m_handle != nullptr; }
    // Reads what has arrived and looks at the connection at once (a statement
    // failed, say), instead of at the next check.
    void check();

signals:
    // Other programs committed writes to these tables (lower-case names).
    void tablesChanged(const QStringList &tables);
    // Another program restored the data from a backup.
    void restored();
    // The connection broke (the server stopped, the network dropped). The
    // watch has stopped.
    void connectionLost();

private:
    void readNotifications();
    void readChangeCounter();

    QSqlDatabase m_db;
    pg_conn *m_handle = nullptr;
    int m_ownProcess = 0;
    bool m_notified = false;
    qint64 m_version = -1;
    QSocketNotifier *m_socket = nullptr;
    QTimer *m_timer;
};
