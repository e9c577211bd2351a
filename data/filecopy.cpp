#include "data/filecopy.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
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

} // namespace

bool copyReplacing(const QString &source, const QString &target, QString *reason)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(reason, in.errorString());

    const QFileInfo targetInfo(target);
    QTemporaryFile out(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName()
                       + QStringLiteral(".XXXXXX"));
    if (!out.open())
        return fail(reason, out.errorString());

    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 got = in.read(buffer.data(), qint64(buffer.size()));
        if (got < 0)
            return fail(reason, in.errorString());
        if (got == 0)
            break;
        if (out.write(buffer.data(), got) != got)
            return fail(reason, out.errorString());
    }
    if (!out.flush())
        return fail(reason, out.errorString());
#ifdef Q_OS_UNIX
    if (::fsync(out.handle()) != 0)
        return fail(reason, QString::fromLocal8Bit(std::strerror(errno)));
#endif
    // The copy keeps the permissions of the file it replaces, or else those
    // of its source (a temporary file is readable by its owner only).
    const QFileInfo like = targetInfo.exists() ? targetInfo : QFileInfo(source);
    out.setPermissions(like.permissions());
    out.close();

    if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(reason, QString::fromLocal8Bit(std::strerror(errno)));
    out.setAutoRemove(false);
    return true;
}

bool writeReplacing(const QString &target, const QByteArray &bytes, QString *reason)
{
    const QFileInfo targetInfo(target);
    if (targetInfo.isDir())
        return fail(reason, QStringLiteral("Cíl je složka."));
    QTemporaryFile out(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName()
                       + QStringLiteral(".XXXXXX"));
    if (!out.open())
        return fail(reason, out.errorString());
    if (out.write(bytes) != bytes.size() || !out.flush())
        return fail(reason, out.errorString());
#ifdef Q_OS_UNIX
    if (::fsync(out.handle()) != 0)
        return fail(reason, QString::fromLocal8Bit(std::strerror(errno)));
#endif
    if (targetInfo.exists()) {
        out.setPermissions(targetInfo.permissions());
    } else {
        // A temporary file is private; a written document is not.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
#ifdef Q_OS_UNIX
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (!(mask & S_IRGRP))
            permissions |= QFile::ReadGroup;
        if (!(mask & S_IWGRP))
            permissions |= QFile::WriteGroup;
        if (!(mask & S_IROTH))
            permissions |= QFile::ReadOther;
#endif
        out.setPermissions(permissions);
    }
    out.close();
    if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(reason, QString::fromLocal8Bit(std::strerror(errno)));
    out.setAutoRemove(false);
    return true;
}

} // namespace FileCopy
