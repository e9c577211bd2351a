// The calendar export: which prescribed work gets an event on which day, the
// texts, the alarm and the UIDs, read back by an independent iCalendar
// parser (python3-icalendar); and the file's lines as the format wants them.

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/formats.h"
#include "data/serverhandle.h"
#include "exchange/calendar.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

namespace {

const QDate today(2026, 12, 16);

QString day(int offset)
{
    return Formats::toStoredDate(today.addDays(offset));
}

// What the parser found in a file.
QJsonObject readBack(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral(PYTHON3), {QStringLiteral(ICS_READER), path});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

class TestCalendar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eventsOfTheFleet();
    void uidsStayAcrossExports();
    void linesAsTheFormatWants_data();
    void linesAsTheFormatWants();
    void unwritableTargetStaysAsItWas();
    void overdueWorkGoesOnToday_data();
    void overdueWorkGoesOnToday();
    void recordNumbersBeyond32Bits();
    void manyDevicesInDeviceOrder();
    void failedEvaluationLeavesTheTargetAsItWas();
    void writtenMessage_data();
    void writtenMessage();

private:
    // A fleet with one work of every kind that has or has no date.
    void fillFleet(TestDb &db);
    int work(TestDb &db, int zarId, const QString &name, int kind, int unit, double limit,
             const QVariant &termStart = QVariant(), const QVariant &expiry = QVariant());
    QHash<QString, int> m_work;
};

void TestCalendar::initTestCase()
{
    QVERIFY2(QFile::exists(QStringLiteral(PYTHON3)), "python3 is needed (tools/setup.sh)");
    QProcess probe;
    probe.start(QStringLiteral(PYTHON3), {QStringLiteral("-c"), QStringLiteral("import icalendar")});
    QVERIFY(probe.waitForFinished(60000));
    QVERIFY2(probe.exitCode() == 0, "python3-icalendar is needed (tools/setup.sh)");
}

int TestCalendar::work(TestDb &db, int zarId, const QString &name, int kind, int unit, double limit,
                       const QVariant &termStart, const QVariant &expiry)
{
    const qint64 nameId = db.insert(QStringLiteral("INSERT INTO NAZVYUK (NAZEV) VALUES (?)"), {name});
    const int id = int(db.insert(QStringLiteral("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, NASLED2, "
                                                "NASLED) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                 {zarId, kind, nameId, unit, limit, termStart, expiry}));
    m_work.insert(name, id);
    return id;
}

void TestCalendar::fillFleet(TestDb &db)
{
    m_work.clear();
    // A name with the characters a calendar file escapes, long enough to fold.
    const int truck = int(
        db.insert(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP, PRIZNAK) "
                                 "VALUES (?, ?, '2020-01-01', 3)"),
                  {QStringLiteral("Nákladní automobil Avia; valník, 3,5 t \\ přívěs"), QStringLiteral("1AB 2345")}));
    const int idle = int(db.insert(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) "
                                                  "VALUES ('Bagr', 'B2', '2020-01-01')")));
    // 300 km in the last 30 days (10 a day), 80 hours long ago.
    db.exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?, ?, 1, 300), (?, ?, 2, 80)"),
            {truck, day(-29), truck, day(-500)});
    work(db, truck, QStringLiteral("Výměna oleje – motor"), 1, 1, 1000); // 700 km left: in 70 days
    work(db, truck, QStringLiteral("Kontrola hydrauliky"), 1, 2, 50); // over its limit: today
    work(db, truck, QStringLiteral("Filtr kabiny"), 1, 2, 500); // no hours lately: no date
    work(db, truck, QStringLiteral("Bez limitu"), 1, 1, 0); // no limit: no date
    work(db, truck, QStringLiteral("Kalibrace tachografu"), 1, 3, 30); // 30 days from the last time
    work(db, truck, QStringLiteral("STK"), 3, 3, 0, day(10), day(20)); // deadline: its expiry
    work(db, truck, QStringLiteral("Emise"), 3, 3, 0, QVariant(), day(-5)); // expired: still active
    const int met = work(db, truck, QStringLiteral("Revize"), 3, 3, 0, day(-40), day(-30));
    const int oneOff = work(db, truck, QStringLiteral("Montáž tažného"), 2, 1, 100);
    work(db, idle, QStringLiteral("Mazání"), 1, 1, 250); // no records: no date
    work(db, idle, QStringLiteral("Pojištění"), 3, 3, 0, day(300), day(365));
    db.exec(QStringLiteral("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (?, ?, ?), (?, ?, ?), (?, ?, ?)"),
            {truck, m_work.value(QStringLiteral("Kalibrace tachografu")), day(-10), truck, met, day(-20), truck, oneOff,
             day(-100)});
}

