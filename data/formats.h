#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

// Dates, numbers and texts as the program stores and shows them.
namespace Formats {

// Day numbers count from 30 December 1899 (day 0).
QDate dayZero();
qint64 dayNumber(const QDate &date);
QDate fromDayNumber(qint64 day);

// The program's clock: the machine's, followed across midnight. Whatever asks
// for today or the current moment asks here, so that the suites can set the
// clock once and see the same day in every run.
QDateTime now();
QDate today();
// From this call on, now() runs on from `moment` as the machine's clock runs;
// an invalid moment goes back to the machine's clock. For the suites.
void setClock(const QDateTime &moment);

// Dates are stored as 'YYYY-MM-DD' text. Every reading of a stored date
// goes through storedDateParts; the functions after it build on it.

// The year, month and day written at the start of a stored date text:
// "YYYY-MM-DD" in ASCII digits, anything after it ignored; nothing when
// the text does not start so. The parts need not form a date. With
// AnySeparators any character stands in for each dash, and a text of nine
// characters ends in a day of one digit: how the evaluation has always read
// its dates ("2024/01/05", "2024-01-5").
struct DateParts
{
    int year = 0;
    int month = 0;
    int day = 0;
};
enum class DateSeparators { Dashes, AnySeparators };
std::optional<DateParts> storedDateParts(QStringView text, DateSeparators separators = DateSeparators::Dashes);
std::optional<DateParts> storedDateParts(QByteArrayView utf8, DateSeparators separators = DateSeparators::Dashes);

// The date at the start of a stored text as storedDateParts reads it with
// dashes; invalid when it does not start so or the parts form no date.
QDate plainStoredDate(QStringView text);
QDate plainStoredDate(QByteArrayView utf8);

// A stored value as a date: a QDate as it is, a text as plainStoredDate
// reads it, else with blanks around it trimmed. An empty, NULL or malformed
// value gives an invalid QDate; parsing never throws.
QDate storedDate(const QVariant &value);
// The same for a stored text as SQLite gives it (UTF-8, not terminated).
QDate storedDate(const char *utf8, qsizetype size);
QString toStoredDate(const QDate &date);

// "DD.MM.YYYY"; empty for an invalid date.
QString dottedDate(const QDate &date);
// The short date of the grids and lists. The program speaks Czech whatever
// the machine's locale, so this is "DD.MM.YYYY" as well: one form on every
// screen.
QString shortDate(const QDate &date);

// Reads a date as the user types it: "D.M.YYYY" with one or two digits for
// day and month and a four-digit year, blanks around the parts allowed.
// Anything else, an impossible day included, gives an invalid QDate.
QDate parseDate(const QString &text);

// Reads a date in the short forms people type into a date entry as well:
// "1.1.2026", "1.1.26", "01.01.26", "010126", "01012026". A two-digit year falls within the 80 years before and the
// 19 years after the current year. Anything else gives an invalid QDate.
QDate parseTypedDate(const QString &text, const QDate &today = Formats::today());

// Compares two texts in Czech alphabetical order (ch after h, accents after
// the plain letters, case only where nothing else differs), whatever the
// machine's locale: how the grids, lists and drop-downs sort.
int compareCzech(const QString &a, const QString &b);

// Formats a number by a display mask such as "### ##0.0" or "### ### ###":
// '#' an optional digit, '0' a required digit, a blank groups thousands with a
// plain space, the digits after the point give the decimals (rounded halves
// away from zero). The decimal separator is the Czech comma. A value that
// is not a finite number shows as an empty text.
QString maskedNumber(double value, const QString &mask);

// The plain number with the decimal comma, without grouping and without
// trailing zeros ("5000", "12,5"); empty for a value that is not finite.
QString plainNumber(double value);

// Reads a number as the user types it or as the grids show it: a decimal
// comma or point, blanks (also no-break blanks) as thousands groups, an
// optional sign. Sets ok to false and gives 0 for anything else, an empty
// text, inf and nan included: a bad number never passes as zero.
double parseNumber(const QString &text, bool *ok);

// The largest magnitude a running state or other whole number computed from
// stored amounts may have: beyond 2^53 a double no longer holds every whole
// number, and beyond 2^63 a cast to a 64-bit integer is undefined.
constexpr double wholeNumberLimit = 9007199254740992.0; // 2^53

// A stored value as a whole number (rounded halves away from zero, as a
// QVariant conversion would). A NULL, a text that is no number, NaN, an
// infinity or a value beyond wholeNumberLimit gives `fallback` instead of
// undefined behaviour.
qint64 wholeNumber(const QVariant &value, qint64 fallback = 0);

// Whether a double is finite and within wholeNumberLimit.
bool isSafeWholeRange(double value);

// Unicode-aware upper-casing used by the text filters.
inline QString upper(const QString &text)
{
    return text.toUpper();
}

} // namespace Formats
