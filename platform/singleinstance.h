#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Finds the running copy of the program by its application title, per user.
// A second start asks the first to restore and raise its main window and
// then ends without touching the database.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit TSingleInstance(const QString &appTitle, QObject *parent = nullptr);

    static QString serverName(const QString &appTitle);

    // True when a running copy answered: it has been asked to come to the front.
    bool notifyRunningCopy(int timeoutMs = 1000) const;
    // Starts listening for later starts; false when that is not possible
    // (the program then runs without being found by a second start).
    bool listen();

signals:
    void raiseRequested();

private:
    void acceptConnection();

    QString m_name;
    QLocalServer *m_server = nullptr;
};