void TestCalendar::eventsOfTheFleet()
{
    TestDb db;
    fillFleet(db);
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("terminy.ics"));
    QString reason;
    int count = 0;
    QVERIFY2(Calendar::writeFile(db.db(), path, &reason, &count, today), qPrintable(reason));
    const QJsonObject calendar = readBack(path);
    QCOMPARE(calendar.value("name").toString(), QString("VCALENDAR"));
    QCOMPARE(calendar.value("version").toString(), QString("2.0"));
    QVERIFY(!calendar.value("prodid").toString().isEmpty());
    const QJsonArray events = calendar.value("events").toArray();
    QCOMPARE(events.size(), count);

    // Titles as the program shows them ("name designation  (order)").
    auto title = [&db](int zarId) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT NAZEV, OZNACENI, PRIZNAK FROM ZARIZENI WHERE RECID=?"), {zarId});
        return q.next() ? Tdm::deviceTitleOf(q.value(0), q.value(1), q.value(2)) : QString();
    };
    const QString truck = title(1);
    QVERIFY(truck.startsWith(QStringLiteral("Nákladní automobil Avia; valník, 3,5 t \\ přívěs 1AB 2345")));
    struct Expected
    {
        QString work;
        QString device;
        int offset;
        QStringList lines;
    };
    const QList<Expected> expected{
        {"Výměna oleje – motor",
         truck,
         70,
         {"Limit: 1 000,0 km", "Zbývá: 700,0 km", "Kód 0: nic není třeba",
          "Datum je odhad podle provozu zařízení za poslední rok."}},
        {"Kontrola hydrauliky", truck, 0, {"Limit: 50,0 hod", "Překročeno: 30,0 hod", "Kód 3: k provedení"}},
        {"Kalibrace tachografu", truck, 20, {"Limit: 30,0 dnů", "Zbývá: 20,0 dnů", "Kód 0: nic není třeba"}},
        {"STK",
         truck,
         20,
         {"Termín: " + Formats::dottedDate(today.addDays(10)) + " – " + Formats::dottedDate(today.addDays(20)),
          "Zbývá: 20,0 dnů", "Kód 1: blíží se limitu"}},
        {"Emise",
         truck,
         0,
         {"Termín: do " + Formats::dottedDate(today.addDays(-5)), "Překročeno: 5,0 dnů", "Kód 3: k provedení",
          "Po termínu od " + Formats::dottedDate(today.addDays(-4)) + "."}},
        {"Pojištění", title(2), 365, {"Zbývá: 365,0 dnů", "Kód 0: nic není třeba"}},
    };
    QCOMPARE(events.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const Expected &want = expected[i];
        const QJsonObject event = events[i].toObject();
        QCOMPARE(event.value("summary").toString(), want.work + " – " + want.device);
        QCOMPARE(event.value("uid").toString(), Calendar::uidOf(m_work.value(want.work)));
        QVERIFY(event.value("allDay").toBool());
        QCOMPARE(event.value("start").toString(), today.addDays(want.offset).toString(Qt::ISODate));
        QCOMPARE(event.value("end").toString(), today.addDays(want.offset + 1).toString(Qt::ISODate));
        const QStringList lines = event.value("description").toString().split('\n');
        for (const QString &line : want.lines)
            QVERIFY2(lines.contains(line), qPrintable(want.work + ": " + lines.join(" | ") + " lacks " + line));
        const QJsonArray alarms = event.value("alarms").toArray();
        QCOMPARE(alarms.size(), 1);
        QCOMPARE(alarms[0].toObject().value("action").toString(), QString("DISPLAY"));
        QCOMPARE(alarms[0].toObject().value("trigger").toDouble(), -7 * 86400.0);
        QCOMPARE(alarms[0].toObject().value("description").toString(), event.value("summary").toString());
    }
    // The evaluation wrote the flags: the met deadline and the performed one-off are inactive.
    const char *inactive = isServerConnection(db.db())
                               ? "SELECT string_agg(RECID::text, ',' ORDER BY RECID) FROM UKONY WHERE AKTIVNI='N'"
                               : "SELECT group_concat(RECID) FROM UKONY WHERE AKTIVNI='N'";
    QCOMPARE(db.scalar(inactive).toString(),
             QString("%1,%2").arg(m_work.value("Revize")).arg(m_work.value("Montáž tažného")));
}

