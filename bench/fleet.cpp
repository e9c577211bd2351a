/*
 * Builds and moves the benchmark fleets. A seeded generator fills the program's schema in an
 * SQLite file with devices, prescribed work, operation records and performances, and a loader
 * copies such a file table by table into a new PostgreSQL database through COPY. The file also
 * holds the helpers the benchmarks share: argument parsing, a working copy of a given file,
 * running the benchmark once per standard fleet in a child process, peak memory read from /proc,
 * and direct SQLite reads that serve as timing floors. fill runs inside generate, on a freshly
 * created schema, in one transaction. copyToServer creates the database, then the schema through
 * the Qt driver, then loads the rows, and drops the database if any step throws. RawConnection
 * borrows the sqlite3 handle of an open Qt connection, so that connection must outlive it.
 */
#include "fleet.h"

#include "data/apperror.h"
#include "data/datastore.h"
#include "data/formats.h"
#include "data/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace Fleet {

namespace {

// splitmix64: small, fast and the same on every platform and library.
class Random
{
public:
    // The whole generator state is this one word, so equal seeds give equal fleets. Every draw
    // below advances it in a fixed order, so adding or reordering a draw changes every row
    // generated after it.
    explicit Random(quint64 seed) : m_state(seed) { }

    // Steps the state by a fixed increment and scrambles the sum with shifts and multiplies; only
    // the stepped state carries over to the next call.
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A whole number from lo to hi, both included.
    qint64 between(qint64 lo, qint64 hi) { return lo + qint64(next() % quint64(hi - lo + 1)); }
    // Keeps the top 53 bits of a draw and scales them by 2^-53, which gives a double in [0, 1)
    // with every step exactly representable; 1.0 itself is never returned.
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    // True with probability p: chance(0.03) holds when unit() falls below 0.03. A p of 0 or less
    // never holds and a p of 1 or more always does.
    bool chance(double p) { return unit() < p; }
    // Picks one element of a fixed-size array by taking the next draw modulo its length. The
    // length comes from the array's type, so this only accepts real arrays, not pointers.
    template <typename T, std::size_t N>
    const T &pick(const T (&items)[N])
    {
        return items[next() % N];
    }

private:
    quint64 m_state;
};

// Numbered as the JEDNOTKA values are stored; the queries below test them as 1, 2 and 3.
enum Unit { Km = 1, Hours = 2, Days = 3 };

// A device model to draw from. Its unit decides the designation format, whether POCATEKK is
// filled, and the main unit of the device's records.
struct Kind
{
    const char *name;
    Unit unit; // what its operation records mostly count
};

// Every kind counts either Km or Hours, never Days, so a device's main unit is one of those two
// and its second record unit is the other.
const Kind kinds[] = {
    {"Škoda Octavia", Km},
    {"Škoda Superb", Km},
    {"Ford Transit", Km},
    {"Iveco Daily", Km},
    {"Mercedes-Benz Sprinter", Km},
    {"Tatra 815", Km},
    {"Tatra Phoenix", Km},
    {"MAN TGS", Km},
    {"Avia D120", Km},
    {"Renault Master", Km},
    {"Volkswagen Crafter", Km},
    {"Scania R450", Km},
    {"Zetor Proxima", Hours},
    {"JCB 3CX", Hours},
    {"Caterpillar 320", Hours},
    {"Bobcat S70", Hours},
    {"Liebherr LTM 1050", Hours},
    {"Kompresor Atlas Copco", Hours},
    {"Dieselagregát SDMO", Hours},
    {"Vysokozdvižný vozík Linde", Hours},
    {"Valník Agados", Km},
    {"Traktor John Deere 6120", Hours},
};

// Work names are an action plus an object, so the catalogue can hold up to 10 × 20 = 200 distinct
// names before fill falls back to numbered names.
const char *const actions[] = {"Výměna", "Kontrola", "Seřízení",    "Čištění",  "Mazání",
                               "Revize", "Oprava",   "Diagnostika", "Doplnění", "Zkouška"};
const char *const objects[] = {
    "motorového oleje",   "převodového oleje",
    "brzdové kapaliny",   "chladicí kapaliny",
    "vzduchového filtru", "palivového filtru",
    "kabinového filtru",  "rozvodového řemene",
    "brzdových destiček", "pneumatik",
    "akumulátoru",        "klimatizace",
    "hydrauliky",         "spojky",
    "světlometů",         "tachografu",
    "hasicího přístroje", "lékárničky",
    "výfukového systému", "řízení",
};
// Drawn into each device's POPIS, after a fixed prefix.
const char *const centres[] = {"Praha", "Brno", "Ostrava", "Plzeň", "Olomouc", "Jihlava", "Zlín", "Liberec"};
// Indexed by Performance::remark.
const char *const remarks[] = {"Provedeno ve vlastní dílně.", "Servis u autorizovaného dealera.",
                               "Vyměněno včetně těsnění.", "Bez závad.", "Zjištěno mírné opotřebení."};

// Periodic limits for work counted in km; one-off km work uses a fixed 1000 instead.
constexpr int kmIntervals[] = {5000, 10000, 15000, 20000, 30000, 60000};
// Periodic limits for work counted in hours; one-off hours work uses a fixed 50.
constexpr int hourIntervals[] = {100, 250, 500, 1000, 2000};
// Periodic limits for work counted in days; one-off day work uses a fixed 30.
constexpr int dayIntervals[] = {30, 90, 180, 365, 730};

// One prescribed work of a device. It is drawn before any UKONY row exists and bound later in the
// field order of the insert.
struct Work
{
    // Stored as PRIZNAK. 2 is treated as one-off work and 3 as deadline work with an expiry.
    int kind;
    // A RECID of NAZVYUK, counted from 1 as the catalogue's rows are numbered.
    int nameId;
    int unit;
    double limit; // < 0: none
    // Stored as NASLED, with an invalid date meaning NULL; only kind 3 work gets one.
    QDate expiry;
    // Stored as NASLED2, with an invalid date meaning NULL.
    QDate termStart;
    // Whether POZNAMKA gets the fixed note.
    bool note;
};

// One operation record, generated per device and possibly reordered before insertion.
struct Record
{
    // A day number as Formats counts days; it becomes the stored date and the month in POPIS.
    qint64 day;
    int zarId;
    int unit;
    double amount;
    // The device's running total in this record's unit after adding amount, rounded; stored as
    // PRIZNAK.
    qint64 state;
    // Whether TXT gets the fixed text.
    bool text;
};

// One performed work. The work is named by its position, so its UKONY RECID can be looked up once
// the works have been inserted.
struct Performance
{
    // Drawn from the device's start of operation on, so it can fall before the ten-year record
    // window.
    qint64 day;
    int zarId;
    int workIndex; // into the device's works
    int remark; // -1: none
};

// Prepares on the given connection and throws AppError with the driver's message, so no caller
// runs a statement that failed to prepare.
QSqlQuery prepared(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw AppError(q.lastError().text());
    return q;
}

// Turns a failed exec into AppError. The bound values stay in place, and the next bindValue
// replaces them.
void run(QSqlQuery &q)
{
    if (!q.exec())
        throw AppError(q.lastError().text());
}

// Returns a NULL of the same type as value, so the driver binds NULL instead of the value; for
// example, nullable(true, 5) binds a null integer.
QVariant nullable(bool isNull, const QVariant &value)
{
    return isNull ? QVariant(value.metaType()) : value;
}

// The month label used in POPIS: a two-digit month, a slash and a four-digit year.
QString month(qint64 day)
{
    return Formats::fromDayNumber(day).toString(QStringLiteral("MM/yyyy"));
}

} // namespace

