// The record plan of an import: the operation records of a file to add,
// each with its device, in the order they are written.

#include "exchange/devicematcher.h"
#include "exchange/importplan.h"

#include <algorithm>
#include <numeric>

namespace Exchange::Planning {

namespace {

// A record as the duplicate check compares it: the description by its place
// in the plan's texts.
struct RecordKey
{
    qint64 device;
    qint64 day;
    int unit;
    qint64 tenths;
    quint32 description;
    bool operator==(const RecordKey &) const = default;
};

size_t qHash(const RecordKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.device, key.day, key.unit, key.tenths, key.description);
}

RecordKey recordKey(qint64 device, const QDate &date, int unit, double amount, quint32 description)
{
    const double tenths = std::round(amount * 10);
    return {device, date.isValid() ? Formats::dayNumber(date) : -1, unit,
            Formats::isSafeWholeRange(tenths) ? qint64(tenths) : 0, description};
}

int unitOf(const QString &text)
{
    const QString unit = text.trimmed().toLower();
    if (unit == QLatin1String("km") || unit == QLatin1String("1"))
        return 1;
    if (unit == QLatin1String("hod") || unit == QLatin1String("2"))
        return 2;
    if (unit == QStringLiteral("dnů") || unit == QLatin1String("3"))
        return 3;
    return 0;
}

// One copy of each text of a file (descriptions repeat across a log), by
// its place in the plan's texts.
class SharedTexts
{
public:
    explicit SharedTexts(QStringList &texts) : m_texts(texts) { }
    quint32 place(const QString &text)
    {
        if (text.isEmpty())
            return 0;
        const auto found = m_places.constFind(text);
        if (found != m_places.constEnd())
            return *found;
        // A copy of its own size: the text read may have room to spare.
        m_texts.append(QString(text.constData(), text.size()));
        const quint32 place = quint32(m_texts.size() - 1);
        m_places.insert(m_texts.back(), place);
        return place;
    }
    // The place of a text the file holds; nothing for others.
    std::optional<quint32> find(const QString &text) const
    {
        if (text.isEmpty())
            return 0;
        const auto found = m_places.constFind(text);
        return found != m_places.constEnd() ? std::optional<quint32>(*found) : std::nullopt;
    }

private:
    QStringList &m_texts;
    QHash<QString, quint32> m_places;
};

// Puts the rows in the order of their dates, keeping the order of rows of one
// day, with a permutation of row numbers instead of a second list of rows.
void sortByDate(QList<RecordRow> &records)
{
    const auto byDate = [](const RecordRow &a, const RecordRow &b) { return a.date < b.date; };
    if (std::is_sorted(records.cbegin(), records.cend(), byDate))
        return;
    std::vector<quint32> from(size_t(records.size()));
    std::iota(from.begin(), from.end(), 0u);
    std::stable_sort(from.begin(), from.end(),
                     [&records](quint32 a, quint32 b) { return records[a].date < records[b].date; });
    // from[i] names the row that goes to place i; each cycle of the
    // permutation is walked once.
    for (quint32 i = 0; i < quint32(from.size()); ++i) {
        if (from[i] == i)
            continue;
        RecordRow held = std::move(records[i]);
        quint32 place = i;
        while (from[place] != i) {
            const quint32 source = from[place];
            records[place] = std::move(records[source]);
            from[place] = place;
            place = source;
        }
        records[place] = std::move(held);
        from[place] = place;
    }
}

} // namespace

