/*
 * Converts between the program's stored and shown forms: dates as day numbers counted from
 * 1899-12-30 or as "YYYY-MM-DD" text, dotted dates, typed dates, masked numbers and numbers typed
 * with a decimal comma. The hot paths (reading stored dates, writing dates and masked numbers)
 * work digit by digit on character buffers and fall back to the general Qt way for unusual input.
 * Two pieces of shared state exist: the process-wide clock set by setClock, read by now and today,
 * and a per-thread cache of the last number mask read by maskedNumber.
 */
#include "data/formats.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Formats {

QDate dayZero()
{
    // Day 0: dayNumber of the next day is 1, and fromDayNumber(1) gives it back.
    return QDate(1899, 12, 30);
}

qint64 dayNumber(const QDate &date)
{
    return dayZero().daysTo(date);
}

QDate fromDayNumber(qint64 day)
{
    return dayZero().addDays(day);
}

namespace {

// A moment set by setClock and the time run since.
struct SetClock
{
    QDateTime moment;
    QElapsedTimer since;
};

SetClock &setClockState()
{
    // One clock for the whole process, made on first use.
    static SetClock clock;
    return clock;
}

} // namespace

QDateTime now()
{
    const SetClock &clock = setClockState();
    // Before any setClock the system time is used; after setClock(t) the clock runs on from t by
    // the milliseconds measured since.
    return clock.moment.isValid() ? clock.moment.addMSecs(clock.since.elapsed()) : QDateTime::currentDateTime();
}

QDate today()
{
    // Goes through now() when a clock was set, so the date changes at midnight of the set clock.
    return setClockState().moment.isValid() ? now().date() : QDate::currentDate();
}

void setClock(const QDateTime &moment)
{
    SetClock &clock = setClockState();
    clock.moment = moment;
    // An invalid moment makes now and today use the system time again.
    clock.since.start();
}

namespace {

// Dates are read by the ten thousand (a device's records), and a date
// format's parser was most of that: the digits are read one by one.
int codeOf(QChar c)
{
    return c.unicode();
}

int codeOf(char c)
{
    return static_cast<unsigned char>(c);
}

template <typename Char>
std::optional<DateParts> datePartsOf(const Char *text, qsizetype size, DateSeparators separators)
{
    const bool anySeparators = separators == DateSeparators::AnySeparators;
    // The evaluation read "YYYY?MM?D" as well: a day of one digit at the end.
    const bool oneDigitDay = anySeparators && size == 9;
    // Shorter text is refused; longer text is accepted with only its first ten characters read, so
    // "YYYY-MM-DD hh:mm" yields the date part.
    if (size < 10 && !oneDigitDay)
        return std::nullopt;
    // Reads `count` digits from `from` into value, refusing any non-digit, so a sign or a space
    // fails the whole date.
    auto number = [&](int from, int count, int &value) {
        value = 0;
        for (int i = from; i < from + count; ++i) {
            const int code = codeOf(text[i]);
            if (code < '0' || code > '9')
                return false;
            value = value * 10 + (code - '0');
        }
        return true;
    };
    // With the default separators only '-' may stand at indexes 4 and 7; AnySeparators accepts any
    // character there.
    if (!anySeparators && (codeOf(text[4]) != '-' || codeOf(text[7]) != '-'))
        return std::nullopt;
    DateParts parts;
    // Month and day are not range-checked here; month 13 passes and dateOf then gives an invalid
    // QDate.
    if (!number(0, 4, parts.year) || !number(5, 2, parts.month) || !number(8, oneDigitDay ? 1 : 2, parts.day))
        return std::nullopt;
    return parts;
}

QDate dateOf(const std::optional<DateParts> &parts)
{
    return parts ? QDate(parts->year, parts->month, parts->day) : QDate();
}

} // namespace

std::optional<DateParts> storedDateParts(QStringView text, DateSeparators separators)
{
    return datePartsOf(text.data(), text.size(), separators);
}

std::optional<DateParts> storedDateParts(QByteArrayView utf8, DateSeparators separators)
{
    return datePartsOf(utf8.data(), utf8.size(), separators);
}

QDate plainStoredDate(QStringView text)
{
    return dateOf(storedDateParts(text));
}