// Scale 1 gives 2000 devices; for example, 0.1 gives 200, and 0.0001 rounds to 0 and is raised to
// 1. Only devices is set; the other counts keep Size's defaults.
Size scaled(double scale)
{
    Size size;
    size.devices = std::max(1, int(std::lround(2000 * scale)));
    return size;
}

bool parseSize(const QString &text, Size &size)
{
    // L and S are matched in any case and map to scales 1 and 0.1.
    if (text.compare(QLatin1String("L"), Qt::CaseInsensitive) == 0) {
        size = scaled(1);
        return true;
    }
    if (text.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0) {
        size = scaled(0.1);
        return true;
    }
    bool ok = false;
    const double scale = text.toDouble(&ok);
    // The test !(scale > 0) also rejects NaN, which a test of scale <= 0 would let through; scales
    // above 1000 are refused.
    if (!ok || !(scale > 0) || scale > 1000)
        return false;
    size = scaled(scale);
    return true;
}

bool parseOrder(const QString &text, Order &order)
{
    if (text.compare(QLatin1String("date"), Qt::CaseInsensitive) == 0) {
        order = Order::ByDate;
        return true;
    }
    if (text.compare(QLatin1String("device"), Qt::CaseInsensitive) == 0) {
        order = Order::ByDevice;
        return true;
    }
    return false;
}

// Walks the arguments once. --runs and --order take the argument after them, and anything else
// becomes the source, so a later path replaces an earlier one. A --runs or --order given last,
// with nothing after it, is taken as the source.
bool parseRunArguments(const QStringList &args, QString &source, int &runs, Order &order, QStringList &childArguments)
{
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            // A value that is not a number reads as 0 and is raised to 1. The child gets the
            // adjusted count.
            runs = std::max(1, args[++i].toInt());
            childArguments << QStringLiteral("--runs") << QString::number(runs);
        } else if (args[i] == QLatin1String("--order") && i + 1 < args.size()) {
            if (!parseOrder(args[++i], order)) {
                // The only failure this function reports; the caller then exits with 2.
                std::fprintf(stderr, "unknown order: %s\n", qPrintable(args[i]));
                return false;
            }
        } else {
            source = args[i];
        }
    }
    return true;
}

const char *orderName(Order order)
{
    return order == Order::ByDevice ? "device by device" : "in date order";
}

// A fixed end for the generated history, so a fleet depends only on its size, seed and order, not
// on the day it is made; shiftHistoryToToday moves the dates later.
QDate historyEnd()
{
    return QDate(2025, 6, 30);
}

