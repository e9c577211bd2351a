/*
 * Turns every device's prescribed works into all-day calendar events and writes them as iCalendar
 * bytes. workOrder lists the work RECIDs by device and RECID and cuts them into slices of
 * devicesPerSlice devices. forEachEvent handles one slice at a time: it reads the slice's works,
 * runs the engine over the same ids, and eventOf turns each evaluation into an Event or drops it.
 * The encoded* functions build the bytes through escapedText and foldedLine, and writeFile streams
 * them into a replacing writer. The flag writes opened before the slices are committed only after
 * the last slice, so an AppError thrown midway leaves them uncommitted.
 */
#include "exchange/calendar.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/dbtable.h"
#include "data/filecopy.h"
#include "data/formats.h"
#include "evaluation/dueday.h"
#include "evaluation/engine.h"
#include "evaluation/workflags.h"

#include <QDir>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Calendar {

namespace {

// Works of this kind describe their term (start – expiry) instead of a limit in eventOf.
constexpr qint64 kindDeadline = 3;

const QString amountMask = QStringLiteral("### ##0.0");

QString amountText(double value, const QString &unit)
{
    // The value formatted by amountMask, then a space and the unit text.
    return Formats::maskedNumber(value, amountMask) + QLatin1Char(' ') + unit;
}

QString codeMeaning(int code)
{
    return DueDay::codeMeaning(code);
}

// A stored date that names a day after day 0; invalid otherwise.
QDate storedDay(const QVariant &value)
{
    if (value.isNull())
        return {};
    const QDate date = TVyhodnot::storedDateToDate(value.toString());
    // A day on or before day zero counts as no day, so readWork leaves expiry or termStart invalid
    // for it.
    return date > Formats::dayZero() ? date : QDate();
}

struct Work
{
    qint64 id = 0;
    qint64 kind = 0;
    qint64 unit = 0;
    double limit = 0;
    QString name;
    QString unitText;
    QDate expiry;
    QDate termStart;
    QString device;
};

// The day a work falls due (evaluation/dueday.h).
QDate dueDay(const Work &work, const TVyhodnot &e, const QDate &today)
{
    // Combines the work's kind, unit, limit and expiry with the evaluation's remaining amount,
    // forecast and limit-reached day.
    return DueDay::of({work.kind, work.unit, work.limit, work.expiry, e.remaining, e.forecast, e.limitReached}, today);
}

} // namespace

QString uidOf(qint64 workId)
{
    // Depends only on the RECID, so each export gives a work the same UID.
    return QStringLiteral("predepsana-prace-%1@torvelka").arg(workId);
}