// Exported again after more driving: the same works under the same UIDs,
// one of them on another day, so that a calendar program updates it.
void TestCalendar::uidsStayAcrossExports()
{
    TestDb db;
    fillFleet(db);
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("terminy.ics"));
    QVERIFY(Calendar::writeFile(db.db(), path, nullptr, nullptr, today));
    const QJsonArray first = readBack(path).value("events").toArray();
    db.exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (1, ?, 1, 300)"), {day(-1)});
    QVERIFY(Calendar::writeFile(db.db(), path, nullptr, nullptr, today));
    const QJsonArray second = readBack(path).value("events").toArray();
    QCOMPARE(second.size(), first.size());
    QCOMPARE(first[0].toObject().value("uid"), second[0].toObject().value("uid"));
    // 400 km left at 20 km a day.
    QCOMPARE(second[0].toObject().value("start").toString(), today.addDays(20).toString(Qt::ISODate));
    for (int i = 1; i < first.size(); ++i) {
        QCOMPARE(first[i].toObject().value("uid"), second[i].toObject().value("uid"));
        QCOMPARE(first[i].toObject().value("start"), second[i].toObject().value("start"));
    }
    QDir folder(dir.path());
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{"terminy.ics"}); // no temporary left
}

void TestCalendar::linesAsTheFormatWants_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Výměna oleje – Avia A31";
    QTest::newRow("exactly 75 octets") << QString(67, 'x'); // with "SUMMARY:"
    QTest::newRow("two-byte letters at the fold") << QString(200, QChar(u'ř'));
    QTest::newRow("three-byte dashes at the fold") << QString(100, QChar(u'–')) + "a" + QString(100, QChar(u'–'));
    QTest::newRow("four-byte characters") << QString("🚗").repeated(60) + "x" + QString("🚜").repeated(60);
    QTest::newRow("escapes") << "a\\b;c,d\ne\r\nf\tg\x01h";
}