// Fills an empty schema in one transaction, which is rolled back on any throw. Returns the row
// counts read back after the commit.
Counts fill(QSqlDatabase db, const Size &size, quint64 seed, Order order)
{
    Random rnd(seed);
    const qint64 end = Formats::dayNumber(historyEnd());
    // Ten years in days, leap days included.
    const qint64 tenYears = 3652;

    if (!db.transaction())
        throw AppError(db.lastError().text());
    try {
        // The work-name catalogue.
        QSqlQuery addName = prepared(db, QStringLiteral("INSERT INTO NAZVYUK (RECID, NAZEV) VALUES (?, ?)"));
        // Counts the names written so far. Once it reaches workNames, each remaining inner loop
        // breaks at once, so at most workNames combinations are written, in action-major order.
        int names = 0;
        for (const char *action : actions) {
            for (const char *object : objects) {
                if (names == size.workNames)
                    break;
                ++names;
                addName.bindValue(0, names);
                addName.bindValue(1, QString::fromUtf8(action) + QLatin1Char(' ') + QString::fromUtf8(object));
                run(addName);
            }
        }
        // A catalogue larger than the 200 combinations is completed with names numbered by their
        // RECID.
        for (; names < size.workNames; ++names) {
            addName.bindValue(0, names + 1);
            addName.bindValue(1, QStringLiteral("Úkon %1").arg(names + 1));
            run(addName);
        }

        // Devices first, while there is no prescribed work for the insert
        // trigger to copy; every designation is different anyway.
        QSqlQuery addDevice = prepared(db, QStringLiteral("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI, POCATEKP, "
                                                          "POCATEKK, POPIS, TXT) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        QSqlQuery addWork = prepared(db, QStringLiteral("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, "
                                                        "HODNOTA, NASLED, NASLED2, PROVOZ, POZNAMKA) "
                                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // Designations drawn so far. A repeat is drawn again, so each device's OZNACENI is unique.
        QSet<QString> designations;
        // These vectors are indexed by device RECID from 1; slot 0 is unused.
        std::vector<Unit> primary(std::size_t(size.devices) + 1);
        std::vector<qint64> starts(std::size_t(size.devices) + 1);
        std::vector<qint64> initialKm(std::size_t(size.devices) + 1);
        std::vector<std::vector<Work>> works(std::size_t(size.devices) + 1);
        for (int zar = 1; zar <= size.devices; ++zar) {
            const Kind &kind = rnd.pick(kinds);
            QString designation;
            do {
                if (kind.unit == Km)
                    designation = QStringLiteral("%1%2%3 %4")
                                      .arg(rnd.between(1, 9))
                                      .arg(QChar(char16_t('A' + rnd.between(0, 25))))
                                      .arg(rnd.between(0, 9))
                                      .arg(rnd.between(0, 9999), 4, 10, QLatin1Char('0'));
                else
                    designation = QStringLiteral("VČ %1").arg(rnd.between(0, 999999), 6, 10, QLatin1Char('0'));
            } while (designations.contains(designation));
            designations.insert(designation);

            // The start of operation falls 10 to 13 years before the end: the ten-year span minus
            // up to 3 × 365 further days.
            const qint64 start = end - tenYears - rnd.between(0, 3 * 365);
            // About 3% of devices store no POCATEKP. Their history then starts at the ten-year
            // mark, which is what starts records for them.
            const bool noStart = rnd.chance(0.03);
            primary[std::size_t(zar)] = kind.unit;
            starts[std::size_t(zar)] = noStart ? end - tenYears : start;
            // Km devices begin at up to 200,000 km. Other devices store NULL in POCATEKK and count
            // from 0.
            initialKm[std::size_t(zar)] = kind.unit == Km ? rnd.between(0, 200000) : 0;

            addDevice.bindValue(0, zar);
            addDevice.bindValue(1, QString::fromUtf8(kind.name));
            addDevice.bindValue(2, designation);
            addDevice.bindValue(3, nullable(noStart, Formats::toStoredDate(Formats::fromDayNumber(start))));
            addDevice.bindValue(4, nullable(kind.unit != Km, initialKm[std::size_t(zar)]));
            addDevice.bindValue(5, QStringLiteral("Středisko ") + QString::fromUtf8(rnd.pick(centres)));
            // TXT is filled for about 10% of devices: when the 10% chance fails, nullable gets
            // true and binds NULL.
            addDevice.bindValue(6, nullable(!rnd.chance(0.1), QStringLiteral("Pravidelná údržba dle plánu.")));
            run(addDevice);

            // Prescribed work: mostly periodic, some one-off and deadline work;
            // now and then one name is prescribed twice (by km and by days).
            std::vector<Work> &list = works[std::size_t(zar)];
            for (int i = 0; i < size.worksPerDevice; ++i) {
                Work w{};
                const double r = rnd.unit();
                // About 60% of works are kind 1, 20% kind 2 and 20% kind 3.
                w.kind = r < 0.6 ? 1 : r < 0.8 ? 2 : 3;
                // From the second work on, about 5% reuse the name of an earlier work of the same
                // device. The others draw until they hit a name the device does not have yet.
                if (i > 0 && rnd.chance(0.05)) {
                    w.nameId = list[std::size_t(rnd.between(0, i - 1))].nameId;
                } else {
                    bool taken = true;
                    // This loop can end only while the device has fewer distinct names than the
                    // catalogue holds.
                    while (taken) {
                        w.nameId = int(rnd.between(1, size.workNames));
                        taken =
                            std::any_of(list.begin(), list.end(), [&](const Work &o) { return o.nameId == w.nameId; });
                    }
                }
                // Deadline work counts days, has no limit, and expires between 200 days before and
                // 500 days after the end. About 90% of it also gets a start 30 to 90 days before
                // the expiry.
                if (w.kind == 3) {
                    w.unit = Days;
                    w.limit = -1;
                    w.expiry = Formats::fromDayNumber(end + rnd.between(-200, 500));
                    if (!rnd.chance(0.1))
                        w.termStart = w.expiry.addDays(-rnd.between(30, 90));
                } else {
                    // About 60% of the other works follow the device's main unit and the rest
                    // count days. Kind 2 gets the single one-off limit; the others get a periodic
                    // limit from the table.
                    w.unit = rnd.chance(0.6) ? kind.unit : Days;
                    const bool once = w.kind == 2;
                    if (w.unit == Km)
                        w.limit = once ? 1000 : rnd.pick(kmIntervals);
                    else if (w.unit == Hours)
                        w.limit = once ? 50 : rnd.pick(hourIntervals);
                    else
                        w.limit = once ? 30 : rnd.pick(dayIntervals);
                }
                w.note = rnd.chance(0.2);
                list.push_back(w);
            }
        }

        // Prescribed work, device by device as it would be entered.
        std::vector<std::vector<int>> workIds(std::size_t(size.devices) + 1);
        // Inserted after all devices, in device order. The new RECIDs are kept per device in the
        // same order as works, so Performance::workIndex maps onto them.
        for (int zar = 1; zar <= size.devices; ++zar) {
            for (const Work &w : works[std::size_t(zar)]) {
                addWork.bindValue(0, zar);
                addWork.bindValue(1, w.kind);
                addWork.bindValue(2, w.nameId);
                addWork.bindValue(3, w.unit);
                addWork.bindValue(4, nullable(w.limit < 0, w.limit));
                addWork.bindValue(5, nullable(!w.expiry.isValid(), Formats::toStoredDate(w.expiry)));
                addWork.bindValue(6, nullable(!w.termStart.isValid(), Formats::toStoredDate(w.termStart)));
                // Work counted in days is stored with PROVOZ 'N'; km and hours work is stored with
                // 'Y'.
                addWork.bindValue(7, w.unit == Days ? QStringLiteral("N") : QStringLiteral("Y"));
                addWork.bindValue(8, nullable(!w.note, QStringLiteral("Dle pokynů výrobce.")));
                run(addWork);
                workIds[std::size_t(zar)].push_back(addWork.lastInsertId().toInt());
            }
        }

        // Operation records over the last ten years and performed maintenance
        // since the start of operation, entered in date order across the fleet
        // or device by device (each device's in date order).
        std::vector<Record> records;
        records.reserve(std::size_t(size.devices) * std::size_t(size.recordsPerDevice));
        std::vector<Performance> performances;
        performances.reserve(std::size_t(size.devices) * std::size_t(size.performedPerDevice));
        for (int zar = 1; zar <= size.devices; ++zar) {
            const Unit main = primary[std::size_t(zar)];
            // Records cover only the last ten years, or start later when the device itself started
            // later.
            const qint64 from = std::max(starts[std::size_t(zar)], end - tenYears);
            std::vector<qint64> days;
            for (int i = 0; i < size.recordsPerDevice; ++i)
                days.push_back(rnd.between(from, end));
            // Sorting the days first makes each device's running totals grow in date order.
            std::sort(days.begin(), days.end());
            double km = double(initialKm[std::size_t(zar)]);
            double hours = 0;
            double daysRun = 0;
            for (const qint64 d : days) {
                const double r = rnd.unit();
                // About 92% of records use the main unit, 6% the other of km and hours, and 2%
                // days. For example, r = 0.95 on a Km device gives Hours.
                const int unit = r < 0.92 ? main : r < 0.98 ? (main == Km ? Hours : Km) : Days;
                double amount = 0;
                double *state = nullptr;
                if (unit == Km) {
                    // Km amounts run from 200.0 to 3500.0 in tenths, hours from 5.0 to 120.0, and
                    // days from 1 to 30.
                    amount = double(rnd.between(2000, 35000)) / 10;
                    state = &km;
                } else if (unit == Hours) {
                    amount = double(rnd.between(50, 1200)) / 10;
                    state = &hours;
                } else {
                    amount = double(rnd.between(1, 30));
                    state = &daysRun;
                }
                *state += amount;
                // Each unit keeps its own running total. For example, a Km device starting at 1000
                // km with amounts 250.5 and 300.0 stores states 1251 and 1551, since llround
                // rounds halves away from zero.
                records.push_back({d, zar, unit, amount, std::llround(*state), rnd.chance(0.02)});
            }
            const int workCount = int(workIds[std::size_t(zar)].size());
            // Devices without works get no performances. Each performance picks any of the
            // device's works, and about 30% carry a remark.
            for (int i = 0; i < size.performedPerDevice && workCount > 0; ++i) {
                performances.push_back({rnd.between(starts[std::size_t(zar)], end), zar,
                                        int(rnd.between(0, workCount - 1)),
                                        rnd.chance(0.3) ? int(rnd.between(0, qint64(std::size(remarks)) - 1)) : -1});
            }
        }
        // The same rows either way: only the order of insertion differs.
        if (order == Order::ByDate) {
            // Stable sorts, so rows of the same day keep their device order.
            std::stable_sort(records.begin(), records.end(),
                             [](const Record &a, const Record &b) { return a.day < b.day; });
            std::stable_sort(performances.begin(), performances.end(),
                             [](const Performance &a, const Performance &b) { return a.day < b.day; });
        } else {
            // Records are already grouped by device and dated in order, so only the performances
            // need sorting.
            std::stable_sort(performances.begin(), performances.end(), [](const Performance &a, const Performance &b) {
                return a.zarId != b.zarId ? a.zarId < b.zarId : a.day < b.day;
            });
        }

        QSqlQuery addRecord = prepared(db, QStringLiteral("INSERT INTO PROVOZ (ZARID, PRIZNAK, DATUM, POPIS, "
                                                          "JEDNOTKA, HODNOTA, TXT) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (const Record &r : records) {
            const QString period = month(r.day);
            addRecord.bindValue(0, r.zarId);
            addRecord.bindValue(1, r.state);
            addRecord.bindValue(2, Formats::toStoredDate(Formats::fromDayNumber(r.day)));
            // POPIS names the record's unit and month, for example Jízdy followed by the month for
            // km records.
            addRecord.bindValue(3, r.unit == Km      ? QStringLiteral("Jízdy ") + period
                                   : r.unit == Hours ? QStringLiteral("Motohodiny ") + period
                                                     : QStringLiteral("Provoz ") + period);
            addRecord.bindValue(4, r.unit);
            addRecord.bindValue(5, r.amount);
            addRecord.bindValue(6, nullable(!r.text, QStringLiteral("Zapsáno podle knihy jízd.")));
            run(addRecord);
        }

        QSqlQuery addPerformed = prepared(db, QStringLiteral("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO, "
                                                             "POZNAMKA) VALUES (?, ?, ?, ?)"));
        for (const Performance &p : performances) {
            addPerformed.bindValue(0, p.zarId);
            // Maps the work's position to the RECID its insert returned.
            addPerformed.bindValue(1, workIds[std::size_t(p.zarId)][std::size_t(p.workIndex)]);
            addPerformed.bindValue(2, Formats::toStoredDate(Formats::fromDayNumber(p.day)));
            // std::max keeps the index valid when there is no remark; nullable then binds NULL in
            // place of the looked-up text.
            addPerformed.bindValue(3, nullable(p.remark < 0, QString::fromUtf8(remarks[std::max(0, p.remark)])));
            run(addPerformed);
        }

        if (!db.commit())
            throw AppError(db.lastError().text());
    } catch (...) {
        db.rollback();
        throw;
    }
    return count(db);
}

// Runs one COUNT(*) per table and throws if any of them fails.
Counts count(QSqlDatabase db)
{
    auto rows = [&](const char *table) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)) || !q.next())
            throw AppError(q.lastError().text());
        return q.value(0).toLongLong();
    };
    Counts c;
    c.devices = rows("ZARIZENI");
    c.works = rows("UKONY");
    c.performed = rows("PROVED");
    c.records = rows("PROVOZ");
    c.names = rows("NAZVYUK");
    return c;
}

