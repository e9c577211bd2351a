#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <optional>

// Dates, numbers and texts as the program stores and shows them.
namespace Formats {

// Day numbers count from 30 December 1899 (day 0).
QDate dayZero();
qint64 dayNumber(const QDate &date);
QDate fromDayNumber(qint64 day);

// Dates are stored as 'YYYY-MM-DD' text. An empty, NULL or malformed value
// gives an invalid QDate; parsing never throws.
QDate storedDate(const QVariant &value);
QString toStoredDate(const QDate &date);

// "DD.MM.YYYY"; empty for an invalid date.
QString dottedDate(const QDate &date);
// The system's short date format; empty for an invalid date.
QString shortDate(const QDate &date, const QLocale &locale = QLocale::system());

// Formats a number by a display mask such as "### ##0.0" or "### ### ###":
// '#' an optional digit, '0' a required digit, a blank groups thousands with a
// plain space, the digits after the point give the decimals (rounded halves
// away from zero). The decimal separator is the locale's.
QString maskedNumber(double value, const QString &mask, const QLocale &locale = QLocale::system());

// The plain number in the system's number format, without grouping and
// without trailing zeros ("5000", "12,5").
QString plainNumber(double value, const QLocale &locale = QLocale::system());

// A date typed as "DD.MM.YYYY" (day and month may also have one digit, the
// year has four; blanks around it are ignored); an invalid QDate for
// anything else, an impossible date included.
QDate parseDottedDate(const QString &text);

// A number as a user types it: an optional sign, digits with blanks grouping
// the thousands, and the Czech decimal comma (a point is taken as well).
// Nothing when the text is not such a number (an empty text included).
std::optional<double> parseNumber(const QString &text);

// A number as an entry shows it for editing: the Czech decimal comma, no
// grouping, no trailing zeros ("5000", "12,5", "-0,25").
QString entryNumber(double value);

// Unicode-aware upper-casing used by the text filters.
inline QString upper(const QString &text) { return text.toUpper(); }

} // namespace Formats
