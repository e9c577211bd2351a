/*
 * Filters and reorders a table's rows for a grid. filterAcceptsRow keeps a row only when each
 * quick-filter text occurs in its column's shown text and each condition passes meets. For
 * comparison operators, meets goes through compareWith, which compares by the cell value's type.
 * lessThan orders rows by their edit-role values, with nulls first and texts in Czech collation.
 * setConditions and setQuickFilter replace the stored state and then invalidate the filter, so
 * every row is checked again.
 */
#include "grid/gridproxy.h"

#include "data/formats.h"

#include <QCollator>
#include <QDate>

TGridProxy::TGridProxy(QAbstractItemModel *source, QObject *parent) : QSortFilterProxyModel(parent)
{
    setSourceModel(source);
    // Sorting reads raw values rather than shown text, so the number 9 sorts before 10 instead of
    // after it as the text "9" would.
    setSortRole(Qt::EditRole);
    // Rows are filtered and sorted again whenever the source data changes, not only when the
    // conditions change.
    setDynamicSortFilter(true);
}

QStringList TGridProxy::operators()
{
    // The operators are the texts that meets compares with; a condition holding any other text
    // passes every row.
    return {QStringLiteral("obsahuje"), QStringLiteral("začíná"), QStringLiteral("="),  QStringLiteral("<>"),
            QStringLiteral("<"),        QStringLiteral(">"),      QStringLiteral("<="), QStringLiteral(">=")};
}

void TGridProxy::setConditions(const QList<TGridCondition> &conditions)
{
    m_conditions = conditions;
    invalidateFilter();
}

void TGridProxy::setQuickFilter(int column, const QString &text)
{
    // Giving the same text again costs no re-filtering; a column without an entry reads as empty,
    // so clearing an unset column also returns here.
    if (m_quick.value(column) == text)
        return;
    // An empty text removes the column's entry, so filterAcceptsRow no longer tests that column at
    // all.
    if (text.isEmpty())
        m_quick.remove(column);
    else
        m_quick.insert(column, text);
    invalidateFilter();
}

namespace {

// Texts sort as a Czech reader expects (ch after h, accents after plain
// letters), whatever the machine's locale.
int czechCompare(const QString &a, const QString &b)
{
    // Built once, on the first comparison, and shared by every later call.
    static const QCollator collator{QLocale(QLocale::Czech, QLocale::CzechRepublic)};
    return collator.compare(a, b);
}

// Compares the wanted text with a value by the value's kind: numbers as
// numbers, dates as dates ("d.M.yyyy" or "yyyy-MM-dd"), other text ignoring case.
int compareWith(const QString &text, const QVariant &value, const QString &wanted, bool *comparable)
{
    *comparable = true;
    const QString w = wanted.trimmed();
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double: {
        bool ok = false;
        const double number = Formats::parseNumber(w, &ok);
        // When the wanted text is no number, for example "abc" against an Int cell, the switch is
        // left and the comparison falls through to the text comparison below.
        if (!ok)
            break;
        const double v = value.toDouble();
        return v < number ? -1 : (v > number ? 1 : 0);
    }
    case QMetaType::QDate: {
        QDate date = Formats::parseDate(w);
        // A date that Formats::parseDate rejects gets a second try in ISO form, so both
        // "1.2.2024"-style and "2024-02-01"-style input work.
        if (!date.isValid())
            date = QDate::fromString(w, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            break;
        const QDate v = value.toDate();
        return v < date ? -1 : (v > date ? 1 : 0);
    }
    default:
        break;
    }
    // An empty cell equals an empty wanted text, so "=" with an empty value keeps exactly the rows
    // whose value is null.
    if (value.isNull() && w.isEmpty())
        return 0;
    return QString::compare(text, w, Qt::CaseInsensitive);
}

} // namespace

bool TGridProxy::meets(const QString &text, const QVariant &value, const QString &op, const QString &wanted)
{
    // The search is not trimmed, so an empty wanted text matches every cell.
    if (op == QLatin1String("obsahuje"))
        return text.contains(wanted, Qt::CaseInsensitive);
    if (op == QLatin1String("začíná"))
        return text.trimmed().startsWith(wanted.trimmed(), Qt::CaseInsensitive);
    bool comparable = false;
    const int c = compareWith(text, value, wanted, &comparable);
    if (op == QLatin1String("="))
        return c == 0;
    if (op == QLatin1String("<>"))
        return c != 0;
    if (op == QLatin1String("<"))
        return c < 0;
    if (op == QLatin1String(">"))
        return c > 0;
    if (op == QLatin1String("<="))
        return c <= 0;
    if (op == QLatin1String(">="))
        return c >= 0;
    return true;
}

bool TGridProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    // Quick filters test only the shown text, case-insensitively; every entry must match.
    for (auto it = m_quick.constBegin(); it != m_quick.constEnd(); ++it) {
        const QString text = source->index(sourceRow, it.key(), sourceParent).data(Qt::DisplayRole).toString();
        if (!text.contains(it.value(), Qt::CaseInsensitive))
            return false;
    }
    // Conditions must all hold; the first failing one rejects the row.
    for (const TGridCondition &c : m_conditions) {
        const QModelIndex index = source->index(sourceRow, c.column, sourceParent);
        if (!meets(index.data(Qt::DisplayRole).toString(), index.data(Qt::EditRole), c.op, c.value))
            return false;
    }
    return true;
}

bool TGridProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant a = left.data(Qt::EditRole);
    const QVariant b = right.data(Qt::EditRole);
    // A null sorts before any value; two nulls are not less than each other, so they count as
    // equal.
    if (a.isNull() || b.isNull())
        return a.isNull() && !b.isNull();
    // If either side is a string, both sides are compared as text by the Czech collator.
    if (a.metaType().id() == QMetaType::QString || b.metaType().id() == QMetaType::QString)
        return czechCompare(a.toString(), b.toString()) < 0;
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return true;
    if (order == QPartialOrdering::Greater || order == QPartialOrdering::Equivalent)
        return false;
    // Values of types that cannot be ordered against each other fall back to comparing their
    // texts.
    return czechCompare(a.toString(), b.toString()) < 0;
}
