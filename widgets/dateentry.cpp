/*
 * Joins a line edit and a calendar button into one date entry. Text becomes a date only on demand,
 * through date(). normalize() runs when the edit loses focus or gets Enter: it rewrites a readable
 * date in dotted form or marks the text red. The mark goes as soon as the text is readable or
 * empty again. The calendar pop-up writes its choice back through setDate(), and an event filter
 * on the edit supplies the focus signals and the Alt+Down shortcut.
 */
#include "widgets/dateentry.h"

#include "data/formats.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "widgets/calendarpopup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

TDateEntry::TDateEntry(QWidget *parent) : QWidget(parent), m_edit(new QLineEdit(this)), m_button(new QToolButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    m_edit->setObjectName(QStringLiteral("text"));
    m_edit->setMaxLength(10);
    // Digits and dots only; whether they make a date is decided by date().
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9. ]{0,10}")), m_edit));
    // The width fits a full date plus one spare character, with a small margin.
    m_edit->setMinimumWidth(m_edit->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 8);
    m_button->setObjectName(QStringLiteral("calendarButton"));
    m_button->setText(QStringLiteral("…"));
    m_button->setIcon(programIcon(QStringLiteral("calendar")));
    m_button->setToolTip(QStringLiteral("Kalendář (Alt+↓)"));
    m_button->setAccessibleName(QStringLiteral("Kalendář"));
    // Tab skips the button, which takes no focus; the calendar is reached by a click or by
    // Alt+Down.
    m_button->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        // A mark goes as soon as the text is a date again; it comes only
        // when the user leaves an unreadable one.
        if (m_marked && (isEmpty() || hasValidDate()))
            mark(false);
        // This fires on every change, whether typed or set from code, including setDate and
        // normalize.
        emit changed();
    });
    connect(m_button, &QToolButton::clicked, this, &TDateEntry::showCalendar);
}

QString TDateEntry::text() const
{
    return m_edit->text();
}

void TDateEntry::setText(const QString &text)
{
    // The text is cut to the edit's ten characters. Unlike typed text, text set here is marked at
    // once when it holds no date.
    m_edit->setText(text.left(10));
    mark(!isEmpty() && !hasValidDate());
}

QDate TDateEntry::date() const
{
    const QDate date = Formats::parseTypedDate(m_edit->text());
    // A date at or before day zero counts as no date, so it is marked like unreadable text.
    return date.isValid() && date > Formats::dayZero() ? date : QDate();
}

void TDateEntry::setDate(const QDate &date)
{
    m_edit->setText(Formats::dottedDate(date));
    mark(false);
}

void TDateEntry::normalize()
{
    if (isEmpty())
        return;
    const QDate typed = date();
    if (!typed.isValid()) {
        mark(true);
        return;
    }
    const QString shown = Formats::dottedDate(typed);
    // The text is rewritten only when the form differs, so an already dotted date emits no
    // changed().
    if (m_edit->text() != shown)
        m_edit->setText(shown);
    mark(false);
}

void TDateEntry::mark(bool invalid)
{
    m_marked = invalid;
    m_edit->setStyleSheet(invalid ? QStringLiteral("QLineEdit { color: red; }") : QString());
    m_edit->setToolTip(invalid ? expectedForm() : QString());
}

QString TDateEntry::expectedForm()
{
    return QStringLiteral("Datum zadejte ve tvaru DD.MM.RRRR, např. 15.09.2026 (také 15.9.26 nebo 150926).");
}

void TDateEntry::clear()
{
    m_edit->clear();
}

bool TDateEntry::isEmpty() const
{
    return m_edit->text().trimmed().isEmpty();
}

bool TDateEntry::hasValidDate() const
{
    return date().isValid();
}

void TDateEntry::setCalendarButtons(const QString &ok, const QString &cancel)
{
    m_okCaption = ok;
    m_cancelCaption = cancel;
}

void TDateEntry::showCalendar()
{
    if (!isEnabled())
        return;
    TCalendarPopup popup(window());
    // F1 in the pop-up opens the topic of the entry it belongs to.
    setHelpContext(&popup, helpTopicOf(this));
    popup.setWindowTitle(m_calendarTitle);
    popup.setButtonCaptions(m_okCaption, m_cancelCaption);
    // For example, an empty or unreadable entry opens the calendar on today.
    popup.setDate(hasValidDate() ? date() : Formats::today());
    // Cancelling leaves the typed text untouched.
    if (popup.exec() == QDialog::Accepted)
        setDate(popup.date());
    m_edit->setFocus();
}

bool TDateEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn)
            emit entered();
        else if (event->type() == QEvent::FocusOut) {
            normalize();
            emit left();
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Enter is normalized but not consumed, so the edit still handles it afterwards.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                normalize();
            if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) {
                showCalendar();
                // Consumed, so the edit never sees Alt+Down.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