namespace {

// Devices evaluated together. Up to 64 the engine reads just their rows, by
// the connection's index of each device's rows, as the due count does; the
// works, records and events of a slice are all that is held at a time.
constexpr int devicesPerSlice = 50;

const QString workColumns =
    QStringLiteral("SELECT U.RECID, U.PRIZNAK, U.JEDNOTKA, U.HODNOTA, U.NAZEV, U.JEDN, U.NASLED, "
                   "U.NASLED2, Z.NAZEV, Z.OZNACENI, Z.PRIZNAK FROM WUKONDET U JOIN ZARIZENI Z ON Z.RECID=U.ZARID");

Work readWork(const QSqlQuery &q)
{
    Work work;
    work.id = q.value(0).toLongLong();
    work.kind = Formats::wholeNumber(q.value(1));
    work.unit = Formats::wholeNumber(q.value(2));
    work.limit = q.value(3).isNull() ? 0.0 : q.value(3).toDouble();
    work.name = q.value(4).toString();
    work.unitText = q.value(5).toString();
    work.expiry = storedDay(q.value(6));
    work.termStart = storedDay(q.value(7));
    work.device = Tdm::deviceTitleOf(q.value(8), q.value(9), q.value(10));
    return work;
}

// The works to evaluate, in the order of their events (by device and work
// RECID), cut into slices of devicesPerSlice devices: the works' RECIDs and
// where each slice ends.
struct WorkOrder
{
    std::vector<qint64> ids;
    std::vector<std::size_t> sliceEnds;
};

// Example with 50 devices per slice: when the 51st device's first work arrives, sliceEnds gets the
// number of works read so far, and counting restarts at that device. The final push closes the
// last slice; with no rows at all sliceEnds is {0}, an empty slice that forEachEvent skips.
WorkOrder workOrder(QSqlDatabase db)
{
    WorkOrder order;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT U.RECID, U.ZARID FROM WUKONDET U JOIN ZARIZENI Z ON Z.RECID=U.ZARID "
                               "ORDER BY U.ZARID, U.RECID")))
        throw AppError(q.lastError().text());
    qint64 lastDevice = 0;
    int devices = 0;
    while (q.next()) {
        const qint64 device = q.value(1).toLongLong();
        // The empty check makes the first row start a device even when its ZARID equals the
        // initial lastDevice of 0.
        if (order.ids.empty() || device != lastDevice) {
            if (devices == devicesPerSlice) {
                order.sliceEnds.push_back(order.ids.size());
                devices = 0;
            }
            ++devices;
            lastDevice = device;
        }
        order.ids.push_back(q.value(0).toLongLong());
    }
    if (q.lastError().isValid())
        throw AppError(q.lastError().text());
    order.sliceEnds.push_back(order.ids.size());
    return order;
}

// The works of a slice, in its order.
QList<Work> readWorks(QSqlDatabase db, const QList<qint64> &ids)
{
    QStringList numbers;
    numbers.reserve(ids.size());
    for (const qint64 id : ids)
        numbers << QString::number(id);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(workColumns + QStringLiteral(" WHERE U.RECID IN (") + numbers.join(QLatin1Char(','))
                + QLatin1Char(')')))
        throw AppError(q.lastError().text());
    // The IN query returns rows in no set order, so they are collected by RECID and then laid out
    // in the order of `ids`.
    QHash<qint64, Work> byId;
    byId.reserve(ids.size());
    while (q.next()) {
        Work work = readWork(q);
        byId.insert(work.id, std::move(work));
    }
    if (q.lastError().isValid())
        throw AppError(q.lastError().text());
    QList<Work> works;
    works.reserve(ids.size());
    for (const qint64 id : ids)
        works.append(byId.value(id));
    return works;
}

// The event of an evaluated work on `day` (today); false when it has none.
bool eventOf(const Work &work, const TVyhodnot &e, const QDate &day, Event &event)
{
    // Done works get no event.
    if (e.done)
        return false;
    const QDate date = dueDay(work, e, day);
    // A day the file can name, its all-day end included.
    if (!date.isValid() || date < QDate(1, 1, 1) || date >= QDate(9999, 12, 31))
        return false;
    QStringList lines;
    if (work.kind == kindDeadline) {
        if (work.termStart.isValid())
            lines << QStringLiteral("Termín: ") + Formats::dottedDate(work.termStart) + QStringLiteral(" – ")
                         + Formats::dottedDate(work.expiry);
        else
            lines << QStringLiteral("Termín: do ") + Formats::dottedDate(work.expiry);
    } else {
        lines << QStringLiteral("Limit: ") + amountText(work.limit, work.unitText);
    }
    // A remaining amount of zero or less is reported as exceeded, shown by its magnitude.
    if (e.remaining > 0)
        lines << QStringLiteral("Zbývá: ") + amountText(e.remaining, work.unitText);
    else
        lines << QStringLiteral("Překročeno: ") + amountText(std::abs(e.remaining), work.unitText);
    lines << QStringLiteral("Kód %1: %2").arg(e.resultCode).arg(codeMeaning(e.resultCode));
    // Overdue work goes on today, where it is seen, and says since when.
    if (date < day)
        lines << QStringLiteral("Po termínu od ") + Formats::dottedDate(date.addDays(1)) + QLatin1Char('.');
    // The note appears only when the day is the forecast and the limit has not been reached by a
    // record.
    if (date == e.forecast && !e.limitReached.isValid())
        lines << QStringLiteral("Datum je odhad podle provozu zařízení za poslední rok.");
    // Overdue events are moved to `day`; the event's day is never before it.
    event = Event{uidOf(work.id), std::max(date, day), work.name + QStringLiteral(" – ") + work.device,
                  lines.join(QLatin1Char('\n'))};
    return true;
}

} // namespace

