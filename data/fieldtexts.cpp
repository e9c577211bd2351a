// What the tables show beyond their stored columns: the texts of codes, the
// titles of the current device and work, and the calculated fields.

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/formats.h"
#include "data/querycloser.h"

#include <QSqlError>

// ---------------------------------------------------------------- code texts

QString Tdm::workKindText(qint64 code)
{
    // Codes 1 to 3 have a text; any other code, 0 included, gives an empty text, which
    // tUkonyCalcFields puts in CUKONI as it is.
    switch (code) {
    case 1:
        return QStringLiteral("Periodicky");
    case 2:
        return QStringLiteral("Jednorázově");
    case 3:
        return QStringLiteral("Termín");
    default:
        return {};
    }
}

QString Tdm::unitText(qint64 code) const
{
    // Unit codes count from 1, so code 2 reads unitNames[1]; the range is checked on the 64-bit
    // code before the cast to int, so a huge code gives "?" instead of wrapping.
    if (code >= 1 && code <= unitNames.size())
        return unitNames[int(code) - 1].name;
    return QStringLiteral("?");
}

QString Tdm::tUkonyJEDNOTKAGetText(const QVariant &value) const
{
    const qint64 code = Formats::wholeNumber(value);
    // A code of 0 or below gives an empty text here, where unitText would give "?".
    return code > 0 ? unitText(code) : QString();
}

QString Tdm::catalogueName(const QVariant &catalogueId)
{
    if (!tNazvyUk->isOpen())
        tNazvyUk->open();
    const QVariant name = tNazvyUk->lookupValue(QStringLiteral("RECID"), catalogueId, QStringLiteral("NAZEV"));
    if (name.isNull())
        return {};
    // Reached only when a name was found, so an unknown id returns before locate is called.
    tNazvyUk->locate(catalogueId.toLongLong());
    return name.toString();
}

QString Tdm::workName(const QVariant &workId)
{
    QueryCloser closer(q);
    // The id goes into the text as a number, so a value that is not numeric becomes 0; a failed
    // query throws AppError with the database's text, and no row gives an empty name.
    if (!q.exec(QStringLiteral("SELECT RECID,NAZEV FROM WUKONY2 WHERE RECID=") + QString::number(workId.toLongLong())))
        throw AppError(q.lastError().text());
    return q.next() ? q.value(1).toString() : QString();
}

// ---------------------------------------------------------------- titles

QString Tdm::deviceTitle() const
{
    return deviceTitleOf(tZarizeni->value(QStringLiteral("NAZEV")), tZarizeni->value(QStringLiteral("OZNACENI")),
                         tZarizeni->value(QStringLiteral("PRIZNAK")));
}

QString Tdm::deviceTitleOf(const QVariant &name, const QVariant &designation, const QVariant &order)
{
    QString title = name.toString() + QLatin1Char(' ') + designation.toString();
    const qint64 number = order.toLongLong();
    // An order of 0 or an empty one adds nothing; name "A", designation "B" and order 2 give "A B
    // (2)".
    if (number > 0)
        title += QStringLiteral("  (") + QString::number(number) + QLatin1Char(')');
    return title;
}

QString Tdm::workTitle() const
{
    return deviceTitle() + QStringLiteral(": ") + tUkony->value(QStringLiteral("LUKONN")).toString();
}

// ---------------------------------------------------------------- calculated fields

void Tdm::tUkonyCalcFields(TTable &, TRecord &record)
{
    const qint64 kind = Formats::wholeNumber(record.value(QStringLiteral("PRIZNAK")));
    record.setValue(QStringLiteral("CUKONI"), workKindText(kind));
    // Kind 3 shows the span from NASLED2 to NASLED as two dotted dates; every other kind shows
    // HODNOTA with a decimal comma and its unit, e.g. 1.5 with a unit code outside the list gives
    // "1,5 ?".
    if (kind == 3) {
        record.setValue(QStringLiteral("CUKONN"),
                        Formats::shortDate(record.value(QStringLiteral("NASLED2")).toDate()) + QStringLiteral(" - ")
                            + Formats::shortDate(record.value(QStringLiteral("NASLED")).toDate()));
    } else {
        const QVariant hodnota = record.value(QStringLiteral("HODNOTA"));
        // A null HODNOTA leaves only the space and the unit text.
        const QString number = hodnota.isNull() ? QString() : Formats::plainNumber(hodnota.toDouble());
        record.setValue(QStringLiteral("CUKONN"),
                        number + QLatin1Char(' ')
                            + unitText(Formats::wholeNumber(record.value(QStringLiteral("JEDNOTKA")))));
    }
}

void Tdm::tProvedCalcFields(TTable &, TRecord &record)
{
    // Each record calculated runs one query through workName.
    record.setValue(QStringLiteral("UKON"), workName(record.value(QStringLiteral("UKONID"))));
}
