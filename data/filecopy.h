#pragma once

#include <QByteArray>
#include <QString>

namespace FileCopy {

// Copies `source` to `target`, replacing a file that is there, without ever
// leaving a half-written target: the bytes go to a temporary file in the
// target's folder, are flushed to disk, and the temporary file is then
// renamed over the target. On failure nothing is left behind, the target is
// as it was, and `reason` (when given) tells why.
bool copyReplacing(const QString &source, const QString &target, QString *reason = nullptr);

// Writes `bytes` as the file `target` the same way: to a temporary file
// beside it, flushed, then renamed over it. A new file is created with the
// usual permissions (readable by others as the umask allows).
bool writeReplacing(const QString &target, const QByteArray &bytes, QString *reason = nullptr);

} // namespace FileCopy
