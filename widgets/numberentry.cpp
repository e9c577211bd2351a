/*
 * Joins a right-aligned line edit and a calculator button into one number entry. Every text change
 * re-runs markInvalid(), which reads value() and shows the text red when it is neither empty nor a
 * number within largest. The text itself stays as typed. showCalculator() hands the current value
 * to the pop-up and writes an accepted result back as text, which then goes through the same
 * check.
 */
#include "widgets/numberentry.h"

#include "data/formats.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "widgets/calculatorpopup.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <cmath>

TNumberEntry::TNumberEntry(QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_button(new QToolButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    m_edit->setObjectName(QStringLiteral("text"));
    m_edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_edit->setMaxLength(24);
    // Signs, digits, blanks and the decimal comma (or point); the rest is
    // refused as it is typed.
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+0-9 ,.]*")), m_edit));
    m_button->setObjectName(QStringLiteral("calculatorButton"));
    m_button->setText(QStringLiteral("="));
    m_button->setIcon(programIcon(QStringLiteral("calculator")));
    m_button->setToolTip(QStringLiteral("Kalkulačka (Alt+↓)"));
    m_button->setAccessibleName(QStringLiteral("Kalkulačka"));
    m_button->setFocusPolicy(Qt::NoFocus);
    // Focus given to the entry goes to its edit.
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        // Typed text and text set from code are both checked here, so setText and setValue also
        // update the red mark.
        markInvalid();
        emit changed();
    });
    connect(m_button, &QToolButton::clicked, this, &TNumberEntry::showCalculator);
}

QString TNumberEntry::text() const
{
    return m_edit->text();
}

void TNumberEntry::setText(const QString &text)
{
    m_edit->setText(text);
}

std::optional<double> TNumberEntry::value() const
{
    bool ok = false;
    const double number = Formats::parseNumber(m_edit->text(), &ok);
    // For example, text that parses to 1000000000 exceeds largest by one and so has no value,
    // though it is a number.
    if (!ok || std::fabs(number) > largest)
        return std::nullopt;
    return number;
}

void TNumberEntry::setValue(const QVariant &value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // A value that cannot be read as a number empties the entry, just as a null one does.
    m_edit->setText(value.isNull() || !ok ? QString() : Formats::plainNumber(number));
}

void TNumberEntry::clear()
{
    m_edit->clear();
}

bool TNumberEntry::isEmpty() const
{
    return m_edit->text().trimmed().isEmpty();
}

void TNumberEntry::markInvalid()
{
    const bool acceptable = isAcceptable();
    m_edit->setStyleSheet(acceptable ? QString() : QStringLiteral("QLineEdit { color: red; }"));
    m_edit->setToolTip(acceptable ? QString() : QStringLiteral("Zadejte číslo, např. 1 234,5"));
}

void TNumberEntry::showCalculator()
{
    if (!isEnabled())
        return;
    TCalculatorPopup popup(window());
    // F1 in the pop-up opens the topic of the entry it belongs to.
    setHelpContext(&popup, helpTopicOf(this));
    // An empty or invalid entry starts the calculator at 0.
    popup.setValue(value().value_or(0));
    if (popup.exec() == QDialog::Accepted && popup.value())
        m_edit->setText(Formats::plainNumber(*popup.value()));
    m_edit->setFocus();
}

bool TNumberEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) {
            showCalculator();
            // Consumed, so the edit never sees Alt+Down.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
