#include "platform/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray raiseRequest = QByteArrayLiteral("raise\n");

// A folder that only this user can write to: a real folder (no symbolic
// link), the user's own, with no rights for anybody else.
bool isPrivateFolder(const QString &path)
{
    struct stat info;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The user's runtime folder, or a private folder made for the user in the
// temporary folder; empty when neither is safe (the name in the temporary
// folder may already be taken by somebody else).
QString privateFolder()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/torvelka-") + QString::number(::getuid());
    // Made with no rights for others from the start. One that exists is
    // used only when it is a real folder of this user's: its rights are then
    // taken back from others (a running copy is still told apart by its user).
    const QByteArray path = QFile::encodeName(own);
    if (::mkdir(path.constData(), 0700) != 0) {
        struct stat info;
        if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid())
            ::chmod(path.constData(), 0700);
    }
    return isPrivateFolder(own) ? own : QString();
}

// Whether the other end of a connected socket runs as this user.
bool peerIsThisUser(const QLocalSocket &socket)
{
#ifdef SO_PEERCRED
    struct ucred peer;
    socklen_t length = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}
} // namespace

TSingleInstance::TSingleInstance(const QString &appTitle, QObject *parent)
    : QObject(parent), m_name(serverName(appTitle))
{ }

QString TSingleInstance::serverName(const QString &appTitle)
{
    const QString folder = privateFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + appTitle;
}

bool TSingleInstance::notifyRunningCopy(int timeoutMs) const
{
    if (m_name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The folder is private; this only makes sure.
    if (!peerIsThisUser(socket))
        return false;
    socket.write(raiseRequest);
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool TSingleInstance::listen()
{
    if (m_name.isEmpty())
        return false;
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