// The operation records of a file to add, each row checked as the
// operation-record editor checks it and given its device; the records the
// database holds already count as duplicates. Reads the stored records of
// the devices the file names into `existing`.
void planRecords(ImportPlan &result, PlanInput &file, const QList<Device> &devices, std::optional<qint64> defaultDevice,
                 const QSqlDatabase &db, const std::shared_ptr<ExistingRecords> &existing)
{
    QHash<int, int> &at = file.at;
    Rows &rows = file.rows;
    // Operation records: the device of the file, when a column carries its
    // title.
    DeviceMatcher matcher(devices, at);
    std::optional<qint64> fileDevice;
    for (int index : file.unknown) {
        if (const std::optional<qint64> found = matcher.lastTitled(file.header[index].trimmed())) {
            fileDevice = *found;
            if (!at.contains(cDescription))
                at.insert(cDescription, index);
            break;
        }
    }
    // The operation-record grid's last column is the description, titled
    // with the device's title; a file from another database keeps it.
    if (!at.contains(cDescription) && file.unknown.size() == 1)
        at.insert(cDescription, file.unknown.front());
    if (!fileDevice)
        fileDevice = defaultDevice;
    matcher.setFileDevice(fileDevice);

    QSet<qint64> named;
    SharedTexts shared(result.texts);
    result.records.reserve(rows.rowsExpected());
    QStringList cells;
    int line = 0;
    while (rows.next(cells, line)) {
        RecordRow row;
        row.line = line;
        const QString date = text(cells, at, cDate).trimmed();
        row.date = Formats::parseDate(date);
        if (!isUsableDate(row.date)) {
            reject(result, line, QStringLiteral("Chybné datum ") + quoted(date), cells);
            continue;
        }
        const QString amount = text(cells, at, cAmount).trimmed();
        const NumberCheck check = checkNumber(amount, &row.amount);
        if (check == NumberCheck::TooLarge) {
            reject(result, line, QStringLiteral("Číslo ") + quoted(amount) + QStringLiteral(" je příliš velké"), cells);
            continue;
        }
        if (check == NumberCheck::Bad) {
            reject(result, line, QStringLiteral("Chybné číslo ") + quoted(amount), cells);
            continue;
        }
        // As in the operation-record editor: an amount above 0.
        if (!(row.amount > 0)) {
            reject(result, line, QStringLiteral("Hodnota ") + quoted(amount) + QStringLiteral(" není větší než 0"),
                   cells);
            continue;
        }
        const QString unit = text(cells, at, cUnit).trimmed();
        row.unit = unitOf(unit);
        if (row.unit == 0) {
            reject(result, line, QStringLiteral("Neznámá jednotka ") + quoted(unit), cells);
            continue;
        }
        QString title;
        const std::optional<qint64> device = matcher.find(cells, title);
        if (!device && matcher.namesSeveral() > 0) {
            reject(result, line,
                   QStringLiteral("Zařízení ") + quoted(title) + QStringLiteral(" není jednoznačné: tak se jmenuje ")
                       + QString::number(matcher.namesSeveral())
                       + QStringLiteral(" zařízení; uveďte i pořadí, jak je ukazuje tabulka, např. ")
                       + quoted(title.simplified() + QStringLiteral("  (1)")),
                   cells);
            continue;
        }
        if (!device) {
            reject(result, line,
                   matcher.namesDevices() && !title.isEmpty()
                       ? QStringLiteral("Chybí zařízení: ") + quoted(title) + QStringLiteral(" v databázi není")
                       : QStringLiteral("Chybí zařízení: soubor neuvádí, ke kterému zařízení záznam patří"),
                   cells);
            continue;
        }
        row.deviceId = *device;
        const QString description = text(cells, at, cDescription).trimmed();
        const QString reason = tooLong(description, descriptionLength, QStringLiteral("Popis"));
        if (!reason.isEmpty()) {
            reject(result, line, reason, cells);
            continue;
        }
        row.description = shared.place(description);
        row.details = shared.place(text(cells, at, cDetails));
        if (!named.contains(row.deviceId)) {
            named.insert(row.deviceId);
            result.deviceTitles.insert(row.deviceId, matcher.titleOfDevice(row.deviceId));
        }
        result.records.append(std::move(row));
    }
    if (!rows.error().isEmpty())
        return;

    // The records the database holds of the devices the file names, read
    // once: counted by what recognises them, and kept for the write.
    QHash<RecordKey, int> inDatabase;
    readExisting(db, *existing, named, devices.size(),
                 [&](qint64 device, const RunningStates::Row &stored, const QString &description) {
                     // A description the file does not hold matches none of its records.
                     if (const std::optional<quint32> place = shared.find(description.trimmed()))
                         ++inDatabase[recordKey(device, stored.date, int(stored.unit), stored.amount, *place)];
                 });
    for (const Device &device : devices)
        if (named.contains(device.id))
            existing->kmStartOf.insert(device.id, RunningStates::kmStart(device.startState));
    result.existing = existing;
    // The file's n-th record of a key is in the database when the database
    // holds n of them: the first ones of the file use up the database's.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < result.records.size(); ++i) {
        if (!inDatabase.isEmpty()) {
            const RecordRow &row = result.records[i];
            const auto stored =
                inDatabase.find(recordKey(row.deviceId, row.date, row.unit, row.amount, row.description));
            if (stored != inDatabase.end() && *stored > 0) {
                --*stored;
                ++result.duplicates;
                continue;
            }
        }
        if (kept != i)
            result.records[kept] = std::move(result.records[i]);
        ++kept;
    }
    // Room the rows no longer need is given back when it is much (not for
    // a few duplicates: that would copy all the rows once more).
    if (kept < result.records.capacity() / 2) {
        result.records.resize(kept);
        result.records.squeeze();
    } else {
        result.records.resize(kept);
    }
    // The stored records of devices that get none are not needed to write
    // (a file imported again keeps none of them while its preview is shown).
    inDatabase = {};
    QSet<qint64> getting;
    for (const RecordRow &row : std::as_const(result.records))
        getting.insert(row.deviceId);
    for (auto it = existing->rowsOf.begin(); it != existing->rowsOf.end();)
        it = getting.contains(it->first) ? std::next(it) : existing->rowsOf.erase(it);
    existing->kmStartOf.removeIf([&getting](const auto &device) { return !getting.contains(device.key()); });
    // Records are added oldest first, so that records of one day keep
    // their order (a later number) as the file shows it: a file listing
    // the newest first, as the grid does, is taken from its end.
    if (result.records.size() > 1 && result.records.front().date > result.records.back().date)
        std::reverse(result.records.begin(), result.records.end());
    sortByDate(result.records);
}

} // namespace Exchange::Planning
