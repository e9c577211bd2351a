#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace FileCopy {

// The file that `path` finally names: a symbolic link is followed (also one
// whose target does not exist yet), so that a write replaces the link's
// target and the link stays. Empty when the links go round in a loop.
QString resolvedPath(const QString &path);

// A name for a temporary file beside `target` (hidden, unique at the moment).
QString temporaryNameBeside(const QString &target, const QString &purpose);

// Removes the temporary files of `purpose` that an earlier write to `target`
// left beside it when it was killed: only files of the user's own with
// exactly the names temporaryNameBeside gives. Returns how many went.
int removeStaleTemporaries(const QString &target, const QString &purpose);

// A new, empty temporary file of `purpose` beside `target`, made here so
// that no file already there is written into, after what a killed write of
// the same purpose left there went; its name, or empty when it cannot be
// made.
QString newTemporaryBeside(const QString &target, const QString &purpose);

// A write beyond the process's file-size limit fails with an error (EFBIG)
// that reaches the user like any other write error, instead of the signal
// that would end the program at once. Called once at program start.
void reportFileSizeLimitAsError();

// Makes the complete file `written`, which lies in the folder of `target`,
// durable and renames it over `target` (already resolved), so that the
// target is either as it was or the new file. The new file gets the
// permissions of the file it replaces, or else those of `permissionsLike`.
// On failure `written` is removed and `reason` (when given) tells why.
bool commitReplacing(const QString &written, const QString &target, const QString &permissionsLike,
                     QString *reason = nullptr);

// Writes `bytes` as the file `target` (links followed): to a temporary file
// beside it, flushed, then renamed over it by commitReplacing. A file it
// replaces keeps its permissions; a new one gets the usual ones (as the
// umask allows). Temporary files that a killed earlier write left beside
// the target are removed first.
bool writeReplacing(const QString &target, const QByteArray &bytes, QString *reason = nullptr);

// The same write for a file made piece by piece, which need not be held
// whole: the pieces go to the temporary file beside the target in blocks as
// they come, and commit() renames it over the target. Dropped without
// commit() (an error on the way), the temporary file is removed and the
// target stays as it was.
class ReplacingWriter
{
public:
    explicit ReplacingWriter(const QString &target);
    ~ReplacingWriter();
    ReplacingWriter(const ReplacingWriter &) = delete;
    ReplacingWriter &operator=(const ReplacingWriter &) = delete;

    // False when the temporary file could not be made; error() says why.
    bool isOpen() const { return m_file.isOpen(); }
    // Appends bytes to the file. After the first failed write the rest is
    // dropped and false returned; commit() then fails with its reason.
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    bool write(const char *data, qsizetype size);
    // Writes what is left, makes the file durable and renames it over the
    // target. False with `reason` when any of it failed.
    bool commit(QString *reason = nullptr);
    QString error() const { return m_error; }

private:
    bool writeThrough(const char *data, qsizetype size);
    void discard();

    QString m_target; // resolved
    QString m_written; // the temporary file
    QFile m_file;
    QByteArray m_buffer;
    QString m_error;
    bool m_failed = false;
};

} // namespace FileCopy
