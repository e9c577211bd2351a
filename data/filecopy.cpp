#include "data/filecopy.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef Q_OS_UNIX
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

} // namespace FileCopy
