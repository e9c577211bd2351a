/*
 * Builds a date picker dialog with a calendar above a right-aligned OK and cancel row. The caller
 * sets the starting date, runs the dialog and reads date() once it is accepted. OK, cancel and
 * activating a day in the calendar each close it.
 */
#include "widgets/calendarpopup.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

TCalendarPopup::TCalendarPopup(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      calendar(new QCalendarWidget(this)), bOK(new QPushButton(this)), bCan(new QPushButton(this))
{
    setObjectName(QStringLiteral("calendarPopup"));
    calendar->setObjectName(QStringLiteral("calendar"));
    // Czech day and month names, weeks from Monday, whatever the machine's locale.
    calendar->setLocale(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(true);
    bOK->setObjectName(QStringLiteral("bOK"));
    bCan->setObjectName(QStringLiteral("bCan"));
    bOK->setDefault(true);
    // These are default captions only; TDateEntry::showCalendar replaces them with its own.
    setButtonCaptions(QStringLiteral("OK"), QStringLiteral("Storno"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addWidget(bCan);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(calendar);
    layout->addLayout(buttons);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCan, &QPushButton::clicked, this, &QDialog::reject);
    // Double-clicking a day, or pressing Enter on it, accepts at once with that day selected.
    connect(calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

void TCalendarPopup::setDate(const QDate &date)
{
    calendar->setSelectedDate(date);
}

QDate TCalendarPopup::date() const
{
    return calendar->selectedDate();
}

void TCalendarPopup::setButtonCaptions(const QString &ok, const QString &cancel)
{
    bOK->setText(ok);
    bCan->setText(cancel);
}
