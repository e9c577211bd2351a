#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Finds the running copy of the program by its application title, per user.
// A second start asks the first to restore and raise its main window and
// then ends without touching the database.
//
// The copies meet at a socket in a folder only the user can write to: the
// user's runtime folder ($XDG_RUNTIME_DIR), else a private folder of the
// user's (mode 0700) in the temporary folder. Nobody else can then listen
// under that name first and keep the program from starting; a listener of
// another user is never taken for the running copy.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit TSingleInstance(const QString &appTitle, QObject *parent = nullptr);

    // The socket's full path; empty when the user has no private folder for
    // it (the program then runs without being found by a second start).
    static QString serverName(const QString &appTitle);

    // True when a running copy of this user answered: it has been asked to
    // come to the front.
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
