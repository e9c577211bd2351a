#pragma once

// Backup and restore of the data on a database server. A backup is the same
// kind of file as the file edition's: a SQLite database made by the
// program's creation script, holding every row of the six tables with its
// RECID. A restore puts the rows of such a file on the server in one
// transaction, so that the server has either all of them or its old data.

#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace ServerBackup {

// Why a file is no backup of the program, in words for the user; empty when
// it is one (the data module's backupProblems).
using BackupCheck = std::function<QString(const QString &path)>;

// Writes the server's data, read in one snapshot, to `target` (a new file
// beside it first, checked by `problemsOf`, then renamed over it; a symbolic
// link is followed). Throws AppError("Záloha se nezdařila!", with the reason
// on a second line); the target then stays as it was.
void backupTo(const QSqlDatabase &server, const QString &target, const BackupCheck &problemsOf);

// Replaces the server's data with those of the backup `source`: a copy of it
// is checked by `problemsOf`, then its rows go on the server in one
// transaction. Throws AppError("Obnova se nezdařila!", with the reason on a
// second line) when anything fails; the server then keeps its data.
void restoreFrom(const QSqlDatabase &server, const QString &source, const BackupCheck &problemsOf);

} // namespace ServerBackup