Counts generate(const QString &path, const Size &size, quint64 seed, Order order)
{
    // The file and its rollback journal are removed first, so the schema is created in an empty
    // database and no leftover journal is rolled back into it.
    for (const QString &file : {path, path + QStringLiteral("-journal")}) {
        if (QFile::exists(file) && !QFile::remove(file))
            throw AppError(QStringLiteral("Cannot replace %1").arg(file));
    }
    // A unique connection name, so generate does not collide with Qt connections that are already
    // open.
    const QString connection = QStringLiteral("fleet-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Counts counts;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            const QString message = db.lastError().text();
            // Every copy of the handle must be released before removeDatabase, or Qt reports the
            // connection as still in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            throw AppError(message);
        }
        try {
            Schema::create(db);
            // The same size, seed and order always give the same rows.
            counts = fill(db, size, seed, order);
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            throw;
        }
        db.close();
    }
    // Runs after the inner scope has destroyed db.
    QSqlDatabase::removeDatabase(connection);
    return counts;
}

bool wantsHelp(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
}

// Returns the path of the copy named name in folder, replacing any file already there.
QString workingCopy(const QString &source, const QString &folder, const QString &name)
{
    // Only an existing regular file is accepted.
    if (!QFileInfo(source).isFile())
        throw AppError(QStringLiteral("no fleet file: ") + source);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    // QFile::copy does not overwrite an existing file, so an old copy is removed first.
    QFile::remove(path);
    if (!QFile::copy(source, path))
        throw AppError(QStringLiteral("cannot copy ") + source + QStringLiteral(" to ") + path);
    // Owner read and write, so the copy can be opened for writing whatever mode it was given.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Adds one device with ten km works, one performance of each, and heavyDeviceRecords operation
// records. Everything runs in one transaction, rolled back on a throw; returns the device's RECID.
qint64 addHeavyDevice(QSqlDatabase db)
{
    if (!db.transaction())
        throw AppError(db.lastError().text());
    try {
        QSqlQuery device = prepared(db, QStringLiteral("INSERT INTO ZARIZENI (NAZEV,OZNACENI,POCATEKP,POCATEKK) VALUES "
                                                       "('Autobus SOR','9A9 9999','2015-01-01',120000)"));
        run(device);
        QSqlQuery last = prepared(db, QStringLiteral("SELECT MAX(RECID) FROM ZARIZENI"));
        run(last);
        last.next();
        const qint64 id = last.value(0).toLongLong();
        // Finished at once, so the SELECT does not stay active while the inserts below run on the
        // same connection.
        last.finish();
        QSqlQuery work = prepared(
            db,
            QStringLiteral("INSERT INTO UKONY (ZARID,PRIZNAK,UKONN,JEDNOTKA,HODNOTA,PROVOZ) VALUES (?,?,?,1,?,'Y')"));
        for (int i = 0; i < 10; ++i) {
            work.addBindValue(id);
            // The first eight works are kind 1 and the last two kind 2; their limits run from
            // 10,000 to 55,000 in steps of 5,000.
            work.addBindValue(i < 8 ? 1 : 2);
            work.addBindValue(i + 1);
            work.addBindValue(10000 + 5000 * i);
            run(work);
        }
        // One performance per work of the device, all on the same day, written by a single INSERT
        // ... SELECT.
        QSqlQuery performed = prepared(db, QStringLiteral("INSERT INTO PROVED (ZARID,UKONID,PROVEDENO) "
                                                          "SELECT ?, RECID, '2016-01-01' FROM UKONY WHERE ZARID=?"));
        performed.addBindValue(id);
        performed.addBindValue(id);
        run(performed);
        // The recursive CTE counts i from 0 to heavyDeviceRecords - 1, one row each. The day
        // offset uses integer division, so the records spread over just under 3650 days. Amounts
        // run from 100.5 to 499.5; for example, i = 1 gives 137.5.
        QSqlQuery records = prepared(
            db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                               "INSERT INTO PROVOZ (ZARID,DATUM,POPIS,JEDNOTKA,HODNOTA) SELECT ?, "
                               "date('2015-01-01', '+' || (i*3650/%2) || ' days'), 'Jízdy', 1, 100 + (i*37)%400 + 0.5 "
                               "FROM n")
                    .arg(heavyDeviceRecords - 1)
                    .arg(heavyDeviceRecords));
        records.addBindValue(id);
        run(records);
        if (!db.commit())
            throw AppError(db.lastError().text());
        return id;
    } catch (...) {
        db.rollback();
        throw;
    }
}