void forEachEvent(QSqlDatabase db, const std::function<void(const Event &)> &visit, const QDate &today)
{
    const WorkOrder order = workOrder(db);
    TVyhodnot engine(nullptr, db);
    engine.setToday(today);
    engine.setForecasting(true);
    engine.setLimitDays(true);
    // Read back from the engine, so an invalid `today` becomes the date the engine settled on.
    const QDate day = engine.today();
    // Created before the first evaluation and committed at the end, so every slice's flags go out
    // together.
    WorkFlags::Writes writes(db);
    std::size_t begin = 0;
    for (const std::size_t end : order.sliceEnds) {
        // The slice's RECIDs, [begin, end) of order.ids.
        const QList<qint64> ids(order.ids.begin() + qsizetype(begin), order.ids.begin() + qsizetype(end));
        begin = end;
        if (ids.isEmpty())
            continue;
        const QList<Work> works = readWorks(db, ids);
        qsizetype next = 0;
        Event event;
        // works[next++] pairs each evaluation with a work by position, so this relies on
        // evaluateMany reporting in the order of `ids`. `event` is reused for every work and is
        // only meaningful when eventOf returns true.
        engine.evaluateMany(ids, [&](const TVyhodnot &e) {
            if (eventOf(works[next++], e, day, event))
                visit(event);
        });
    }
    writes.commit();
}

QList<Event> collect(QSqlDatabase db, const QDate &today)
{
    QList<Event> events;
    forEachEvent(
        db, [&events](const Event &event) { events.append(event); }, today);
    return events;
}

// Example: "a;b\r\nc" becomes "a\;b\nc" with a literal backslash-n, since a CR before an LF is
// dropped and the LF gives the escape.
QString escapedText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case ';':
            out += QStringLiteral("\\;");
            break;
        case ',':
            out += QStringLiteral("\\,");
            break;
        case '\r':
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                break; // CRLF: one line break
            out += QStringLiteral("\\n");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        default:
            // Other characters below 32 except tab, and DEL, become spaces; tab passes through.
            out += (c.unicode() < 32 && c != QLatin1Char('\t')) || c.unicode() == 127 ? QChar(u' ') : c;
        }
    }
    return out;
}

// Example: a 160-byte line becomes 75 bytes, then "\r\n " plus 74 bytes (75 octets with the
// space), then "\r\n " plus the last 11 bytes and the final CRLF.
QByteArray foldedLine(const QByteArray &line)
{
    constexpr qsizetype limit = 75;
    QByteArray out;
    out.reserve(line.size() + line.size() / 70 * 3 + 2);
    qsizetype pos = 0;
    qsizetype room = limit;
    while (line.size() - pos > room) {
        qsizetype cut = pos + room;
        // Not inside a UTF-8 character: continuation bytes are 10xxxxxx.
        while (cut > pos && (uchar(line.at(cut)) & 0xC0) == 0x80)
            --cut;
        out.append(line.constData() + pos, cut - pos);
        out.append("\r\n ");
        pos = cut;
        room = limit - 1;
    }
    out.append(line.constData() + pos, line.size() - pos);
    out.append("\r\n");
    return out;
}

