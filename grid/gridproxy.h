#pragma once

#include <QSortFilterProxyModel>

// One condition of a grid's filter: a column, an operator and a value.
struct TGridCondition
{
    int column = 0;
    QString op; // "obsahuje", "začíná", "=", "<>", "<", ">", "<=", ">="
    QString value;
};

// What a grid shows of its table: the table's rows, narrowed by the grid's
// own filter conditions and quick filter, optionally in another order.
class TGridProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    TGridProxy(QAbstractItemModel *source, QObject *parent = nullptr);

    static QStringList operators();

    void setConditions(const QList<TGridCondition> &conditions);
    const QList<TGridCondition> &conditions() const { return m_conditions; }
    void setQuickFilter(int column, const QString &text);
    QString quickFilter(int column) const { return m_quick.value(column); }

    // Whether a cell (its shown text and its value) meets one condition.
    static bool meets(const QString &text, const QVariant &value, const QString &op, const QString &wanted);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QList<TGridCondition> m_conditions;
    QHash<int, QString> m_quick;
};