QDate plainStoredDate(QByteArrayView utf8)
{
    return dateOf(storedDateParts(utf8));
}

QDate storedDate(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    // A stored QString is read in place without a copy; text that fails the strict form falls
    // through to the general reading below.
    if (value.metaType().id() == QMetaType::QString) {
        const QString &text = *static_cast<const QString *>(value.constData());
        if (const std::optional<DateParts> parts = storedDateParts(text))
            return dateOf(parts);
    }
    const QString text = value.toString().trimmed();
    if (text.size() < 10)
        return {};
    // The general way trims first, so leading spaces or other variant types still give a date from
    // their first ten characters.
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

QDate storedDate(const char *utf8, qsizetype size)
{
    if (!utf8)
        return {};
    if (const std::optional<DateParts> parts = storedDateParts(QByteArrayView(utf8, size)))
        return dateOf(parts);
    // Text that fails the byte-level form is read again as a QString, so both paths accept the
    // same input.
    return storedDate(QVariant(QString::fromUtf8(utf8, size)));
}

namespace {

// Day, month and year of a date of the years 1 to 9999 in the given order
// and separator, written digit by digit: tens of thousands of dates are
// shown at once (the evaluation of all devices), and QDate::toString parses
// its format each time. Other years take QDate::toString.
QString fixedDate(const QDate &date, bool yearFirst, char separator)
{
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    // Exactly ten characters: four year digits, two month, two day and two separators.
    char text[10];
    auto two = [](char *at, int value) {
        at[0] = char('0' + value / 10);
        at[1] = char('0' + value % 10);
    };
    auto four = [](char *at, int value) {
        at[0] = char('0' + value / 1000);
        at[1] = char('0' + value / 100 % 10);
        at[2] = char('0' + value / 10 % 10);
        at[3] = char('0' + value % 10);
    };
    // Year first gives "YYYY-MM-DD"; otherwise day 5, month 3, year 987 with '.' gives
    // "05.03.0987".
    if (yearFirst) {
        four(text, year);
        text[4] = separator;
        two(text + 5, month);
        text[7] = separator;
        two(text + 8, day);
    } else {
        two(text, day);
        text[2] = separator;
        two(text + 3, month);
        text[5] = separator;
        four(text + 6, year);
    }
    return QString::fromLatin1(text, 10);
}

bool fixedYear(const QDate &date)
{
    const int year = date.year();
    // Only years that fit four digits; a year 0 or below or above 9999 would not fit the
    // ten-character buffer.
    return year >= 1 && year <= 9999;
}

} // namespace

QString toStoredDate(const QDate &date)
{
    if (!date.isValid())
        return {};
    return fixedYear(date) ? fixedDate(date, true, '-') : date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString dottedDate(const QDate &date)
{
    if (!date.isValid())
        return {};
    return fixedYear(date) ? fixedDate(date, false, '.') : date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString shortDate(const QDate &date)
{
    return dottedDate(date);
}

QDate parseDate(const QString &text)
{
    // Day and month of one or two digits, a four-digit year, spaces allowed around each part; an
    // impossible date such as 31.2. gives an invalid QDate.
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,2})\\s*\\.\\s*(\\d{1,2})\\s*\\.\\s*(\\d{4})\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
}

QDate parseTypedDate(const QString &text, const QDate &today)
{
    const QDate full = parseDate(text);
    if (full.isValid())
        return full;
    const auto fullYear = [&today](int year, int digits) {
        if (digits == 4)
            return year;
        // Two digits: the century that puts the year from 80 years back to 19 ahead.
        int candidate = today.year() / 100 * 100 + year;
        // With the current year 2030: "55" gives 2055, above 2049, so 1955; "40" gives 2040 and
        // stays.
        if (candidate > today.year() + 19)
            candidate -= 100;
        else if (candidate <= today.year() - 81)
            candidate += 100;
        return candidate;
    };
    static const QRegularExpression dotted(
        QStringLiteral("^\\s*(\\d{1,2})\\s*\\.\\s*(\\d{1,2})\\s*\\.\\s*(\\d{2})\\s*$"));
    // Six or eight digits without separators: "050324" reads as day 05, month 03, year 24.
    static const QRegularExpression digits(QStringLiteral("^\\s*(\\d{2})(\\d{2})(\\d{2}|\\d{4})\\s*$"));
    QRegularExpressionMatch m = dotted.match(text);
    if (!m.hasMatch())
        m = digits.match(text);
    if (!m.hasMatch())
        return {};
    const QString year = m.captured(3);
    const int y = fullYear(year.toInt(), int(year.size()));
    return QDate(y, m.captured(2).toInt(), m.captured(1).toInt());
}

int compareCzech(const QString &a, const QString &b)
{
    // Built once on first call; compare returns below, at or above zero as a sorts before, with or
    // after b under Czech rules.
    static const QCollator collator{QLocale(QLocale::Czech, QLocale::CzechRepublic)};
    return collator.compare(a, b);
}

namespace {

// What a number mask asks for, read once per mask: the program formats
// tens of thousands of numbers with the same few masks.
struct NumberMask
{
    int decimals = 0;
    bool grouped = false;
    int requiredInt = 0;
    int requiredFrac = 0;
};

const NumberMask &numberMaskOf(const QString &mask)
{
    thread_local QString lastText;
    thread_local NumberMask last;
    // The mask is read again only when its text changes; lastText starts null, so the first call
    // always reads it.
    if (mask != lastText || lastText.isNull()) {
        const qsizetype point = mask.indexOf(QLatin1Char('.'));
        const QString intMask = point < 0 ? mask : mask.left(point);
        const QString fracMask = point < 0 ? QString() : mask.mid(point + 1);
        last.decimals = int(fracMask.size());
        // "# ##0.0#" gives grouped, requiredInt 1, decimals 2 and requiredFrac 1.
        last.grouped = intMask.trimmed().contains(QLatin1Char(' '));
        last.requiredInt = int(intMask.count(QLatin1Char('0')));
        last.requiredFrac = int(fracMask.count(QLatin1Char('0')));
        // A null mask is kept as an empty one, which QString compares equal to null, so it is not
        // read again on each call.
        lastText = mask.isNull() ? QStringLiteral("") : mask;
    }
    return last;
}

// The masked text of a rounded whole number below 2^53, built in a buffer of
// bytes; the same text as the general way below gives.
QString maskedWholeNumber(quint64 rounded, bool negative, const NumberMask &m)
{
    char digits[40];
    int count = 0;
    // Digits are stored last digit first, padded with zeros to decimals + 1: rounded 5 with 2
    // decimals gives "5","0","0", i.e. 0,05.
    do {
        digits[count++] = char('0' + rounded % 10);
        rounded /= 10;
    } while (rounded > 0);
    while (count <= m.decimals && count < int(sizeof digits))
        digits[count++] = '0';
    // digits[] holds the digits from the last one; the whole part is the
    // first count - decimals of them.
    int intCount = count - m.decimals;
    // A lone integer zero is dropped when the mask requires no integer digit, so 0.5 with "#.0"
    // gives ",5".
    if (intCount == 1 && digits[count - 1] == '0' && m.requiredInt == 0)
        intCount = 0;
    int fracCount = m.decimals;
    // digits[0] is the last decimal place; zeros from there are dropped down to the required
    // decimals.
    while (fracCount > m.requiredFrac && digits[m.decimals - fracCount] == '0')
        --fracCount;

    char text[128];
    int length = 0;
    if (negative)
        text[length++] = '-';
    const int intWidth = std::max(intCount, m.requiredInt);
    // The maskedNumber guard keeps requiredInt below 40, so the padded and grouped digits stay
    // within text[128].
    for (int i = intWidth - 1; i >= 0; --i) {
        text[length++] = i < intCount ? digits[m.decimals + i] : '0';
        if (m.grouped && i > 0 && i % 3 == 0)
            text[length++] = ' ';
    }
    if (fracCount > 0) {
        text[length++] = ',';
        for (int i = 0; i < fracCount; ++i)
            text[length++] = digits[m.decimals - 1 - i];
    }
    // Nothing written (0 with mask "#") shows as "0".
    if (length == (negative ? 1 : 0))
        text[length++] = '0';
    return QString::fromLatin1(text, length);
}

} // namespace

QString maskedNumber(double value, const QString &mask)
{
    const NumberMask &m = numberMaskOf(mask);
    // Fast path: 1234.567 with "# ##0.0#" rounds to 123457, which maskedWholeNumber writes as "1
    // 234,57".
    if (m.decimals <= 15) {
        const double rounded = std::round(std::fabs(value) * std::pow(10.0, m.decimals));
        if (rounded < 9007199254740992.0 && m.requiredInt < 40)
            return maskedWholeNumber(quint64(rounded), value < 0 && rounded != 0, m);
    }
    // The general path reads the mask again without the cache; it serves more than 15 decimals,
    // values of 2^53 and above, and requiredInt of 40 or more.
    const qsizetype point = mask.indexOf(QLatin1Char('.'));
    const QString intMask = point < 0 ? mask : mask.left(point);
    const QString fracMask = point < 0 ? QString() : mask.mid(point + 1);
    const int decimals = int(fracMask.size());
    const bool grouped = intMask.trimmed().contains(QLatin1Char(' '));
    const int requiredInt = int(intMask.count(QLatin1Char('0')));
    const int requiredFrac = int(fracMask.count(QLatin1Char('0')));

    const double rounded = std::round(std::fabs(value) * std::pow(10.0, decimals));
    if (!std::isfinite(rounded))
        return {};
    // A value that rounds to zero shows no sign, so -0.001 with "0.00" gives "0,00".
    const bool negative = value < 0 && rounded != 0;

    // The digits of the rounded whole number, split at the decimal place;
    // no cast to an integer type, so absurd values (1e20) show as they are.
    QString digits = QString::number(rounded, 'f', 0);
    // Padded so that at least one integer digit precedes the decimal places, as in the fast path.
    if (digits.size() <= decimals)
        digits = digits.rightJustified(decimals + 1, QLatin1Char('0'));
    QString intDigits = digits.left(digits.size() - decimals);
    QString frac = digits.right(decimals);
    if (intDigits == QLatin1String("0") && requiredInt == 0)
        intDigits.clear();
    while (intDigits.size() < requiredInt)
        intDigits.prepend(QLatin1Char('0'));
    if (grouped) {
        // Spaces go in from the right every three digits: "1234567" becomes "1 234 567".
        for (qsizetype i = intDigits.size() - 3; i > 0; i -= 3)
            intDigits.insert(i, QLatin1Char(' '));
    }
    // '#' places after the point drop trailing zeros down to the required ones.
    while (frac.size() > requiredFrac && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);

    QString text = intDigits;
    if (!frac.isEmpty())
        text += QLatin1Char(',') + frac;
    if (text.isEmpty())
        text = QStringLiteral("0");
    if (negative)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString plainNumber(double value)
{
    if (!std::isfinite(value))
        return {};
    // Fifteen significant digits with a decimal comma: 0.1 + 0.2 gives "0,3"; infinity and NaN
    // give an empty text.
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

double parseNumber(const QString &text, bool *ok)
{
    // Plain, no-break and narrow no-break spaces are removed and the comma becomes a point: "1
    // 234,5" reads as 1234.5.
    QString plain = text.trimmed();
    plain.remove(QLatin1Char(' '));
    plain.remove(QChar(0x00A0));
    plain.remove(QChar(0x202F));
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    // A second separator fails the form: "1,234.5" becomes "1.234.5" and gives 0 with ok false.
    static const QRegularExpression form(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    bool good = form.match(plain).hasMatch();
    double value = good ? plain.toDouble(&good) : 0.0;
    if (!good || !std::isfinite(value))
        value = 0.0, good = false;
    if (ok)
        *ok = good;
    return value;
}

bool isSafeWholeRange(double value)
{
    return std::isfinite(value) && std::fabs(value) <= wholeNumberLimit;
}

qint64 wholeNumber(const QVariant &value, qint64 fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    // Integer types are taken as they are, without the range check that values read through double
    // get.
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    default:
        break;
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !isSafeWholeRange(number))
        return fallback;
    // std::round rounds halves away from zero: the text "2.5" gives 3 and -2.5 gives -3.
    return static_cast<qint64>(std::round(number));
}

} // namespace Formats