QString stampText(const QDateTime &stamp)
{
    // Basic UTC form, e.g. 20240115T083000Z for 08:30:00 UTC.
    return stamp.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QByteArray encodedHead()
{
    QByteArray out;
    for (const QString &text :
         {QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
          QStringLiteral("PRODID:-//Torvelka//Termíny údržby//CS"), QStringLiteral("CALSCALE:GREGORIAN"),
          QStringLiteral("METHOD:PUBLISH"), QStringLiteral("X-WR-CALNAME:Termíny údržby")})
        out += foldedLine(text.toUtf8());
    return out;
}

QByteArray encodedEvent(const Event &event, const QString &stamp)
{
    QByteArray out;
    out.reserve(512);
    auto line = [&out](const QString &text) { out += foldedLine(text.toUtf8()); };
    const QString summary = escapedText(event.summary);
    line(QStringLiteral("BEGIN:VEVENT"));
    line(QStringLiteral("UID:") + event.uid);
    line(QStringLiteral("DTSTAMP:") + stamp);
    line(QStringLiteral("DTSTART;VALUE=DATE:") + event.date.toString(QStringLiteral("yyyyMMdd")));
    // DTEND of a date event is exclusive, so a one-day event ends the next day.
    line(QStringLiteral("DTEND;VALUE=DATE:") + event.date.addDays(1).toString(QStringLiteral("yyyyMMdd")));
    line(QStringLiteral("SUMMARY:") + summary);
    line(QStringLiteral("DESCRIPTION:") + escapedText(event.description));
    line(QStringLiteral("TRANSP:TRANSPARENT"));
    line(QStringLiteral("BEGIN:VALARM"));
    line(QStringLiteral("ACTION:DISPLAY"));
    line(QStringLiteral("DESCRIPTION:") + summary);
    // Fires seven days before DTSTART.
    line(QStringLiteral("TRIGGER:-P7D"));
    line(QStringLiteral("END:VALARM"));
    line(QStringLiteral("END:VEVENT"));
    return out;
}

QByteArray encodedEnd()
{
    return foldedLine(QByteArrayLiteral("END:VCALENDAR"));
}

QByteArray encode(const QList<Event> &events, const QDateTime &stamp)
{
    QByteArray out;
    out.reserve(qsizetype(events.size()) * 420 + 256);
    // One stamp serves as every event's DTSTAMP.
    const QString stampLine = stampText(stamp);
    out += encodedHead();
    for (const Event &event : events)
        out += encodedEvent(event, stampLine);
    out += encodedEnd();
    return out;
}

QString writtenMessage(int count, const QString &path)
{
    QString words;
    // Czech number forms: 1 takes the singular, 2 to 4 the paucal, and everything else (0,
    // negatives, 5 and up) the genitive plural, e.g. 12 gives "Zapsáno 12 událostí".
    if (count == 1)
        words = QStringLiteral("Zapsána %1 událost");
    else if (count >= 2 && count <= 4)
        words = QStringLiteral("Zapsány %1 události");
    else
        words = QStringLiteral("Zapsáno %1 událostí");
    return words.arg(count) + QStringLiteral(" do souboru ") + QDir::toNativeSeparators(path) + QLatin1Char('.');
}

bool writeFile(QSqlDatabase db, const QString &path, QString *reason, int *count, const QDate &today)
{
    // Zeroed first so a failed open still reports no events.
    if (count)
        *count = 0;
    FileCopy::ReplacingWriter out(path);
    if (!out.isOpen()) {
        if (reason)
            *reason = out.error();
        return false;
    }
    // Taken once, so every event of the file shares the same DTSTAMP.
    const QString stamp = stampText(Formats::now().toUTC());
    int events = 0;
    // A failed write drops the rest; the evaluation still goes on to its
    // end, so that the works' flags are all written as by any evaluation.
    out.write(encodedHead());
    forEachEvent(
        db,
        [&](const Event &event) {
            out.write(encodedEvent(event, stamp));
            ++events;
        },
        today);
    out.write(encodedEnd());
    if (count)
        *count = events;
    // Only here does the temporary file replace `path`; on failure `reason` gets the writer's
    // message.
    return out.commit(reason);
}

} // namespace Calendar
