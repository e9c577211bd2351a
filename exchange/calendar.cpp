#include "exchange/calendar.h"

#include "data/apperror.h"
#include "data/dbtable.h"
#include "data/filecopy.h"
#include "data/formats.h"
#include "data/svcdm.h"
#include "evaluation/svccalc.h"

#include <QDir>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace Calendar {

namespace {

constexpr qint64 kindDeadline = 3;
constexpr qint64 unitKm = 1;
constexpr qint64 unitHours = 2;
constexpr qint64 unitDays = 3;

// More days than any calendar date is away from another.
constexpr double maxDays = 3.7e6;

const QString amountMask = QStringLiteral("### ##0.0");

QString amountText(double value, const QString &unit)
{
    return Formats::maskedNumber(value, amountMask) + QLatin1Char(' ') + unit;
}

QString codeMeaning(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("nic není třeba");
    case 1:
        return QStringLiteral("blíží se limitu");
    case 2:
        return QStringLiteral("termín běží");
    case 3:
        return QStringLiteral("k provedení");
    case 4:
        return QStringLiteral("dávno po limitu");
    default:
        return QStringLiteral("nelze vyhodnotit");
    }
}

// A stored date that names a day after day 0; invalid otherwise.
QDate storedDay(const QVariant &value)
{
    if (value.isNull())
        return {};
    const QDate date = TVyhodnot::storedDateToDate(value.toString());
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

// The engine's flag writes in a transaction of their own, told to the table
// component so that only the prescribed-work table reloads.
class FlagWrites
{
public:
    explicit FlagWrites(QSqlDatabase db)
        : m_db(std::move(db)), m_own(m_db.transaction()), m_before(TTable::totalChanges(m_db))
    {
    }
    ~FlagWrites()
    {
        if (m_own && !m_done && !m_db.commit())
            m_db.rollback();
    }
    void commit()
    {
        m_done = true;
        if (m_own && !m_db.commit()) {
            const QString message = m_db.lastError().text();
            m_db.rollback();
            throw AppError(message);
        }
        TTable::noteWrite(m_db, QStringLiteral("UKONY"), m_before, TTable::totalChanges(m_db));
    }

private:
    QSqlDatabase m_db;
    bool m_own;
    bool m_done = false;
    qint64 m_before;
};

// The day a work falls due: the end of a deadline term, the due day of
// work counted in days (the last performance plus the limit), the day km
// and hour work is expected to reach its limit or, over it, the day it did.
// Invalid when it has none (no limit, no usage lately, or the forecast
// lies beyond its horizon).
QDate dueDay(const Work &work, const TVyhodnot &e, const QDate &today)
{
    if (work.kind == kindDeadline)
        return work.expiry;
    if (work.unit == unitDays)
        return work.limit > 0 && std::abs(e.remaining) < maxDays ? today.addDays(qint64(e.remaining)) : QDate();
    if (work.unit == unitKm || work.unit == unitHours)
        return e.limitReached.isValid() ? e.limitReached : e.forecast;
    return {};
}

} // namespace

QString uidOf(qint64 workId)
{
    return QStringLiteral("predepsana-prace-%1@torvelka").arg(workId);
}

