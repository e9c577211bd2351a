#pragma once

#include <QComboBox>
#include <QPointer>
#include <QVariant>

class TTable;

// A look-up drop-down: lists the names of a table (in the table's order) and
// stands for the key of the chosen row. Choice from the list only; typed
// letters search from the start of the names.
class TLookupCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit TLookupCombo(QWidget *parent = nullptr);

    // The table that feeds the list, its key field and the field shown.
    void setListSource(TTable *table, const QString &keyField, const QString &resultField);
    // Reads the list again from the table, keeping the key.
    void reloadList();

    // The key of the row shown; null when none is chosen.
    QVariant key() const;
    bool hasKey() const { return !key().isNull(); }
    // Shows the row with this key; no selection when there is none.
    void setKey(const QVariant &key);

signals:
    // The key changed, by the user or by setKey.
    void changed();

private:
    QPointer<TTable> m_table;
    QString m_keyField;
    QString m_resultField;
    bool m_reloading = false;
};
