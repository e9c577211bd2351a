#pragma once

// The due dates of the prescribed work in a calendar file (iCalendar,
// RFC 5545): one all-day event per active prescribed work that has a date,
// with an alarm a week before. Calendar programs import it and, since every
// work keeps its UID from one export to the next, update the events they
// have instead of adding them again. Non-visual.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace Calendar {

struct Event
{
    QString uid;
    QDate date;
    QString summary; // "work – device"
    QString description; // lines separated by '\n'
};

// Every prescribed work of every device is evaluated (which writes their
// active flags, as every evaluation does); an active one gets an event on
// the end of its deadline term (deadline work), on its due day (work
// counted in days: the last performance plus the limit), or on the day its
// limit is expected to be reached (work counted in km or hours, see
// TVyhodnot::setForecasting). Work without such a day gets none, and so
// does km and hour work whose forecast lies beyond its horizon. Overdue
// work, whose day has passed, goes on today, where a calendar shows it
// first, and its description says since when it is overdue (the day after
// its due day; for km and hour work the due day is the day of the record
// with which the limit was reached). Events by device and work RECID.
// `today` invalid: the calendar date. Throws AppError.
QList<Event> collect(QSqlDatabase db, const QDate &today = QDate());

// The events of collect(), in its order, each handed to `visit` as soon as
// it is known. The devices are evaluated a few at a time, so that what is
// held meanwhile does not grow with the fleet. Throws AppError.
void forEachEvent(QSqlDatabase db, const std::function<void(const Event &)> &visit, const QDate &today = QDate());

// The stable UID of a prescribed work's event.
QString uidOf(qint64 workId);

// The file's bytes: UTF-8, CRLF line ends, lines folded at 75 octets.
QByteArray encode(const QList<Event> &events, const QDateTime &stamp);

// The same bytes in three parts, for a file written as its events come:
// the calendar's head, each event's lines (`stamp` as stampText gives it)
// and the calendar's end.
QByteArray encodedHead();
QByteArray encodedEvent(const Event &event, const QString &stamp);
QByteArray encodedEnd();
QString stampText(const QDateTime &stamp);

// A TEXT value with backslashes, semicolons, commas and line breaks escaped;
// other control characters become spaces.
QString escapedText(const QString &text);

// One content line with its CRLF, folded so that no line exceeds 75 octets
// (continuations start with a space; UTF-8 characters are never split).
QByteArray foldedLine(const QByteArray &line);

// What the export says when it has written `count` events into `path`:
// "Zapsáno 12 událostí do souboru /cesta/terminy.ics.", the words in the
// number's form.
QString writtenMessage(int count, const QString &path);

// Writes the calendar to a temporary file beside `path`, each event as it
// is computed, then renames it over `path`. False with `reason` when the
// file cannot be written; the target is then as it was (and when not even
// the temporary file can be made, nothing is evaluated). `count` gets the
// number of events. Evaluation errors throw AppError, the target unchanged.
bool writeFile(QSqlDatabase db, const QString &path, QString *reason = nullptr, int *count = nullptr,
               const QDate &today = QDate());

} // namespace Calendar