QList<Event> collect(QSqlDatabase db, const QDate &today)
{
    QList<Work> works;
    QList<qint64> ids;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT U.RECID, U.PRIZNAK, U.JEDNOTKA, U.HODNOTA, U.NAZEV, U.JEDN, U.NASLED, "
                                   "U.NASLED2, Z.NAZEV, Z.OZNACENI, Z.PRIZNAK FROM WUKONDET U "
                                   "JOIN ZARIZENI Z ON Z.RECID=U.ZARID ORDER BY U.ZARID, U.RECID")))
            throw AppError(q.lastError().text());
        while (q.next()) {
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
            ids.append(work.id);
            works.append(std::move(work));
        }
        if (q.lastError().isValid())
            throw AppError(q.lastError().text());
    }

    TVyhodnot engine(nullptr, db);
    engine.setToday(today);
    engine.setForecasting(true);
    engine.setLimitDays(true);
    const QDate day = engine.today();
    QList<Event> events;
    qsizetype next = 0;
    FlagWrites writes(db);
    engine.evaluateMany(ids, [&](const TVyhodnot &e) {
        const Work &work = works[next++];
        if (e.done)
            return;
        const QDate date = dueDay(work, e, day);
        // A day the file can name, its all-day end included.
        if (!date.isValid() || date < QDate(1, 1, 1) || date >= QDate(9999, 12, 31))
            return;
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
        if (e.remaining > 0)
            lines << QStringLiteral("Zbývá: ") + amountText(e.remaining, work.unitText);
        else
            lines << QStringLiteral("Překročeno: ") + amountText(std::abs(e.remaining), work.unitText);
        lines << QStringLiteral("Kód %1: %2").arg(e.resultCode).arg(codeMeaning(e.resultCode));
        // Overdue work goes on today, where it is seen, and says since when.
        if (date < day)
            lines << QStringLiteral("Po termínu od ") + Formats::dottedDate(date.addDays(1)) + QLatin1Char('.');
        if (date == e.forecast && !e.limitReached.isValid())
            lines << QStringLiteral("Datum je odhad podle provozu zařízení za poslední rok.");
        events.append(Event{uidOf(work.id), std::max(date, day), work.name + QStringLiteral(" – ") + work.device,
                            lines.join(QLatin1Char('\n'))});
    });
    writes.commit();
    return events;
}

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
            out += (c.unicode() < 32 && c != QLatin1Char('\t')) || c.unicode() == 127 ? QChar(u' ') : c;
        }
    }
    return out;
}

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

QByteArray encode(const QList<Event> &events, const QDateTime &stamp)
{
    QByteArray out;
    out.reserve(qsizetype(events.size()) * 420 + 256);
    auto line = [&out](const QString &text) { out += foldedLine(text.toUtf8()); };
    const QString stampText = stamp.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    line(QStringLiteral("BEGIN:VCALENDAR"));
    line(QStringLiteral("VERSION:2.0"));
    line(QStringLiteral("PRODID:-//Torvelka//Termíny údržby//CS"));
    line(QStringLiteral("CALSCALE:GREGORIAN"));
    line(QStringLiteral("METHOD:PUBLISH"));
    line(QStringLiteral("X-WR-CALNAME:Termíny údržby"));
    for (const Event &event : events) {
        const QString summary = escapedText(event.summary);
        line(QStringLiteral("BEGIN:VEVENT"));
        line(QStringLiteral("UID:") + event.uid);
        line(QStringLiteral("DTSTAMP:") + stampText);
        line(QStringLiteral("DTSTART;VALUE=DATE:") + event.date.toString(QStringLiteral("yyyyMMdd")));
        line(QStringLiteral("DTEND;VALUE=DATE:") + event.date.addDays(1).toString(QStringLiteral("yyyyMMdd")));
        line(QStringLiteral("SUMMARY:") + summary);
        line(QStringLiteral("DESCRIPTION:") + escapedText(event.description));
        line(QStringLiteral("TRANSP:TRANSPARENT"));
        line(QStringLiteral("BEGIN:VALARM"));
        line(QStringLiteral("ACTION:DISPLAY"));
        line(QStringLiteral("DESCRIPTION:") + summary);
        line(QStringLiteral("TRIGGER:-P7D"));
        line(QStringLiteral("END:VALARM"));
        line(QStringLiteral("END:VEVENT"));
    }
    line(QStringLiteral("END:VCALENDAR"));
    return out;
}

QString writtenMessage(int count, const QString &path)
{
    QString words;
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
    const QList<Event> events = collect(db, today);
    if (count)
        *count = int(events.size());
    return FileCopy::writeReplacing(path, encode(events, QDateTime::currentDateTimeUtc()), reason);
}

} // namespace Calendar
