// The record filter of the browsed tables: the current device's rows, and
// the text typed into a grid's filter box matched against every visible field.

#include "data/datamodule.h"
#include "data/formats.h"

#include <cstring>

// ---------------------------------------------------------------- record filter

QString Tdm::filterOf(const TTable &table) const
{
    // Tables are told apart by address; any other table gets an empty filter, so its rows pass
    // once the device check holds.
    if (&table == tZarizeni)
        return zarFilter;
    if (&table == tUkony)
        return ukonyFilter;
    if (&table == tProved)
        return provedFilter;
    if (&table == tProvoz)
        return provozFilter;
    return {};
}

QString Tdm::filterFieldText(const TField &field, const QVariant &value)
{
    // These coded columns are matched by the text the grid shows, such as a name, kind or unit,
    // not by the stored number.
    if (field.name == QLatin1String("UKONN"))
        return catalogueName(value);
    if (field.name == QLatin1String("UKONID"))
        return workName(value);
    if (field.name == QLatin1String("PRIZNAK"))
        return workKindText(Formats::wholeNumber(value));
    if (field.name == QLatin1String("JEDNOTKA"))
        return unitText(Formats::wholeNumber(value));
    if (value.isNull() || !value.isValid())
        return {};
    // Formatting dates and numbers by the locale is slow next to the rest of
    // the filter, and the same values come back on every typed character.
    if (field.type == TField::Type::Date) {
        // Dates are cached by Julian day, so each day is formatted once however many rows share
        // it.
        const qint64 day = value.toDate().toJulianDay();
        const auto known = m_dateTexts.constFind(day);
        if (known != m_dateTexts.cend())
            return *known;
        // Past 100000 entries the whole cache is dropped, which bounds its memory; later look-ups
        // fill it again.
        if (m_dateTexts.size() > 100000)
            m_dateTexts.clear();
        return *m_dateTexts.insert(day, TTable::valueText(field, value));
    }
    if (field.type == TField::Type::Float) {
        const double number = value.toDouble();
        // The double's exact bits are the key, so the hash needs no float comparison; 0.0 and -0.0
        // take two entries, each with its own text.
        quint64 bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        const auto known = m_numberTexts.constFind(bits);
        if (known != m_numberTexts.cend())
            return *known;
        if (m_numberTexts.size() > 100000)
            m_numberTexts.clear();
        return *m_numberTexts.insert(bits, TTable::valueText(field, value));
    }
    return TTable::valueText(field, value);
}

std::optional<qint64> Tdm::currentDeviceKey() const
{
    if (!tZarizeni->isOpen() || tZarizeni->isEmpty() || tZarizeni->currentRow() < 0)
        return std::nullopt;
    return tZarizeni->recid();
}

bool Tdm::tFilterRecord(TTable &table, const TRecord &record)
{
    if (!table.isOpen())
        return false;
    // A table with ZARID shows only the current device's rows; with no current device row, none of
    // its rows pass.
    if (table.hasField(QStringLiteral("ZARID"))) {
        if (!tZarizeni->isOpen() || tZarizeni->isEmpty() || tZarizeni->currentRow() < 0)
            return false;
        if (record.value(QStringLiteral("ZARID")).toLongLong() != tZarizeni->recid())
            return false;
    }
    const QString filter = filterOf(table);
    if (filter.isEmpty())
        return true;
    // Both sides are upper-cased, so the match ignores case: "olej" finds "Výměna oleje" as a
    // substring.
    const QString wanted = Formats::upper(filter);
    const QList<TField> &fields = table.fields();
    for (int i = 0; i < fields.size(); ++i) {
        const TField &field = fields[i];
        if (!field.visible || !field.isDataField())
            continue;
        if (Formats::upper(filterFieldText(field, record.value(i))).contains(wanted))
            return true;
    }
    return false;
}

void Tdm::setZarFilter(const QString &text)
{
    // An unchanged text returns at once and saves a refresh.
    if (text == zarFilter)
        return;
    zarFilter = text;
    // Only the device table switches its filtered state by the text; the other setters only
    // refresh.
    tZarizeni->setFiltered(!text.isEmpty());
    if (tZarizeni->isOpen())
        tZarizeni->refresh();
}

void Tdm::setUkonyFilter(const QString &text)
{
    if (text == ukonyFilter)
        return;
    ukonyFilter = text;
    if (tUkony->isOpen())
        tUkony->refresh();
}

void Tdm::setProvedFilter(const QString &text)
{
    if (text == provedFilter)
        return;
    provedFilter = text;
    if (tProved->isOpen())
        tProved->refresh();
}

void Tdm::setProvozFilter(const QString &text)
{
    if (text == provozFilter)
        return;
    provozFilter = text;
    if (tProvoz->isOpen())
        tProvoz->refresh();
}

void Tdm::clearFilters()
{
    setProvozFilter(QString());
    setProvedFilter(QString());
    setUkonyFilter(QString());
    // Cleared last: if refreshing the device table moves its row, the cascade's refreshes of the
    // other tables already see their filters empty.
    setZarFilter(QString());
}
