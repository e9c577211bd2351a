#include "data/filecopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace FileCopy {

namespace {

bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The random part of temporaryNameBeside's names.
constexpr int uniquePartLength = 12;

// Flushes a file (or, for a folder, its list of names) to disk.
bool syncPath(const QString &path, bool folder, QString *reason)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return folder || fail(reason, systemError());
    const bool ok = ::fsync(fd) == 0;
    const QString error = ok ? QString() : systemError();
    ::close(fd);
    // Some file systems cannot flush a folder; the rename is then as safe as they allow.
    return ok || folder || fail(reason, error);
#else
    Q_UNUSED(path);
    Q_UNUSED(folder);
    Q_UNUSED(reason);
    return true;
#endif
}

} // namespace

QString resolvedPath(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    // As many links as the system itself follows before it gives up.
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QString next = info.symLinkTarget();
        if (next.isEmpty())
            return {};
        current = QDir::cleanPath(next);
    }
    return {};
}

QString temporaryNameBeside(const QString &target, const QString &purpose)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + purpose + QLatin1Char('-')
           + QUuid::createUuid().toString(QUuid::Id128).left(uniquePartLength);
}

int removeStaleTemporaries(const QString &target, const QString &purpose)
{
    const QFileInfo info(target);
    const QString prefix = QLatin1Char('.') + info.fileName() + QLatin1Char('.') + purpose + QLatin1Char('-');
    static const QRegularExpression uniquePart(
        QStringLiteral("\\A[0-9a-f]{%1}\\z").arg(uniquePartLength));
    QDir folder(info.absolutePath());
    int removed = 0;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!name.startsWith(prefix) || !uniquePart.match(name.mid(prefix.size())).hasMatch())
            continue;
#ifdef Q_OS_UNIX
        // In a shared folder another user's file is not ours to judge.
        if (entry.ownerId() != ::getuid())
            continue;
#endif
        if (folder.remove(name))
            ++removed;
    }
    return removed;
}

void reportFileSizeLimitAsError()
{
#ifdef Q_OS_UNIX
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool commitReplacing(const QString &written, const QString &target, const QString &permissionsLike, QString *reason)
{
    QString why;
    const QFileInfo targetInfo(target);
    bool ok = syncPath(written, false, &why);
    if (ok) {
        // A temporary file is readable by its owner only.
        const QFileInfo like = targetInfo.exists() ? targetInfo : QFileInfo(permissionsLike);
        if (like.exists())
            QFile::setPermissions(written, like.permissions());
        ok = std::rename(QFile::encodeName(written).constData(), QFile::encodeName(target).constData()) == 0;
        if (!ok)
            why = systemError();
    }
    if (!ok) {
        QFile::remove(written);
        return fail(reason, why);
    }
    syncPath(targetInfo.absolutePath(), true, nullptr);
    return true;
}

bool writeReplacing(const QString &target, const QByteArray &bytes, QString *reason)
{
    const QString resolved = resolvedPath(target);
    if (resolved.isEmpty())
        return fail(reason, QStringLiteral("Cesta k souboru vede přes kruh symbolických odkazů."));
    if (QFileInfo(resolved).isDir())
        return fail(reason, QStringLiteral("Cíl je složka."));
    removeStaleTemporaries(resolved, QStringLiteral("write"));
    const QString written = temporaryNameBeside(resolved, QStringLiteral("write"));
    QFile out(written);
    // A new file gets the usual permissions (as the umask allows). Unbuffered,
    // so that every write reaches the disk and an error keeps its reason.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return fail(reason, out.errorString());
    // Written on until done or refused: a write cut short by a full disk
    // says nothing; the next one tells why.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = out.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            break;
        done += written;
    }
    const bool ok = done == bytes.size() && out.flush();
    const QString error = out.errorString();
    out.close();
    if (!ok) {
        QFile::remove(written);
        return fail(reason, error);
    }
    return commitReplacing(written, resolved, QString(), reason);
}

} // namespace FileCopy
