#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;
class QPushButton;

// The calendar of a date entry: a month view with OK and cancel buttons.
class TCalendarPopup : public QDialog
{
    Q_OBJECT
public:
    explicit TCalendarPopup(QWidget *parent = nullptr);

    void setDate(const QDate &date);
    QDate date() const;
    void setButtonCaptions(const QString &ok, const QString &cancel);

    QCalendarWidget *calendar;
    QPushButton *bOK;
    QPushButton *bCan;
};
