// Stored documents: one file per device kept in DOKLADY (the row's RECID is
// the device's RECID), stored, looked up, opened through a copy in a private
// temporary folder, and deleted.

#include "data/apperror.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/querycloser.h"
#include "data/serverhandle.h"
#include "data/userhooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Opens tDoc on the one row of a device and closes it again when the
// routine leaves, also on an error.
class DocumentRow
{
public:
    DocumentRow(TTable &table, qint64 deviceId) : m_table(table)
    {
        m_table.close();
        m_table.setFilterRoutine([deviceId](TTable &, const TRecord &record) {
            return record.value(QStringLiteral("RECID")).toLongLong() == deviceId;
        });
        m_table.setFiltered(true);
        m_table.open();
    }
    ~DocumentRow()
    {
        m_table.close();
        m_table.setFiltered(false);
        m_table.setFilterRoutine(nullptr);
    }
    DocumentRow(const DocumentRow &) = delete;
    DocumentRow &operator=(const DocumentRow &) = delete;

    bool exists() const { return !m_table.isEmpty(); }
    QString fileName() const { return m_table.value(QStringLiteral("FILENAME")).toString(); }

private:
    TTable &m_table;
};

// One transaction around a replacement; rolled back unless committed. A
// savepoint, so that it also nests inside a transaction already running.
class Savepoint
{
public:
    explicit Savepoint(QSqlDatabase db) : m_db(std::move(db))
    {
        // A server knows savepoints only inside a transaction: outside one
        // the guard runs a transaction of its own.
        m_ownTransaction = isServerConnection(m_db) && !DbConnection::of(m_db)->inTransaction();
        exec(m_ownTransaction ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT store_document"));
    }
    ~Savepoint()
    {
        if (!m_done) {
            QSqlQuery undo(m_db);
            if (m_ownTransaction) {
                undo.exec(QStringLiteral("ROLLBACK"));
            } else {
                undo.exec(QStringLiteral("ROLLBACK TO store_document"));
                undo.exec(QStringLiteral("RELEASE store_document"));
            }
        }
    }
    void commit()
    {
        exec(m_ownTransaction ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE store_document"));
        m_done = true;
    }
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

private:
    void exec(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            throw AppError(query.lastError().text());
    }
    QSqlDatabase m_db;
    bool m_ownTransaction = false;
    bool m_done = false;
};

// Reads the whole file, stopping as soon as it reaches the limit (the size
// a file reports is not trusted: it may grow, or be a pipe). False when the
// file is too large; throws when it cannot be read.
bool readLimited(const QString &path, qint64 limit, QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Soubor \"") + path + QStringLiteral("\" nelze otevřít: ") + file.errorString());
    if (file.size() >= limit)
        return false;
    content = QByteArray("", 0); // an empty file is stored as an empty value, not as NULL
    content.reserve(file.size());
    char buffer[1 << 16];
    for (;;) {
        const qint64 got = file.read(buffer, qint64(sizeof buffer));
        if (got < 0)
            throw AppError(QStringLiteral("Soubor \"") + path + QStringLiteral("\" nelze přečíst: ")
                           + file.errorString());
        if (got == 0)
            return true;
        content.append(buffer, got);
        if (content.size() >= limit)
            return false;
    }
}

