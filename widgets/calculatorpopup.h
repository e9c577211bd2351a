#pragma once

#include <QDialog>

#include <optional>

class QLineEdit;

// The calculator of a number entry: an expression line with + - * / and
// brackets, numbers with the Czech decimal comma, and a key pad.
class TCalculatorPopup : public QDialog
{
    Q_OBJECT
public:
    explicit TCalculatorPopup(QWidget *parent = nullptr);

    void setValue(double value);
    // The value of the expression; nothing when it cannot be computed.
    std::optional<double> value() const;

    // Computes an expression such as "12,5 * (3 + 1)"; nothing for a wrong
    // expression or a division by zero.
    static std::optional<double> evaluate(const QString &expression);

    QLineEdit *display;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void press(const QString &key);
    void accept() override;
};