namespace {

// A libpq connection of the loader's own.
class ServerSession
{
public:
    // The connection string's database, or `database` instead when given.
    explicit ServerSession(const QString &connInfo, const QString &database = QString())
    {
        const QByteArray info = connInfo.toUtf8(), name = database.toUtf8();
        // With expand_dbname set, the first dbname value is read as a whole connection string. A
        // second dbname, present only when database is given, overrides its database. When
        // database is empty, the nullptr in the second key ends the list early.
        const char *keys[] = {"dbname", database.isEmpty() ? nullptr : "dbname", nullptr};
        const char *values[] = {info.constData(), name.constData(), nullptr};
        m_connection = PQconnectdbParams(keys, values, 1);
        if (PQstatus(m_connection) != CONNECTION_OK) {
            const QString message = QString::fromUtf8(PQerrorMessage(m_connection)).trimmed();
            // libpq needs PQfinish even for a connection that failed.
            PQfinish(m_connection);
            throw AppError(message);
        }
    }
    ~ServerSession() { PQfinish(m_connection); }
    // Not copyable, because each object owns its connection and finishes it on destruction.
    ServerSession(const ServerSession &) = delete;
    ServerSession &operator=(const ServerSession &) = delete;

    // Runs a statement; the first column of its rows, as text.
    QStringList exec(const QString &sql)
    {
        PGresult *result = PQexec(m_connection, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        QStringList values;
        // Rows are collected only for a row-returning status. The result is cleared before any
        // throw, and error() reads the connection's message, which outlives PQclear.
        if (status == PGRES_TUPLES_OK)
            for (int row = 0; row < PQntuples(result); ++row)
                values << QString::fromUtf8(PQgetvalue(result, row, 0));
        PQclear(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw AppError(error());
        return values;
    }

    // Sends the rows (COPY's text form, a line each) to a running COPY FROM STDIN.
    void copy(const QString &statement, const std::function<void(QByteArray &)> &writeRows)
    {
        // The statement must be a COPY ... FROM STDIN; the server then waits in the PGRES_COPY_IN
        // state for data.
        PGresult *result = PQexec(m_connection, statement.toUtf8().constData());
        const bool started = PQresultStatus(result) == PGRES_COPY_IN;
        PQclear(result);
        if (!started)
            throw AppError(error());
        QByteArray block;
        block.reserve(1 << 20);
        bool sent = true;
        // The whole table is built as one block in memory and sent in one call; an empty table
        // sends no data.
        writeRows(block);
        if (!block.isEmpty())
            sent = PQputCopyData(m_connection, block.constData(), int(block.size())) == 1;
        // A non-null message to PQputCopyEnd makes the server abort the COPY, so a failed send
        // leaves no rows behind.
        if (PQputCopyEnd(m_connection, sent ? nullptr : "the rows could not be sent") != 1 || !sent)
            throw AppError(error());
        bool ok = true;
        // The COPY's outcome arrives as results after the end. All of them must be drained before
        // the connection takes another command, and any result that is not OK fails the copy.
        while (PGresult *end = PQgetResult(m_connection)) {
            ok = ok && PQresultStatus(end) == PGRES_COMMAND_OK;
            PQclear(end);
        }
        if (!ok)
            throw AppError(error());
    }

    QString error() const { return QString::fromUtf8(PQerrorMessage(m_connection)).trimmed(); }

private:
    PGconn *m_connection = nullptr;
};

// A value in COPY's text form: backslash, tab and line breaks escaped.
void appendCopyText(QByteArray &out, const char *text, int size)
{
    // COPY's text form reads a tab as a column break, a line break as a row break and a backslash
    // as an escape, so each is written as its backslash sequence. All other bytes, UTF-8 included,
    // pass unchanged.
    for (int i = 0; i < size; ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

// One column of an SQLite row as the server's column of the given type
// reads it in COPY's text form.
void appendCopyValue(QByteArray &out, sqlite3_stmt *row, int column, const QString &serverType)
{
    switch (sqlite3_column_type(row, column)) {
    // \N is COPY's text form of NULL.
    case SQLITE_NULL:
        out += "\\N";
        return;
    case SQLITE_FLOAT:
        // A whole number kept as a real (1.0e5) in a column the server holds as bigint.
        if (serverType == QLatin1String("bigint")) {
            out += QByteArray::number(qint64(std::llround(sqlite3_column_double(row, column))));
            return;
        }
        break;
    case SQLITE_BLOB:
        if (serverType == QLatin1String("bytea")) {
            const auto *bytes = static_cast<const char *>(sqlite3_column_blob(row, column));
            // Written as two backslashes, an x and the hex digits. COPY unescapes this to \x,
            // which bytea reads as hex bytes.
            out += "\\\\x";
            out += QByteArray::fromRawData(bytes, sqlite3_column_bytes(row, column)).toHex();
            return;
        }
        break;
    default:
        break;
    }
    // Every other value goes out as SQLite's text conversion. The length is asked for after
    // sqlite3_column_text, so it is the length of that text.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, column));
    appendCopyText(out, text, sqlite3_column_bytes(row, column));
}

// The fleet file, read-only, through SQLite's C interface.
class FleetReader
{
public:
    explicit FleetReader(const QString &path)
    {
        // Opened read-only, so loading never changes the fleet file.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(m_handle));
            // A handle can come back even when the open fails, and it still has to be closed;
            // closing a null handle does nothing.
            sqlite3_close(m_handle);
            throw AppError(message);
        }
    }
    ~FleetReader() { sqlite3_close(m_handle); }
    FleetReader(const FleetReader &) = delete;
    FleetReader &operator=(const FleetReader &) = delete;

    // Every row of the table's columns, in COPY's text form; returns the count.
    qint64 writeRows(const QString &table, const QStringList &columns, const QStringList &types, QByteArray &out)
    {
        // The caller names the columns, so they come out in the server's column order, and a
        // column that the SQLite table lacks makes prepare fail.
        const QByteArray sql = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1Char(',')), table).toUtf8();
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_handle, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
            throw AppError(QString::fromUtf8(sqlite3_errmsg(m_handle)));
        qint64 rows = 0;
        int rc;
        // One line per row, with the values separated by tabs; types must run parallel to columns.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < columns.size(); ++c) {
                if (c > 0)
                    out += '\t';
                appendCopyValue(out, statement, c, types.at(c));
            }
            out += '\n';
            ++rows;
        }
        sqlite3_finalize(statement);
        // A step that ends on anything but SQLITE_DONE is reported as an error after the statement
        // has been finalized.
        if (rc != SQLITE_DONE)
            throw AppError(QString::fromUtf8(sqlite3_errmsg(m_handle)));
        return rows;
    }

private:
    sqlite3 *m_handle = nullptr;
};

