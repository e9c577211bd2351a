#include "data/sqlerror.h"

#include <sqlite3.h>

namespace {

QString sentenceFor(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Databázi právě používá jiný program; zkuste to za chvíli znovu.");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return QStringLiteral("Do databáze nelze zapisovat: soubor je jen pro čtení.");
    case SQLITE_FULL:
        return QStringLiteral("Na disku s databází není místo.");
    case SQLITE_IOERR:
        return QStringLiteral("Soubor databáze nelze číst nebo do něj zapisovat.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("Soubor databáze je poškozen.");
    case SQLITE_CANTOPEN:
        return QStringLiteral("Soubor databáze nelze otevřít.");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("Databáze zápis odmítla: údaje porušují její pravidla.");
    case SQLITE_TOOBIG:
        return QStringLiteral("Údaj je pro databázi příliš velký.");
    case SQLITE_NOMEM:
        return QStringLiteral("Programu došla paměť.");
    default:
        return QStringLiteral("Databáze ohlásila chybu.");
    }
}

QString withDetail(const QString &sentence, const QString &detail)
{
    const QString text = detail.trimmed();
    return text.isEmpty() ? sentence : sentence + QStringLiteral("\r\nPodrobnosti: ") + text;
}

} // namespace

QString databaseErrorText(const QSqlError &error)
{
    bool numbered = false;
    const int code = error.nativeErrorCode().toInt(&numbered);
    return withDetail(numbered ? sentenceFor(code) : QStringLiteral("Databáze ohlásila chybu."), error.text());
}

QString databaseErrorText(int sqliteCode, const QString &detail)
{
    return withDetail(sentenceFor(sqliteCode), detail);
}
