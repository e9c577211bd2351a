#pragma once

#include "data/apperror.h"

#include <QSqlError>
#include <QString>

// What SQLite said, for the user: a Czech sentence by the kind of the error
// (locked, read-only, full disk, damaged file, refused value, ...), then
// SQLite's own words as a detail.
QString databaseErrorText(const QSqlError &error);
// The same from SQLite's result code and message.
QString databaseErrorText(int sqliteCode, const QString &detail);

// The same as the program's error.
inline AppError databaseError(const QSqlError &error)
{
    return AppError(databaseErrorText(error));
}

// The same for an error of a database server, by its SQLSTATE code.
QString serverErrorText(const QString &sqlState, const QString &detail);

// What the user is told when the database does not let them change data
// (a server's role with read rights only): one sentence, wherever a write
// meets it.
QString noWriteRightsText();
// Whether an error's message is the server's refusal for want of rights.
bool isNoWriteRightsError(const QString &message);