QString temporaryFolder()
{
    for (const char *variable : {"TEMP", "TMP"}) {
        const QString value = qEnvironmentVariable(variable).trimmed();
        if (!value.isEmpty())
            return QDir::cleanPath(value);
    }
    return QDir::cleanPath(QDir::tempPath());
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// ---------------------------------------------------------------- storing and deleting

bool Tdm::storeDocument(qint64 deviceId, const QString &path)
{
    tDoc->close();
    QByteArray content;
    if (!readLimited(path, documentSizeLimit, content))
        return false;

    Savepoint transaction(db);
    deleteDocument(deviceId);
    {
        QueryCloser closer(q);
        if (!q.prepare(QStringLiteral("INSERT INTO DOKLADY (RECID, FILENAME, DOC) VALUES (:recid, :filename, :doc)")))
            throw AppError(q.lastError().text());
        q.bindValue(QStringLiteral(":recid"), deviceId);
        q.bindValue(QStringLiteral(":filename"), QFileInfo(path).fileName());
        q.bindValue(QStringLiteral(":doc"), content);
        if (!q.exec())
            throw AppError(q.lastError().text());
    }
    transaction.commit();
    return true;
}

bool Tdm::deleteDocument(qint64 deviceId)
{
    QueryCloser closer(q);
    if (!q.exec(QStringLiteral("DELETE FROM DOKLADY WHERE RECID=") + QString::number(deviceId)))
        throw AppError(q.lastError().text());
    return q.numRowsAffected() > 0;
}

// ---------------------------------------------------------------- looking up

bool Tdm::hasDocument(qint64 deviceId)
{
    DocumentRow row(*tDoc, deviceId);
    return row.exists();
}

bool Tdm::documentName(qint64 deviceId, QString &name)
{
    name.clear();
    DocumentRow row(*tDoc, deviceId);
    if (!row.exists())
        return false;
    name = row.fileName();
    return true;
}

// ---------------------------------------------------------------- opening

QString Tdm::documentCopyName(qint64 deviceId, const QString &storedName)
{
    // Only the last part of the name counts, and of its extension only
    // letters and digits: a name from a restored file must not be able to
    // steer the copy out of its folder.
    const qsizetype separator =
        qMax(storedName.lastIndexOf(QLatin1Char('/')), storedName.lastIndexOf(QLatin1Char('\\')));
    const QString base = storedName.mid(separator + 1);
    QString extension;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        for (const QChar c : base.mid(dot + 1))
            if (c.isLetter() || c.isDigit())
                extension += c;
    QString name = QStringLiteral("svcf") + QString::number(deviceId);
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return name;
}

QString Tdm::documentCopyFolder()
{
    const QString base = temporaryFolder();
#ifdef Q_OS_UNIX
    const QString folder = base + QStringLiteral("/torvelka-") + QString::number(::geteuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw AppError(QStringLiteral("Nelze vytvořit složku \"") + folder + QStringLiteral("\": ") + systemError());
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
        throw AppError(QStringLiteral("Složku \"") + folder + QStringLiteral("\" nelze použít: ") + systemError());
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw AppError(QStringLiteral("Složku \"") + folder
                       + QStringLiteral("\" nelze použít: není to vlastní složka uživatele."));
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw AppError(QStringLiteral("Složku \"") + folder + QStringLiteral("\" nelze použít: ") + systemError());
    return folder;
#else
    const QString folder = base + QStringLiteral("/torvelka");
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("Nelze vytvořit složku \"") + folder + QStringLiteral("\"."));
    return folder;
#endif
}

bool Tdm::openDocument(qint64 deviceId)
{
    DocumentRow row(*tDoc, deviceId);
    const CoreUi::ProgressGuard progress(QStringLiteral("Otevírám dokument..."));
    if (!row.exists())
        return false;

    QByteArray content;
    {
        QueryCloser closer(q);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT DOC FROM DOKLADY WHERE RECID=:recid")))
            throw AppError(q.lastError().text());
        q.bindValue(QStringLiteral(":recid"), deviceId);
        if (!q.exec())
            throw AppError(q.lastError().text());
        if (q.next())
            content = q.value(0).toByteArray();
    }

    const QString folder = documentCopyFolder();
    const QString path = folder + QLatin1Char('/') + documentCopyName(deviceId, row.fileName());
    // Written to a new file and renamed over the old copy: whatever stands
    // at that name (an open earlier copy, a symbolic link) is replaced, never
    // written through.
    QTemporaryFile copy(folder + QStringLiteral("/.svcf-XXXXXX"));
    if (!copy.open())
        throw AppError(QStringLiteral("Kopii dokumentu nelze vytvořit: ") + copy.errorString());
    if (copy.write(content) != content.size() || !copy.flush())
        throw AppError(QStringLiteral("Kopii dokumentu nelze zapsat: ") + copy.errorString());
    copy.close();
    if (std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw AppError(QStringLiteral("Kopii dokumentu \"") + path + QStringLiteral("\" nelze zapsat: ")
                       + systemError());
    copy.setAutoRemove(false);

    return CoreUi::openFile(path);
}