// The connection string with its database replaced by `database`.
QString withDatabase(const QString &connInfo, const QString &database)
{
    QString error;
    // Every dbname in the parsed options is dropped and one naming database is added last, so the
    // result names only the new database.
    const std::optional<ServerAddress::Options> options = ServerAddress::parse(connInfo, &error);
    if (!options)
        throw AppError(error);
    QStringList pairs;
    for (const auto &[key, value] : *options)
        if (key != QLatin1String("dbname"))
            pairs << key + QLatin1Char('=') + ServerAddress::quotedValue(value);
    pairs << QStringLiteral("dbname=") + ServerAddress::quotedValue(database);
    return pairs.join(QLatin1Char(' '));
}

// The program's schema made on the new database through the Qt driver, as
// the program makes it in an empty database.
void createSchema(const QString &connInfo)
{
    const QString name = QStringLiteral("fleet-schema-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setConnectOptions(ServerAddress::connectionForm(connInfo));
        if (!db.open()) {
            const QString message = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw AppError(message);
        }
        try {
            Schema::create(db);
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The rows of every table, written as a restore writes them.
void loadRows(const QString &fleetPath, const QString &connInfo)
{
    FleetReader fleet(fleetPath);
    ServerSession server(connInfo);
    // Tables are loaded in this order; each is read from the SQLite table with the upper-case form
    // of its name.
    const QStringList tables{QStringLiteral("nazvyuk"), QStringLiteral("zarizeni"), QStringLiteral("ukony"),
                             QStringLiteral("proved"),  QStringLiteral("provoz"),   QStringLiteral("doklady")};
    // All tables load in one transaction, so a failure leaves none of the rows.
    server.exec(QStringLiteral("BEGIN"));
    // SET LOCAL lasts only until the COMMIT below.
    server.exec(QStringLiteral("SET LOCAL torvelka.restoring = 'on'"));
    for (const QString &table : tables) {
        // Lists the server's columns in their defined order, each as name and type. Splitting at
        // the first space keeps multi-word types whole; for example, "x double precision" gives x
        // and double precision.
        const QString described =
            QStringLiteral("SELECT column_name || ' ' || data_type FROM information_schema.columns "
                           "WHERE table_schema = current_schema() AND table_name = '%1' "
                           "ORDER BY ordinal_position")
                .arg(table);
        QStringList columns, types;
        for (const QString &column : server.exec(described)) {
            columns << column.section(QLatin1Char(' '), 0, 0);
            types << column.section(QLatin1Char(' '), 1);
        }
        // A table missing on the server is an error, not skipped.
        if (columns.isEmpty())
            throw AppError(QStringLiteral("the server has no table ") + table);
        server.copy(QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(QLatin1Char(','))),
                    [&](QByteArray &out) { fleet.writeRows(table.toUpper(), columns, types, out); });
        // Moves the table's recid sequence to the largest loaded RECID, so later inserts continue
        // after it. An empty table yields no row here and leaves the sequence alone.
        server.exec(QStringLiteral("SELECT setval('%1_recid_seq', m) FROM (SELECT MAX(recid) AS m FROM %1) s "
                                   "WHERE m IS NOT NULL")
                        .arg(table));
    }
    server.exec(QStringLiteral("COMMIT"));
    // Runs after COMMIT, because VACUUM cannot run inside a transaction block; ANALYZE gives the
    // planner statistics on the loaded rows.
    server.exec(QStringLiteral("VACUUM ANALYZE"));
}

} // namespace

ServerDatabase copyToServer(const QString &fleetPath, const QString &maintenanceConnInfo)
{
    ServerDatabase made;
    // bench_ followed by the 16 zero-padded hex digits of a random 64-bit number, which is a plain
    // identifier usable unquoted in CREATE DATABASE.
    made.name = QStringLiteral("bench_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    made.connInfo = withDatabase(maintenanceConnInfo, made.name);
    {
        // The maintenance session is closed before the new database is used.
        ServerSession maintenance(maintenanceConnInfo);
        // TEMPLATE template0 lets the encoding be chosen independently of template1's.
        maintenance.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(made.name));
    }
    try {
        createSchema(made.connInfo);
        loadRows(fleetPath, made.connInfo);
    } catch (...) {
        // Any failure after the database has been created drops it, half-filled, before
        // rethrowing.
        dropServerDatabase(maintenanceConnInfo, made.name);
        throw;
    }
    return made;
}

void dropServerDatabase(const QString &maintenanceConnInfo, const QString &name)
{
    ServerSession maintenance(maintenanceConnInfo);
    // IF EXISTS makes dropping a database that is already gone harmless, and FORCE ends other
    // sessions on it first.
    maintenance.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

const std::vector<int> &standardDeviceCounts()
{
    // The device counts of the standard fleets, in the order they are measured.
    static const std::vector<int> counts{100, 2000, 8000};
    return counts;
}

int runOnStandardFleets(const QStringList &arguments, Order order, quint64 seed)
{
    // The fleets are generated here, and each one is removed after its run.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw AppError(QStringLiteral("no temporary folder"));
    for (const int devices : standardDeviceCounts()) {
        const QString path = folder.filePath(QStringLiteral("fleet-%1.db3").arg(devices));
        // Only the device count differs between the fleets; the other sizes keep Size's defaults.
        Size size;
        size.devices = devices;
        std::printf("==== %d devices, records inserted %s (generating ...)\n", devices,
                    order == Order::ByDate ? "in date order" : "device by device");
        std::fflush(stdout);
        generate(path, size, seed, order);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Runs this same program with the fleet path first and the caller's arguments after it,
        // passing the child's output straight through.
        child.start(QCoreApplication::applicationFilePath(), QStringList{path} + arguments);
        if (!child.waitForStarted(-1))
            throw AppError(QStringLiteral("cannot start ") + QCoreApplication::applicationFilePath());
        child.waitForFinished(-1);
        QFile::remove(path);
        // The first failing child stops the series. Its exit code is returned, or 1 when it
        // crashed with exit code 0.
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return child.exitCode() != 0 ? child.exitCode() : 1;
    }
    return 0;
}

qint64 statusKiB(const char *field)
{
    // The file exists only on Linux; where it cannot be opened, the result is -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

bool resetPeak()
{
#ifdef __GLIBC__
    // Memory freed earlier but kept by the allocator would hide what follows.
    malloc_trim(0);
#endif
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to clear_refs resets the process's peak resident size, so later VmHWM readings
    // start from the current size. Returns false when the write is refused.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

void printUsage(const char *benchmark)
{
    std::printf("usage: %s [<fleet.db3>] [--runs N] [--order date|device]\n"
                "  Without a fleet file, fleets of 100, 2,000 and 8,000 devices are generated in the\n"
                "  given order and measured one after another. A fleet file is never written: the\n"
                "  benchmark works on a copy.\n",
                benchmark);
}

// Moves every stored date forward by the days from the fixed history end to today, so due work is
// judged against a current history. SQLite's date() of NULL is NULL, so empty dates stay empty.
void shiftHistoryToToday(const QString &path)
{
    const QString connection = QStringLiteral("shift");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open())
            throw AppError(QStringLiteral("cannot open ") + path);
        // For example, 10 days gives the modifier '+10 days' passed to date().
        const QString shift = QStringLiteral("'+%1 days'").arg(historyEnd().daysTo(QDate::currentDate()));
        QSqlQuery q(db);
        for (const QString &sql : {QStringLiteral("UPDATE PROVOZ SET DATUM=date(DATUM,%1)"),
                                   QStringLiteral("UPDATE PROVED SET PROVEDENO=date(PROVEDENO,%1)"),
                                   QStringLiteral("UPDATE ZARIZENI SET POCATEKP=date(POCATEKP,%1)"),
                                   QStringLiteral("UPDATE UKONY SET NASLED=date(NASLED,%1), NASLED2=date(NASLED2,%1)")})
            if (!q.exec(sql.arg(shift)))
                throw AppError(q.lastError().text());
        // Releases the statement before close, so removeDatabase finds nothing still in use.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// A UUID name, so several connections to the same file can exist side by side.
Connection::Connection(const QString &path) : m_name(QUuid::createUuid().toString())
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    if (!m_db.open())
        throw AppError(m_db.lastError().text());
}

Connection::~Connection()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

// Borrows the sqlite3 handle behind an open QSQLITE connection. Nothing here opens or closes it,
// so the Qt connection must stay open while this object is used.
RawConnection::RawConnection(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The driver's handle is a QVariant holding a sqlite3*. Any other driver, or a null handle,
    // leaves m_handle null and throws.
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        m_handle = *static_cast<sqlite3 *const *>(handle.data());
    if (!m_handle)
        throw AppError(QStringLiteral("the connection is not an open SQLite connection"));
}

namespace {

// Takes every value of the current row from column `first` on in its stored
// type, as a client that copies the values out would, and returns a sum of
// what it took.
double touchColumns(sqlite3_stmt *statement, int first)
{
    double sum = 0;
    const int columns = sqlite3_column_count(statement);
    // Integers and reals add their value; text and blobs add their first byte plus their length,
    // so "abc" adds 97 + 3. NULLs add nothing.
    for (int c = first; c < columns; ++c) {
        switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER:
            sum += double(sqlite3_column_int64(statement, c));
            break;
        case SQLITE_FLOAT:
            sum += sqlite3_column_double(statement, c);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            if (const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(statement, c)))
                sum += bytes[0] + sqlite3_column_bytes(statement, c);
            break;
        default:
            break;
        }
    }
    return sum;
}

} // namespace

// Returns the sum of touchColumns over all rows; for a one-row, one-integer result such as
// COUNT(*), that sum is the number itself.
double RawConnection::readAll(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_handle, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK)
        throw AppError(QString::fromUtf8(sqlite3_errmsg(m_handle)));
    double sum = 0;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW)
        sum += touchColumns(statement, 0);
    sqlite3_finalize(statement);
    // Anything other than SQLITE_DONE after the last row is an error.
    if (step != SQLITE_DONE)
        throw AppError(QString::fromUtf8(sqlite3_errmsg(m_handle)));
    return sum;
}

