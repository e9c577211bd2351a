/*
 * A small calculator dialog: a line edit shows an expression, a 5×4 keypad and the keyboard feed
 * it through press, and a recursive-descent reader turns the text into a number or nothing.
 * setValue fills the display with a number selected in full, so a typed digit replaces it and an
 * operator extends it. Both the OK key and Enter end in accept, which closes the dialog only while
 * the display evaluates, so value read after acceptance holds a number.
 */
#include "widgets/calculatorpopup.h"

#include "data/formats.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

// A recursive-descent reader of + - * / ( ) over numbers.
class ExpressionReader
{
public:
    explicit ExpressionReader(const QString &text) : m_text(text) { }

    // Fails on any unparsed rest, such as the trailing ")" of "2)", and on an infinite result from
    // overflow.
    std::optional<double> read()
    {
        const std::optional<double> value = sum();
        skipBlanks();
        if (!value || m_pos != m_text.size() || !std::isfinite(*value))
            return std::nullopt;
        return value;
    }

private:
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    bool take(QChar c)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Precedence comes from the call chain: sum reads products and product reads factors, so
    // "2+3*4" gives 2 + 12 = 14; the loops make chains left-associative, so "8-3-2" is (8-3)-2 =
    // 3. A failed operand empties the whole value and ends the loop.
    std::optional<double> sum()
    {
        std::optional<double> value = product();
        while (value) {
            if (take(QLatin1Char('+'))) {
                const auto right = product();
                value = right ? std::optional(*value + *right) : std::nullopt;
            } else if (take(QLatin1Char('-'))) {
                const auto right = product();
                value = right ? std::optional(*value - *right) : std::nullopt;
            } else {
                break;
            }
        }
        return value;
    }
    std::optional<double> product()
    {
        std::optional<double> value = factor();
        while (value) {
            if (take(QLatin1Char('*'))) {
                const auto right = factor();
                value = right ? std::optional(*value * *right) : std::nullopt;
            } else if (take(QLatin1Char('/'))) {
                const auto right = factor();
                // Dividing by zero fails the expression rather than giving infinity.
                value = right && *right != 0 ? std::optional(*value / *right) : std::nullopt;
            } else {
                break;
            }
        }
        return value;
    }
    std::optional<double> factor()
    {
        // Signs nest by recursion, so "--2" reads as 2 and "-(1+2)" as -3.
        if (take(QLatin1Char('-'))) {
            const auto value = factor();
            return value ? std::optional(-*value) : std::nullopt;
        }
        if (take(QLatin1Char('+')))
            return factor();
        if (take(QLatin1Char('('))) {
            const auto value = sum();
            return value && take(QLatin1Char(')')) ? value : std::nullopt;
        }
        skipBlanks();
        const qsizetype start = m_pos;
        // A run of digits, commas and points goes whole to Formats::parseNumber, which decides
        // whether it is a number; "1.2.3" is read as one run and stands or falls there.
        while (m_pos < m_text.size()
               && (m_text[m_pos].isDigit() || m_text[m_pos] == QLatin1Char(',') || m_text[m_pos] == QLatin1Char('.')))
            ++m_pos;
        bool ok = false;
        const double value = Formats::parseNumber(m_text.mid(start, m_pos - start), &ok);
        return ok ? std::optional(value) : std::nullopt;
    }

    QString m_text;
    qsizetype m_pos = 0;
};

} // namespace

TCalculatorPopup::TCalculatorPopup(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      display(new QLineEdit(this))
{
    setObjectName(QStringLiteral("calculatorPopup"));
    setWindowTitle(QStringLiteral("Kalkulačka"));
    display->setObjectName(QStringLiteral("display"));
    display->setAlignment(Qt::AlignRight);
    display->installEventFilter(this);
    auto *layout = new QGridLayout(this);
    layout->addWidget(display, 0, 0, 1, 4);
    // Row 0 holds the display over all four columns, so key row r sits in grid row r + 1; each
    // button's object name is "key" plus its label, such as "keyOK".
    const char *keys[5][4] = {
        {"C", "(", ")", "/"}, {"7", "8", "9", "*"}, {"4", "5", "6", "-"}, {"1", "2", "3", "+"}, {"0", ",", "=", "OK"}};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) {
            const QString key = QString::fromLatin1(keys[r][c]);
            auto *button = new QPushButton(key, this);
            // Buttons take no focus and are no default, so the display keeps the keyboard and
            // Enter reaches the event filter instead of clicking a button.
            button->setAutoDefault(false);
            button->setFocusPolicy(Qt::NoFocus);
            button->setObjectName(QStringLiteral("key") + key);
            layout->addWidget(button, r + 1, c);
            connect(button, &QPushButton::clicked, this, [this, key] { press(key); });
        }
    }
}

bool TCalculatorPopup::eventFilter(QObject *watched, QEvent *event)
{
    // An operator typed over the whole shown value works on that value, as
    // on a pocket calculator; a digit starts a new number.
    if (watched == display && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // "=" computes; Enter computes, and on a computed value takes it.
        if (text == QLatin1String("=")) {
            press(QStringLiteral("="));
            return true;
        }
        // With Ctrl or Alt held, Enter passes on unhandled. For "2+3" the text differs from the
        // formatted result 5, so the first Enter shows 5 and the second accepts.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const auto result = value();
            if (result && display->text() == Formats::plainNumber(*result))
                accept();
            else
                press(QStringLiteral("="));
            return true;
        }
        // end(false) drops the selection and moves the cursor to the end; returning through the
        // base class still lets the line edit insert the operator there.
        if (text.size() == 1 && QStringLiteral("+-*/").contains(text) && display->hasSelectedText()
            && display->selectedText() == display->text())
            display->end(false);
    }
    return QDialog::eventFilter(watched, event);
}

void TCalculatorPopup::setValue(double value)
{
    display->setText(Formats::plainNumber(value));
    display->selectAll();
}

std::optional<double> TCalculatorPopup::value() const
{
    return evaluate(display->text());
}

std::optional<double> TCalculatorPopup::evaluate(const QString &expression)
{
    return ExpressionReader(expression).read();
}

void TCalculatorPopup::press(const QString &key)
{
    if (key == QLatin1String("C")) {
        display->clear();
    } else if (key == QLatin1String("=")) {
        // An expression that does not evaluate stays on the display as typed.
        if (const auto result = value())
            display->setText(Formats::plainNumber(*result));
    } else if (key == QLatin1String("OK")) {
        accept();
    } else {
        // Operator buttons follow the same rule as typed operators in the event filter.
        if (QStringLiteral("+-*/").contains(key) && display->selectedText() == display->text())
            display->end(false);
        display->insert(key);
    }
    display->setFocus();
}

void TCalculatorPopup::accept()
{
    // Enter computes; a wrong expression keeps the calculator open.
    if (value())
        QDialog::accept();
}