// Every line ends in CRLF and has at most 75 octets; unfolding gives the
// line back; the text comes back through the parser unchanged.
void TestCalendar::linesAsTheFormatWants()
{
    QFETCH(QString, text);
    const QList<Calendar::Event> events{{Calendar::uidOf(7), today, text, text + "\n" + text}};
    const QByteArray bytes = Calendar::encode(events, QDateTime(today, QTime(8, 30), Qt::UTC));
    QVERIFY(bytes.endsWith("\r\n"));
    QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));
    QCOMPARE(bytes.count("\r"), bytes.count("\r\n"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(bytes);
    QVERIFY(!utf8.hasError());
    for (const QByteArray &line : bytes.split('\n')) {
        QVERIFY2(line.size() <= 76, line.constData()); // 75 octets and the CR
        QVERIFY(QString::fromUtf8(line).toUtf8() == line); // no character split at a fold
    }
    QVERIFY(decoded.contains("UID:" + Calendar::uidOf(7) + "\r\n"));
    QVERIFY(decoded.contains("DTSTAMP:20261216T083000Z\r\n"));

    ScratchDir dir;
    QFile file(dir.filePath("x.ics"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const QJsonArray parsed = readBack(file.fileName()).value("events").toArray();
    QCOMPARE(parsed.size(), 1);
    // Control characters other than tabs and line breaks become spaces.
    QString clean = text;
    clean.replace("\r\n", "\n").replace(QChar(1), QChar(' '));
    QCOMPARE(parsed[0].toObject().value("summary").toString(), clean);
    QCOMPARE(parsed[0].toObject().value("description").toString(), clean + "\n" + clean);
}

void TestCalendar::unwritableTargetStaysAsItWas()
{
    TestDb db;
    fillFleet(db);
    ScratchDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-folder/terminy.ics"));
    QString reason;
    QVERIFY(!Calendar::writeFile(db.db(), missing, &reason, nullptr, today));
    QVERIFY(!reason.isEmpty());
    QVERIFY(!QFile::exists(missing));
}

// Overdue work goes on today, where a calendar shows it first, and says
// since when it is overdue (the day after its due day); a forecast beyond
// ten years gives no event at all. One work per row, with its records in
// its own unit ("day offset:amount;...").
void TestCalendar::overdueWorkGoesOnToday_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("limit");
    QTest::addColumn<QVariant>("expiry"); // day offset (deadline work)
    QTest::addColumn<QVariant>("performed"); // day offset, or none
    QTest::addColumn<QString>("records");
    QTest::addColumn<QVariant>("event"); // day offset, or no event
    QTest::addColumn<QVariant>("overdueSince");

    const QVariant none;
    QTest::newRow("deadline expired") << 3 << 3 << 0.0 << QVariant(-5) << none << "" << QVariant(0) << QVariant(-4);
    QTest::newRow("deadline expired years ago")
        << 3 << 3 << 0.0 << QVariant(-2000) << none << "" << QVariant(0) << QVariant(-1999);
    QTest::newRow("deadline ends today") << 3 << 3 << 0.0 << QVariant(0) << none << "" << QVariant(0) << none;
    QTest::newRow("deadline ahead") << 3 << 3 << 0.0 << QVariant(20) << none << "" << QVariant(20) << none;
    QTest::newRow("days, overdue") << 1 << 3 << 30.0 << none << QVariant(-40) << "" << QVariant(0) << QVariant(-9);
    QTest::newRow("days, due today") << 1 << 3 << 30.0 << none << QVariant(-30) << "" << QVariant(0) << none;
    QTest::newRow("days, ahead") << 1 << 3 << 30.0 << none << QVariant(-10) << "" << QVariant(20) << none;
    QTest::newRow("km over the limit") << 1 << 1 << 100.0 << none << none << "-30:60;-20:50;-10:5" << QVariant(0)
                                       << QVariant(-19);
    QTest::newRow("hours over the limit since the performance")
        << 1 << 2 << 100.0 << none << QVariant(-25) << "-30:500;-20:50;-10:60" << QVariant(0) << QVariant(-9);
    QTest::newRow("km reaching the limit today")
        << 1 << 1 << 100.0 << none << none << "-30:60;0:50" << QVariant(0) << none;
    QTest::newRow("km ahead") << 1 << 1 << 1000.0 << none << none << "-29:300" << QVariant(70) << none;
    // 10 km in 101 days: the limit in some 270 years.
    QTest::newRow("km beyond ten years") << 1 << 1 << 10000.0 << none << none << "-100:10" << none << none;
}

void TestCalendar::overdueWorkGoesOnToday()
{
    QFETCH(int, kind);
    QFETCH(int, unit);
    QFETCH(double, limit);
    QFETCH(QVariant, expiry);
    QFETCH(QVariant, performed);
    QFETCH(QString, records);
    QFETCH(QVariant, event);
    QFETCH(QVariant, overdueSince);

    TestDb db;
    const int zarId = int(db.insert(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) "
                                                   "VALUES ('Bagr', 'B2', '2020-01-01')")));
    const int id = work(db, zarId, QStringLiteral("Kontrola"), kind, unit, limit, QVariant(),
                        expiry.isValid() ? QVariant(day(expiry.toInt())) : QVariant());
    if (performed.isValid())
        db.exec(QStringLiteral("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (?, ?, ?)"),
                {zarId, id, day(performed.toInt())});
    for (const QString &record : records.split(';', Qt::SkipEmptyParts)) {
        const QStringList parts = record.split(':');
        db.exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA) VALUES (?, ?, ?, ?)"),
                {zarId, day(parts.at(0).toInt()), unit, parts.at(1).toDouble()});
    }

    const QList<Calendar::Event> events = Calendar::collect(db.db(), today);
    if (!event.isValid()) {
        QCOMPARE(events.size(), 0);
        return;
    }
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].uid, Calendar::uidOf(id));
    QCOMPARE(events[0].date, today.addDays(event.toInt()));
    const QStringList lines = events[0].description.split('\n');
    const QStringList since = lines.filter(QStringLiteral("Po termínu"));
    if (overdueSince.isValid())
        QCOMPARE(since, QStringList{"Po termínu od " + Formats::dottedDate(today.addDays(overdueSince.toInt())) + "."});
    else
        QCOMPARE(since, QStringList());
}

// Devices and works numbered beyond 32 bits each get their own events.
void TestCalendar::recordNumbersBeyond32Bits()
{
    TestDb db;
    const qint64 bigDevice = (qint64(1) << 32) + 1;
    const qint64 bigWork = (qint64(1) << 32) + 7;
    db.exec(QStringLiteral("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI, POCATEKP) VALUES (1, 'Bagr', 'B1', "
                           "'2020-01-01'), (?, 'Bagr', 'B2', '2020-01-01')"),
            {bigDevice});
    const qint64 name = db.insert(QStringLiteral("INSERT INTO NAZVYUK (NAZEV) VALUES ('Mazání')"));
    // Work 7 of device 1 falls due in 5 days, work 2^32 + 7 in 20.
    db.exec(QStringLiteral("INSERT INTO UKONY (RECID, ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA) VALUES "
                           "(7, 1, 1, ?, 3, 30), (?, ?, 1, ?, 3, 30)"),
            {name, bigWork, bigDevice, name});
    db.exec(QStringLiteral("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 7, ?), (?, ?, ?)"),
            {day(-25), bigDevice, bigWork, day(-10)});
    const QList<Calendar::Event> events = Calendar::collect(db.db(), today);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].uid, Calendar::uidOf(7));
    QCOMPARE(events[0].date, today.addDays(5));
    QCOMPARE(events[1].uid, Calendar::uidOf(bigWork));
    QCOMPARE(events[1].date, today.addDays(20));
    QVERIFY(events[1].summary.contains(QStringLiteral("Bagr B2")));
}

