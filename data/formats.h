#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QVariant>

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

// Unicode-aware upper-casing used by the text filters.
inline QString upper(const QString &text) { return text.toUpper(); }

} // namespace Formats