// The select's first column is the key bound to ?1 of update and its second the text bound to ?2;
// columns from the third on are only touched.
double RawConnection::forEachRow(const QString &select, const QString &update)
{
    const QByteArray selectText = select.toUtf8(), updateText = update.toUtf8();
    sqlite3_stmt *rows = nullptr, *write = nullptr;
    if (sqlite3_prepare_v2(m_handle, selectText.constData(), int(selectText.size()), &rows, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(m_handle, updateText.constData(), int(updateText.size()), &write, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_handle));
        // Finalizing a null statement does nothing, so this cleanup holds whichever prepare
        // failed.
        sqlite3_finalize(rows);
        throw AppError(message);
    }
    // The rows first, then the writes, so that no write changes what is read.
    struct Row
    {
        sqlite3_int64 key;
        QByteArray value;
    };
    std::vector<Row> read;
    double touched = 0;
    // All rows are copied out before any write, so an update cannot change the rows being scanned.
    while (sqlite3_step(rows) == SQLITE_ROW) {
        read.push_back(
            {sqlite3_column_int64(rows, 0),
             QByteArray(static_cast<const char *>(sqlite3_column_blob(rows, 1)), sqlite3_column_bytes(rows, 1))});
        touched += touchColumns(rows, 2);
    }
    sqlite3_finalize(rows);
    bool failed = false;
    for (const Row &row : read) {
        sqlite3_bind_int64(write, 1, row.key);
        // SQLITE_STATIC is enough because row.value outlives the step that uses it.
        sqlite3_bind_text(write, 2, row.value.constData(), int(row.value.size()), SQLITE_STATIC);
        // After the first failure, later steps are skipped, but the statement is still reset each
        // time.
        failed = failed || sqlite3_step(write) != SQLITE_DONE;
        sqlite3_reset(write);
    }
    sqlite3_finalize(write);
    if (failed)
        throw AppError(QString::fromUtf8(sqlite3_errmsg(m_handle)));
    return touched;
}

