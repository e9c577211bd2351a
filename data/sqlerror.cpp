/*
 * Turns database errors into a Czech sentence for the user, with the engine's own message added as
 * a detail. It handles two kinds of code: SQLite's numeric result codes, which sentenceFor reads
 * by their primary code, and a server's five-character SQLSTATE, which sentenceForState reads. The
 * QSqlError overload tells the two apart by the length of the native code. The no-rights sentence
 * is shared, so isNoWriteRightsError can recognise a message built here by its start.
 */
#include "data/sqlerror.h"

#include <sqlite3.h>

namespace {

// Used both to build the server's refusal and to recognise it in isNoWriteRightsError, so changing
// its wording changes both.
const QString noRightsSentence = QStringLiteral("Do databáze nelze zapisovat: uživatel serveru k tomu nemá oprávnění.");

QString sentenceFor(int code)
{
    // The low byte is the primary result code: an extended code such as SQLITE_IOERR_WRITE (778 =
    // 3·256 + 10) becomes SQLITE_IOERR (10).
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

// The sentence for an error a database server reported, by its SQLSTATE
// code (five characters: a class of two and a condition of three).
QString sentenceForState(const QString &state)
{
    // Exact codes are tested first and whole classes last; for example, "23505" matches none of
    // the exact codes and gives class "23".
    const QStringView errorClass = QStringView(state).left(2);
    if (state == QLatin1String("42501"))
        return noRightsSentence;
    if (state == QLatin1String("53100"))
        return QStringLiteral("Na serveru databáze není místo.");
    if (state == QLatin1String("53200"))
        return QStringLiteral("Serveru databáze došla paměť.");
    if (state == QLatin1String("54000"))
        return QStringLiteral("Údaj je pro databázi příliš velký.");
    if (state == QLatin1String("40P01") || state == QLatin1String("55P03") || state == QLatin1String("40001"))
        return QStringLiteral("Databázi právě používá jiný program; zkuste to za chvíli znovu.");
    if (state == QLatin1String("25006"))
        return QStringLiteral("Do databáze nelze zapisovat: databáze na serveru je jen pro čtení.");
    if (errorClass == QLatin1String("23"))
        return QStringLiteral("Databáze zápis odmítla: údaje porušují její pravidla.");
    if (errorClass == QLatin1String("08") || errorClass == QLatin1String("57"))
        return QStringLiteral("Spojení se serverem databáze bylo přerušeno.");
    return QStringLiteral("Databáze ohlásila chybu.");
}

// SQLite's codes, extended ones included, have at most four digits; a
// server's SQLSTATE has five characters.
bool isServerState(const QString &code)
{
    // For example, SQLITE_CONSTRAINT_PRIMARYKEY is "1555", four characters, so it goes the SQLite
    // way; an empty code does too.
    return code.size() == 5;
}

QString withDetail(const QString &sentence, const QString &detail)
{
    const QString text = detail.trimmed();
    // A blank or whitespace-only detail is dropped. Otherwise it follows the sentence after a CRLF
    // and a label.
    return text.isEmpty() ? sentence : sentence + QStringLiteral("\r\nPodrobnosti: ") + text;
}

} // namespace

QString databaseErrorText(const QSqlError &error)
{
    if (isServerState(error.nativeErrorCode()))
        return withDetail(sentenceForState(error.nativeErrorCode()), error.text());
    bool numbered = false;
    // An empty or non-numeric native code fails toInt and gets the generic sentence.
    const int code = error.nativeErrorCode().toInt(&numbered);
    return withDetail(numbered ? sentenceFor(code) : QStringLiteral("Databáze ohlásila chybu."), error.text());
}

QString databaseErrorText(int sqliteCode, const QString &detail)
{
    return withDetail(sentenceFor(sqliteCode), detail);
}

QString serverErrorText(const QString &sqlState, const QString &detail)
{
    return withDetail(sentenceForState(sqlState), detail);
}

QString noWriteRightsText()
{
    return QStringLiteral("Uživatel databáze nesmí měnit data: data lze jen prohlížet a tisknout. O oprávnění "
                          "k zápisu požádejte správce databáze.");
}

bool isNoWriteRightsError(const QString &message)
{
    // This works because withDetail always puts the sentence first and any detail after it.
    return message.startsWith(noRightsSentence);
}
