#include "data/formats.h"

#include <QRegularExpression>

#include <cmath>

namespace Formats {

QDate dayZero()
{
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

QDate storedDate(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    const QString text = value.toString().trimmed();
    if (text.size() < 10)
        return {};
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

QString toStoredDate(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString dottedDate(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString shortDate(const QDate &date, const QLocale &locale)
{
    return date.isValid() ? locale.toString(date, QLocale::ShortFormat) : QString();
}

QString maskedNumber(double value, const QString &mask, const QLocale &locale)
{
    const qsizetype point = mask.indexOf(QLatin1Char('.'));
    const QString intMask = point < 0 ? mask : mask.left(point);
    const QString fracMask = point < 0 ? QString() : mask.mid(point + 1);
    const int decimals = int(fracMask.size());
    const bool grouped = intMask.trimmed().contains(QLatin1Char(' '));
    const int requiredInt = int(intMask.count(QLatin1Char('0')));
    const int requiredFrac = int(fracMask.count(QLatin1Char('0')));

    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(std::fabs(value) * scale);
    const bool negative = value < 0 && rounded != 0;

    const auto whole = static_cast<unsigned long long>(std::floor(rounded / scale));
    QString intDigits = whole == 0 && requiredInt == 0 ? QString() : QString::number(whole);
    while (intDigits.size() < requiredInt)
        intDigits.prepend(QLatin1Char('0'));
    if (grouped) {
        for (qsizetype i = intDigits.size() - 3; i > 0; i -= 3)
            intDigits.insert(i, QLatin1Char(' '));
    }

    QString frac;
    if (decimals > 0) {
        const auto fracValue = static_cast<unsigned long long>(rounded - double(whole) * scale);
        frac = QString::number(fracValue).rightJustified(decimals, QLatin1Char('0'));
        // '#' places after the point drop trailing zeros down to the required ones.
        while (frac.size() > requiredFrac && frac.endsWith(QLatin1Char('0')))
            frac.chop(1);
    }

    QString text = intDigits;
    if (!frac.isEmpty())
        text += locale.decimalPoint() + frac;
    if (text.isEmpty())
        text = QStringLiteral("0");
    if (negative)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString plainNumber(double value, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(value, 'g', 15);
}

QDate parseDottedDate(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
}

std::optional<double> parseNumber(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        // Blanks group thousands: the plain space and the two no-break spaces.
        if (c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F))
            continue;
        plain += c == QLatin1Char(',') ? QLatin1Char('.') : c;
    }
    static const QRegularExpression form(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!form.match(plain).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString entryNumber(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace Formats
