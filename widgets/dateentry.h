#pragma once

#include <QDate>
#include <QWidget>

class QLineEdit;
class QToolButton;

// A date entry that can be empty: the date is typed as DD.MM.YYYY (at most
// ten characters) or in a short form ("1.1.26", "010126"), or picked from a
// calendar pop-up behind the button. Leaving the entry (or Enter) shows a
// typed date as DD.MM.YYYY; an unreadable one stays as typed, shown red
// with a tool tip that names the expected form.
class TDateEntry : public QWidget
{
    Q_OBJECT
public:
    explicit TDateEntry(QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

    QString text() const;
    void setText(const QString &text);
    // The typed date; invalid when the entry is empty or holds no valid date.
    QDate date() const;
    // Shows the date; an invalid date empties the entry.
    void setDate(const QDate &date);
    void clear();
    // Nothing typed (blanks count as nothing).
    bool isEmpty() const;
    // The text is a valid date after day 0 (30 December 1899).
    bool hasValidDate() const;

    // The calendar pop-up's title and button captions.
    void setCalendarTitle(const QString &title) { m_calendarTitle = title; }
    QString calendarTitle() const { return m_calendarTitle; }
    void setCalendarButtons(const QString &ok, const QString &cancel);
    // Opens the calendar at the entry's date (today when it has none).
    void showCalendar();
    // Shows a typed date as DD.MM.YYYY, or marks the text as no date.
    void normalize();
    bool isMarked() const { return m_marked; }
    static QString expectedForm();

signals:
    void changed();
    // The typing part got or lost the keyboard focus.
    void entered();
    void left();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mark(bool invalid);

    QLineEdit *m_edit;
    QToolButton *m_button;
    QString m_calendarTitle = QStringLiteral("Vyberte datum");
    QString m_okCaption = QStringLiteral("OK");
    QString m_cancelCaption = QStringLiteral("Storno");
    bool m_marked = false;
};