void RawConnection::exec(const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error);
        sqlite3_free(error);
        throw AppError(message);
    }
}

double evaluationFloor(RawConnection &connection)
{
    // UKONY is read once: each work's flag is written back by its own bound
    // UPDATE, as the engine writes them, and its other columns are taken on
    // the way.
    connection.exec(QStringLiteral("BEGIN"));
    // AKTIVNI is written back exactly as it was read, so the table ends unchanged while every
    // write is still paid for.
    double touched = connection.forEachRow(
        QStringLiteral("SELECT RECID,AKTIVNI,ZARID,PRIZNAK,UKONN,JEDNOTKA,HODNOTA,NASLED,NASLED2 FROM UKONY"),
        QStringLiteral("UPDATE UKONY SET AKTIVNI = ?2 WHERE RECID = ?1"));
    connection.exec(QStringLiteral("COMMIT"));
    // PROVED and PROVOZ are each read once, only in the columns listed.
    touched += connection.readAll(QStringLiteral("SELECT ZARID,UKONID,PROVEDENO FROM PROVED"));
    touched += connection.readAll(QStringLiteral("SELECT ZARID,JEDNOTKA,DATUM,HODNOTA FROM PROVOZ"));
    return touched;
}

// Counts the active works that are due or nearly due on today. SINCE is the work's last
// performance, or else the device's start. USED totals the device's records in the work's unit
// after SINCE, for km and hours only, and TOTAL makes it 0.0 when no record matches. A device with
// neither date counts all its records, since any stored date sorts after ''.
qint64 dueSumsPass(RawConnection &connection, const QDate &today)
{
    // One statement: the last performance of every work, joined once to the
    // operation records of its device and unit after that day.
    const QString sql =
        QStringLiteral("WITH last AS (SELECT UKONID, MAX(PROVEDENO) AS D FROM PROVED GROUP BY UKONID), "
                       "sums AS (SELECT U.RECID AS ID, U.PRIZNAK AS KIND, U.JEDNOTKA AS UNIT, U.HODNOTA AS LIMITV, "
                       "  U.NASLED AS EXPIRY, COALESCE(L.D, Z.POCATEKP) AS SINCE, TOTAL(P.HODNOTA) AS USED "
                       "  FROM UKONY U JOIN ZARIZENI Z ON Z.RECID = U.ZARID "
                       "  LEFT JOIN last L ON L.UKONID = U.RECID "
                       "  LEFT JOIN PROVOZ P ON P.ZARID = U.ZARID AND P.JEDNOTKA = U.JEDNOTKA AND U.JEDNOTKA IN (1, 2) "
                       "    AND P.DATUM > COALESCE(L.D, Z.POCATEKP, '') "
                       "  WHERE U.AKTIVNI = 'Y' GROUP BY U.RECID) "
                       "SELECT COUNT(*) FROM sums WHERE "
                       "  (KIND = 3 AND julianday(EXPIRY) - julianday('%1') <= 30) "
                       "  OR (KIND <> 3 AND UNIT IN (1, 2) AND LIMITV > 0 AND USED >= 0.9 * LIMITV) "
                       "  OR (KIND <> 3 AND UNIT = 3 AND LIMITV > 0 "
                       "      AND julianday('%1') - julianday(SINCE) >= 0.9 * LIMITV)")
            .arg(today.toString(Qt::ISODate));
    // Counted are deadline work expiring within 30 days of today or already expired, km and hours
    // work whose USED reaches 90% of its limit (9,000 of 10,000, for example), and day work whose
    // days since SINCE reach 90% of its limit. Deadline work without an expiry gives NULL and is
    // not counted. readAll of the single COUNT row returns the count.
    return qint64(connection.readAll(sql));
}

// Takes the latest date in PROVOZ.DATUM or PROVED.PROVEDENO, so the due count uses the fleet's own
// today and not the clock. MAX over the union skips a table whose MAX is NULL.
QDate todayOf(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MAX(D) FROM (SELECT MAX(DATUM) AS D FROM PROVOZ "
                               "UNION ALL SELECT MAX(PROVEDENO) FROM PROVED)"))
        || !q.next())
        throw AppError(q.lastError().text());
    // Only the first ten characters, the yyyy-MM-dd part, are parsed, so any time after them is
    // ignored; a fleet with no dates at all throws.
    const QDate day = QDate::fromString(q.value(0).toString().left(10), Qt::ISODate);
    if (!day.isValid())
        throw AppError(QStringLiteral("the fleet has no operation records or performances"));
    return day;
}

} // namespace Fleet
