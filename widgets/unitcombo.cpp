/*
 * Keeps m_values parallel to the items by index, so item i stands for m_values[i]; setValue and
 * value translate through that list.
 */
#include "widgets/unitcombo.h"

TUnitCombo::TUnitCombo(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    connect(this, &QComboBox::currentIndexChanged, this, &TUnitCombo::changed);
}

void TUnitCombo::fillUnits(const QStringList &items, const QStringList &values)
{
    clear();
    addItems(items);
    m_values = values;
    // Adding items to an empty combo box selects the first one; this clears that choice until
    // setValue runs.
    setCurrentIndex(-1);
}

void TUnitCombo::removeUnit(int index)
{
    if (index < 0 || index >= count())
        return;
    removeItem(index);
    if (index < m_values.size())
        m_values.removeAt(index);
}

void TUnitCombo::setValue(const QVariant &value)
{
    // For example, 2 or "2" becomes "2" and selects the item whose value string is "2".
    const QString text = value.isNull() ? QString() : QString::number(value.toLongLong());
    setCurrentIndex(value.isNull() ? -1 : int(m_values.indexOf(text)));
}

QVariant TUnitCombo::value() const
{
    const int index = currentIndex();
    if (index < 0 || index >= m_values.size())
        return QVariant(QMetaType(QMetaType::LongLong));
    return m_values[index].toLongLong();
}
