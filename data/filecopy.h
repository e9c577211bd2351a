#pragma once

#include <QString>

namespace FileCopy {

// Copies `source` to `target`, replacing a file that is there, without ever
// leaving a half-written target: the bytes go to a temporary file in the
// target's folder, are flushed to disk, and the temporary file is then
// renamed over the target. On failure nothing is left behind, the target is
// as it was, and `reason` (when given) tells why.
bool copyReplacing(const QString &source, const QString &target, QString *reason = nullptr);

} // namespace FileCopy
