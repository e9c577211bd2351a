#pragma once

#include <QByteArray>
#include <QString>

namespace FileCopy {

// The file that `path` finally names: a symbolic link is followed (also one
// whose target does not exist yet), so that a write replaces the link's
// target and the link stays. Empty when the links go round in a loop.
QString resolvedPath(const QString &path);

// A name for a temporary file beside `target` (hidden, unique at the moment).
QString temporaryNameBeside(const QString &target, const QString &purpose);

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
// umask allows).
bool writeReplacing(const QString &target, const QByteArray &bytes, QString *reason = nullptr);

} // namespace FileCopy
