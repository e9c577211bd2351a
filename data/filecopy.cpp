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

QString newTemporaryBeside(const QString &target, const QString &purpose)
{
    removeStaleTemporaries(target, purpose);
    const QString name = temporaryNameBeside(target, purpose);
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ? name : QString();
}

int removeStaleTemporaries(const QString &target, const QString &purpose)
{
    const QFileInfo info(target);
    const QString prefix = QLatin1Char('.') + info.fileName() + QLatin1Char('.') + purpose + QLatin1Char('-');
    static const QRegularExpression uniquePart(QStringLiteral("\\A[0-9a-f]{%1}\\z").arg(uniquePartLength));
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
    ReplacingWriter out(target);
    if (!out.isOpen())
        return fail(reason, out.error());
    out.write(bytes);
    return out.commit(reason);
}

namespace {
// Pieces gather up to this size before they go to the file.
constexpr qsizetype writeBlock = 64 * 1024;
} // namespace

ReplacingWriter::ReplacingWriter(const QString &target) : m_target(resolvedPath(target))
{
    if (m_target.isEmpty()) {
        m_error = QStringLiteral("Cesta k souboru vede přes kruh symbolických odkazů.");
        return;
    }
    if (QFileInfo(m_target).isDir()) {
        m_error = QStringLiteral("Cíl je složka.");
        return;
    }
    removeStaleTemporaries(m_target, QStringLiteral("write"));
    m_written = temporaryNameBeside(m_target, QStringLiteral("write"));
    m_file.setFileName(m_written);
    // A new file gets the usual permissions (as the umask allows). Unbuffered,
    // so that every write reaches the disk and an error keeps its reason; the
    // pieces are gathered into blocks here instead.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        m_error = m_file.errorString();
}

ReplacingWriter::~ReplacingWriter()
{
    discard();
}

void ReplacingWriter::discard()
{
    if (!m_file.isOpen())
        return;
    m_file.close();
    QFile::remove(m_written);
}

bool ReplacingWriter::write(const char *data, qsizetype size)
{
    if (m_failed || !m_file.isOpen())
        return false;
    if (m_buffer.size() + size < writeBlock) {
        m_buffer.append(data, size);
        return true;
    }
    if (!m_buffer.isEmpty()) {
        const bool ok = writeThrough(m_buffer.constData(), m_buffer.size());
        m_buffer.clear();
        if (!ok)
            return false;
    }
    if (size >= writeBlock)
        return writeThrough(data, size);
    m_buffer.reserve(writeBlock);
    m_buffer.append(data, size);
    return true;
}

bool ReplacingWriter::writeThrough(const char *data, qsizetype size)
{
    // Written on until done or refused: a write cut short by a full disk
    // says nothing; the next one tells why.
    qint64 done = 0;
    while (done < size) {
        const qint64 written = m_file.write(data + done, size - done);
        if (written <= 0)
            break;
        done += written;
    }
    if (done == size)
        return true;
    m_failed = true;
    m_error = m_file.errorString();
    return false;
}

bool ReplacingWriter::commit(QString *reason)
{
    if (!m_file.isOpen())
        return fail(reason, m_error);
    if (!m_failed && !m_buffer.isEmpty())
        writeThrough(m_buffer.constData(), m_buffer.size());
    m_buffer = QByteArray();
    const bool ok = !m_failed && m_file.flush();
    const QString error = m_failed ? m_error : m_file.errorString();
    if (!ok) {
        discard();
        return fail(reason, error);
    }
    m_file.close();
    return commitReplacing(m_written, m_target, QString(), reason);
}

} // namespace FileCopy