// A fleet evaluated a few devices at a time: every device's events, in the
// order of the devices (not of their insertion) and of their works, and the
// written file holds exactly what encode() makes of them.
void TestCalendar::manyDevicesInDeviceOrder()
{
    TestDb db;
    const int devices = 130;
    const qint64 name = db.insert(QStringLiteral("INSERT INTO NAZVYUK (NAZEV) VALUES ('STK')"));
    // Devices inserted from the highest number down, two deadline works each
    // (the second one inserted first); device 60 has none.
    for (int d = devices; d >= 1; --d) {
        db.exec(QStringLiteral("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (?, 'Bagr', ?)"),
                {d, QStringLiteral("B%1").arg(d)});
        if (d == 60)
            continue;
        for (const int w : {2, 1})
            db.exec(QStringLiteral("INSERT INTO UKONY (RECID, ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, NASLED) "
                                   "VALUES (?, ?, 3, ?, 3, 0, ?)"),
                    {10 * d + w, d, name, day(d)});
    }
    const QList<Calendar::Event> events = Calendar::collect(db.db(), today);
    QCOMPARE(events.size(), 2 * (devices - 1));
    int at = 0;
    for (int d = 1; d <= devices; ++d) {
        if (d == 60)
            continue;
        for (const int w : {1, 2}) {
            QCOMPARE(events[at].uid, Calendar::uidOf(10 * d + w));
            QCOMPARE(events[at].date, today.addDays(d));
            QVERIFY2(events[at].summary.startsWith(QStringLiteral("STK – Bagr B%1 ").arg(d)),
                     qPrintable(events[at].summary));
            ++at;
        }
    }
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("terminy.ics"));
    int count = 0;
    QVERIFY(Calendar::writeFile(db.db(), path, nullptr, &count, today));
    QCOMPARE(count, events.size());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The file's stamp is the moment it was written.
    const qsizetype stampAt = bytes.indexOf("DTSTAMP:") + 8;
    const QDateTime stamp =
        QDateTime::fromString(QString::fromLatin1(bytes.mid(stampAt, 16)), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QVERIFY(stamp.isValid());
    QCOMPARE(bytes, Calendar::encode(events, QDateTime(stamp.date(), stamp.time(), Qt::UTC)));
}

// The file is written while the works are evaluated: an evaluation that
// fails on the way leaves the file it would have replaced as it was, and no
// temporary file beside it.
void TestCalendar::failedEvaluationLeavesTheTargetAsItWas()
{
    TestDb db;
    fillFleet(db);
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("terminy.ics"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    }
    // The works can be read, the records their evaluation needs cannot.
    // (The server drops the views that read the table along with it.)
    db.exec(db.onServer() ? QStringLiteral("DROP TABLE PROVOZ CASCADE") : QStringLiteral("DROP TABLE PROVOZ"));
    QVERIFY_THROWS_EXCEPTION(AppError, Calendar::writeFile(db.db(), path, nullptr, nullptr, today));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("terminy.ics")});
}

// The export's report of what it wrote, with the words in the number's form.
void TestCalendar::writtenMessage_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("words");
    QTest::newRow("none") << 0 << "Zapsáno 0 událostí";
    QTest::newRow("one") << 1 << "Zapsána 1 událost";
    QTest::newRow("two") << 2 << "Zapsány 2 události";
    QTest::newRow("four") << 4 << "Zapsány 4 události";
    QTest::newRow("five") << 5 << "Zapsáno 5 událostí";
    QTest::newRow("twelve") << 12 << "Zapsáno 12 událostí";
    QTest::newRow("twenty-two") << 22 << "Zapsáno 22 událostí";
}

void TestCalendar::writtenMessage()
{
    QFETCH(int, count);
    QFETCH(QString, words);
    QCOMPARE(Calendar::writtenMessage(count, QStringLiteral("/tmp/terminy.ics")),
             words + QStringLiteral(" do souboru /tmp/terminy.ics."));
}

QTEST_GUILESS_MAIN(TestCalendar)
#include "tst_calendar.moc"
