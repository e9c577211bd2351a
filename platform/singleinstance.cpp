#include "platform/singleinstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {
const QByteArray raiseRequest = QByteArrayLiteral("raise\n");
}

TSingleInstance::TSingleInstance(const QString &appTitle, QObject *parent)
    : QObject(parent), m_name(serverName(appTitle))
{
}

QString TSingleInstance::serverName(const QString &appTitle)
{
    return appTitle + QStringLiteral("-") + QString::number(::getuid());
}

bool TSingleInstance::notifyRunningCopy(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(raiseRequest);
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool TSingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody answered, so the name is left over from a copy that ended
        // without cleaning up.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInstance::acceptConnection);
    return true;
}

void TSingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        auto readRequest = [this, socket] {
            if (socket->readAll().contains("raise"))
                emit raiseRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            readRequest();
    }
}
