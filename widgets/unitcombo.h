#pragma once

#include <QComboBox>
#include <QStringList>
#include <QVariant>

// A drop-down list without typing whose items stand for stored values (the
// measure units "km", "hod", "dnů" for 1, 2, 3). A value that no item
// stands for shows no selection.
class TUnitCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit TUnitCombo(QWidget *parent = nullptr);

    // Replaces the items and their stored values.
    void fillUnits(const QStringList &items, const QStringList &values);
    // Removes one item and its value.
    void removeUnit(int index);
    const QStringList &values() const { return m_values; }

    // Selects the item of a stored value; no selection for any other.
    void setValue(const QVariant &value);
    // The stored value of the selected item as a number; null without selection.
    QVariant value() const;

signals:
    // The selection changed, by the user or by setValue.
    void changed();

private:
    QStringList m_values;
};
