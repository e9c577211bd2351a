#pragma once

#include <QVariant>
#include <QWidget>

#include <optional>

class QLineEdit;
class QToolButton;

// A number entry with a calculator pop-up. Numbers are typed and shown with
// the Czech decimal comma; a text that is not a number, or a number beyond
// the entry's range, has no value (it is never taken as 0) and is shown red.
class TNumberEntry : public QWidget
{
    Q_OBJECT
public:
    // The largest amount an entry takes: running states and the evaluation
    // add such amounts up in whole numbers, which must not overflow.
    static constexpr double largest = 999999999.0;

    explicit TNumberEntry(QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

    QString text() const;
    void setText(const QString &text);
    // The number typed; nothing when empty, not a number or out of range.
    std::optional<double> value() const;
    // Shows a stored value (a null value empties the entry).
    void setValue(const QVariant &value);
    void clear();
    bool isEmpty() const;
    // Empty, or a number within range.
    bool isAcceptable() const { return isEmpty() || value().has_value(); }

    void showCalculator();

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void markInvalid();

    QLineEdit *m_edit;
    QToolButton *m_button;
};
