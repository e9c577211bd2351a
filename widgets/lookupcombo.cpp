/*
 * Fills a read-only combo box from an open table, one item per row, with the shown field as text
 * and the key field as item data. A key is read and set through that data. m_reloading keeps the
 * refill from emitting changed() item by item.
 */
#include "widgets/lookupcombo.h"

#include "data/dbtable.h"

#include <QAbstractItemView>

TLookupCombo::TLookupCombo(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setMaxVisibleItems(20);
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_reloading)
            emit changed();
    });
}

void TLookupCombo::setListSource(TTable *table, const QString &keyField, const QString &resultField)
{
    m_table = table;
    m_keyField = keyField;
    m_resultField = resultField;
    reloadList();
}

void TLookupCombo::reloadList()
{
    const QVariant kept = key();
    m_reloading = true;
    clear();
    // A closed table, or one already deleted (the QPointer then reads null), leaves the list
    // empty.
    if (m_table && m_table->isOpen()) {
        const int keyIndex = m_table->fieldIndex(m_keyField);
        const int resultIndex = m_table->fieldIndex(m_resultField);
        for (int row = 0; row < m_table->recordCount(); ++row)
            addItem(m_table->valueAt(row, resultIndex).toString(), m_table->valueAt(row, keyIndex));
    }
    // The kept key is chosen again below, after the flag is cleared.
    setCurrentIndex(-1);
    m_reloading = false;
    setKey(kept);
}

QVariant TLookupCombo::key() const
{
    const int index = currentIndex();
    return index < 0 ? QVariant() : itemData(index);
}

void TLookupCombo::setKey(const QVariant &key)
{
    int found = -1;
    if (!key.isNull()) {
        for (int i = 0; i < count(); ++i) {
            // Keys compare as whole numbers, so a key given as the string "5" finds the item
            // holding 5.
            if (itemData(i).toLongLong() == key.toLongLong()) {
                found = i;
                break;
            }
        }
    }
    // The key is already shown, or still absent, so the selection is left alone.
    if (found == currentIndex())
        return;
    setCurrentIndex(found);
}
