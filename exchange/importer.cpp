#include "exchange/importer.h"

#include "data/apperror.h"
#include "data/dbtable.h"
#include "data/formats.h"
#include "data/rowindex.h"
#include "data/runningstates.h"
#include "data/sqlerror.h"
#include "data/sqlitehandle.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>

namespace Exchange {

// The stored operation records of the devices a file names, as the plan read
// them, with what tells whether the database changed since.
struct ExistingRecords
{
    qint64 dataVersion = -1; // other connections' commits (PRAGMA data_version)
    qint64 totalChanges = -1; // this connection's writes
    std::map<qint64, std::vector<RunningStates::Row>> rowsOf;
    QHash<qint64, std::optional<qint64>> kmStartOf;
};

namespace {

enum Column {
    cOrder,
    cName,
    cDesignation,
    cStart,
    cStartState,
    cDescription,
    cDetails,
    cDate,
    cAmount,
    cUnit,
    cState,
    cDevice
};

std::optional<Column> columnOf(const QString &title)
{
    static const QHash<QString, Column> titles{
        {QStringLiteral("no"), cOrder},
        {QStringLiteral("název, druh"), cName},
        {QStringLiteral("název"), cName},
        {QStringLiteral("označení"), cDesignation},
        {QStringLiteral("počátek provozu"), cStart},
        {QStringLiteral("počáteční stav [km]"), cStartState},
        {QStringLiteral("počáteční stav"), cStartState},
        {QStringLiteral("popis"), cDescription},
        {QStringLiteral("podrobnosti"), cDetails},
        {QStringLiteral("datum"), cDate},
        {QStringLiteral("hodnota"), cAmount},
        {QStringLiteral("jednotka"), cUnit},
        {QStringLiteral("stav"), cState},
        {QStringLiteral("stav [km]"), cState},
        {QStringLiteral("zařízení"), cDevice},
    };
    const auto found = titles.constFind(title.trimmed().toLower());
    if (found == titles.constEnd())
        return std::nullopt;
    return *found;
}

struct Device
{
    qint64 id;
    QString name;
    QString designation;
    qint64 order;
    QVariant startState;
};

QString titleOf(const Device &device)
{
    return Importer::deviceTitle(device.name, device.designation, device.order).trimmed();
}

// Devices found by a text made of their fields (a title, say) through the
// text's hash: the text is made again for the few devices a hash names
// instead of being kept for every device of the fleet.
class DevicesByText
{
public:
    using Text = QString (*)(const Device &);
    DevicesByText(const QList<Device> &devices, Text text) : m_devices(devices), m_text(text)
    {
        m_byHash.reserve(size_t(devices.size()));
        for (qsizetype i = 0; i < devices.size(); ++i)
            m_byHash.push_back({qHash(text(devices[i])), i});
        std::sort(m_byHash.begin(), m_byHash.end());
    }
    // The devices whose text is `text`, as places in the list, in its order.
    QList<qsizetype> find(const QString &text) const
    {
        QList<qsizetype> found;
        const size_t hash = qHash(text);
        for (auto it = std::lower_bound(m_byHash.cbegin(), m_byHash.cend(), std::pair<size_t, qsizetype>(hash, 0));
             it != m_byHash.cend() && it->first == hash; ++it)
            if (m_text(m_devices[it->second]) == text)
                found << it->second;
        return found;
    }

private:
    const QList<Device> &m_devices;
    Text m_text;
    std::vector<std::pair<size_t, qsizetype>> m_byHash;
};

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw databaseError(query.lastError());
}

void prepare(QSqlQuery &query, const QString &sql)
{
    if (!query.prepare(sql))
        throw databaseError(query.lastError());
}

QString quoted(const QString &text)
{
    return QStringLiteral("„") + text + QStringLiteral("“");
}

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

// A number as the editors take it: any number whose size stays below 2^53,
// where every whole number is exact; beyond that a stored value would not be
// the one written.
enum class NumberCheck { Good, Bad, TooLarge };

NumberCheck checkNumber(const QString &text, double *value)
{
    bool number = false;
    *value = Formats::parseNumber(text, &number);
    if (!number)
        return NumberCheck::Bad;
    return std::fabs(*value) < Formats::wholeNumberLimit ? NumberCheck::Good : NumberCheck::TooLarge;
}

// A date the editors accept: after day 0 of the day numbers.
bool isUsableDate(const QDate &date)
{
    return date.isValid() && Formats::dayNumber(date) > 0;
}

qint64 dataVersion(sqlite3 *handle)
{
    SqliteStatement query(handle, QStringLiteral("PRAGMA data_version"));
    return query.step() ? sqlite3_column_int64(query.get(), 0) : -1;
}

QVariant columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
        return {};
    default:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    }
}

int digit(const unsigned char *text, int at)
{
    return text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1;
}

// A stored date ('YYYY-MM-DD', maybe followed by a time) read without the
// cost of a date format; other forms as the tables read them.
QDate storedDate(sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_TEXT && sqlite3_column_bytes(statement, column) >= 10) {
        const unsigned char *text = sqlite3_column_text(statement, column);
        auto number = [text](std::initializer_list<int> places, int &value) {
            for (const int at : places) {
                const int d = digit(text, at);
                if (d < 0)
                    return false;
                value = value * 10 + d;
            }
            return true;
        };
        int y = 0, m = 0, d = 0;
        const bool plain =
            text[4] == '-' && text[7] == '-' && number({0, 1, 2, 3}, y) && number({5, 6}, m) && number({8, 9}, d);
        if (plain)
            return QDate(y, m, d);
    }
    return Formats::storedDate(columnValue(statement, column));
}

QByteArray storedDateText(const QDate &date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QByteArray(text);
}

// Reads the stored operation records of the devices into `into` (and shows
// each with its description to `seen`, when given). A few devices of many
// are found through the connection's index of each device's rows; otherwise
// one pass over the table is cheaper.
void readExisting(const QSqlDatabase &db, ExistingRecords &into, const QSet<qint64> &devices, qsizetype deviceCount,
                  const std::function<void(qint64, const RunningStates::Row &, const QString &)> &seen)
{
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        throw AppError(QStringLiteral("Databáze není otevřena."));
    if (devices.isEmpty())
        return;
    if (deviceCount <= 0) {
        SqliteStatement count(handle, QStringLiteral("SELECT COUNT(*) FROM ZARIZENI"));
        deviceCount = count.step() ? qsizetype(sqlite3_column_int64(count.get(), 0)) : 0;
    }
    auto take = [&](sqlite3_stmt *row, qint64 device) {
        RunningStates::Row stored{storedDate(row, 2), sqlite3_column_int64(row, 1),
                                  Formats::wholeNumber(columnValue(row, 3)), sqlite3_column_double(row, 4),
                                  columnValue(row, 5)};
        if (seen)
            seen(device, stored,
                 QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(row, 6)),
                                   sqlite3_column_bytes(row, 6)));
        into.rowsOf[device].push_back(std::move(stored));
    };
    const QString columns = QStringLiteral("SELECT ZARID, RECID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK, POPIS FROM PROVOZ");
    TDeviceRowIndex *index =
        devices.size() * 8 < deviceCount ? TDeviceRowIndex::of(db, QStringLiteral("PROVOZ")) : nullptr;
    if (index) {
        std::vector<qint64> ids(devices.cbegin(), devices.cend());
        std::sort(ids.begin(), ids.end());
        SqliteStatement row(handle, columns + QStringLiteral(" WHERE RECID = ?"));
        for (const qint64 recid : index->rowsOf(ids)) {
            sqlite3_bind_int64(row.get(), 1, recid);
            if (row.step())
                take(row.get(), sqlite3_column_int64(row.get(), 0));
            sqlite3_reset(row.get());
        }
        return;
    }
    SqliteStatement row(handle, columns);
    while (row.step()) {
        const qint64 device = sqlite3_column_int64(row.get(), 0);
        if (devices.contains(device))
            take(row.get(), device);
    }
}

// The lengths the program's fields hold.
constexpr int nameLength = 32;
constexpr int designationLength = 32;
constexpr int descriptionLength = 64;

} // namespace

Importer::Importer(const QSqlDatabase &db) : m_db(db) { }

QString Importer::deviceTitle(const QString &name, const QString &designation, qint64 order)
{
    QString title = name + QLatin1Char(' ') + designation;
    if (order > 0)
        title += QStringLiteral("  (") + QString::number(order) + QLatin1Char(')');
    return title;
}

// The rows of a file, one at a time: from a reader of the file, or from a
// sheet read whole.
class Rows
{
public:
    virtual ~Rows() = default;
    virtual bool next(QStringList &cells, int &line) = 0;
    // Why the file cannot be read, once next() gave no more rows; empty
    // when it was read to its end.
    virtual QString error() const = 0;
    // About how many rows there are: room for them is taken at once rather
    // than grown (and copied) row by row.
    virtual qsizetype rowsExpected() const = 0;
};

namespace {

class ReaderRows : public Rows
{
public:
    explicit ReaderRows(Csv::Reader &reader) : m_reader(reader) { }
    bool next(QStringList &cells, int &line) override { return m_reader.next(cells, line); }
    QString error() const override { return m_reader.error(); }
    qsizetype rowsExpected() const override
    {
        // Each row holds a cell, so no more than the cells a file may hold.
        return qsizetype(std::clamp<qint64>(m_reader.linesWithText() - 1, 0, Csv::cellLimit));
    }

private:
    Csv::Reader &m_reader;
};

class SheetRows : public Rows
{
public:
    explicit SheetRows(const Csv::ReadResult &file) : m_file(file) { }
    bool next(QStringList &cells, int &line) override
    {
        if (m_at >= m_file.sheet.rows.size())
            return false;
        cells = m_file.sheet.rows[m_at];
        line = m_file.lineOfRow.value(m_at);
        ++m_at;
        return true;
    }
    QString error() const override { return {}; }
    qsizetype rowsExpected() const override { return m_file.sheet.rows.size(); }

private:
    const Csv::ReadResult &m_file;
    qsizetype m_at = 0;
};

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

ImportPlan Importer::planFile(const QString &path, std::optional<qint64> defaultDevice)
{
    Csv::Reader reader = Csv::Reader::fromFile(path);
    ReaderRows rows(reader);
    return plan(reader.failed() ? QString() : reader.encoding(), reader.separator(), reader.header(), reader.error(),
                rows, defaultDevice);
}

ImportPlan Importer::plan(const Csv::ReadResult &file, std::optional<qint64> defaultDevice)
{
    SheetRows rows(file);
    return plan(file.encoding, file.separator, file.sheet.header, file.ok ? QString() : file.error, rows,
                defaultDevice);
}

ImportPlan Importer::plan(const QString &encoding, QChar separator, const QStringList &header, const QString &error,
                          Rows &rows, std::optional<qint64> defaultDevice)
{
    ImportPlan result;
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    result.encoding = encoding;
    result.separator = separator;
    // The file cannot be read past some row: its reason, and nothing of
    // what was found in the rows before.
    auto unreadable = [&result, &rows]() -> ImportPlan & {
        result = ImportPlan();
        result.error = rows.error();
        return result;
    };
    // A fault of the file as a whole counts before the fault of its titles.
    auto refuseTitles = [&](const QString &reason) -> ImportPlan & {
        QStringList cells;
        int line = 0;
        while (rows.next(cells, line)) { }
        if (!rows.error().isEmpty())
            return unreadable();
        result.error = reason;
        return result;
    };

    // Which column holds what; a title no one knows may be a device title.
    QHash<int, int> at;
    QList<int> unknown;
    for (int i = 0; i < header.size(); ++i) {
        const std::optional<Column> column = columnOf(header[i]);
        if (!column)
            unknown << i;
        else if (!at.contains(*column))
            at.insert(*column, i);
    }
    if (at.contains(cDate) && at.contains(cAmount)) {
        result.kind = ImportKind::OperationRecords;
    } else if (at.contains(cName) || at.contains(cDesignation)) {
        result.kind = ImportKind::Devices;
    } else {
        return refuseTitles(
            QStringLiteral("V prvním řádku souboru chybí názvy sloupců. Zařízení potřebují sloupce "
                           "„Název, druh“ a „Označení“, provozní záznamy sloupce „Datum“ a „Hodnota“."));
    }
    if (result.kind == ImportKind::OperationRecords && !at.contains(cUnit))
        return refuseTitles(QStringLiteral("Provozním záznamům v souboru chybí sloupec „Jednotka“."));

    // What tells later whether the database changed since it was read
    // here: taken before the reads, so that a change in between counts too.
    auto existing = std::make_shared<ExistingRecords>();
    if (sqlite3 *handle = sqliteHandle(m_db))
        existing->dataVersion = dataVersion(handle);
    existing->totalChanges = TTable::totalChanges(m_db);

    // The devices as the database holds them.
    QList<Device> devices;
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        prepare(query, QStringLiteral("SELECT RECID, NAZEV, OZNACENI, PRIZNAK, POCATEKK FROM ZARIZENI ORDER BY RECID"));
        exec(query);
        while (query.next())
            devices.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                            Formats::wholeNumber(query.value(3)), query.value(4)});
    }

    auto text = [](const QStringList &cells, const QHash<int, int> &columns, Column column) {
        const int index = columns.value(column, -1);
        return index >= 0 && index < cells.size() ? cells[index] : QString();
    };
    auto reject = [&result](int line, const QString &reason, const QStringList &cells) {
        result.rejected.append({line, reason, cells});
    };
    auto tooLong = [](const QString &value, int length, const QString &title) {
        return value.size() > length
                   ? QStringLiteral("Text sloupce ") + quoted(title) + QStringLiteral(" je delší než ")
                         + QString::number(length) + QStringLiteral(" znaků")
                   : QString();
    };

    if (result.kind == ImportKind::Devices) {
        QHash<QPair<QString, QString>, int> inDatabase;
        for (const Device &device : devices)
            ++inDatabase[{device.name, device.designation}];
        QHash<QPair<QString, QString>, int> inFile;
        QStringList cells;
        int line = 0;
        while (rows.next(cells, line)) {
            DeviceRow row;
            row.line = line;
            row.name = text(cells, at, cName).trimmed();
            row.designation = text(cells, at, cDesignation).trimmed();
            row.description = text(cells, at, cDescription).trimmed();
            row.details = text(cells, at, cDetails);
            if (row.name.isEmpty() && row.designation.isEmpty()) {
                reject(line, QStringLiteral("Chybí název i označení zařízení"), cells);
                continue;
            }
            QString reason = tooLong(row.name, nameLength, QStringLiteral("Název, druh"));
            if (reason.isEmpty())
                reason = tooLong(row.designation, designationLength, QStringLiteral("Označení"));
            if (reason.isEmpty())
                reason = tooLong(row.description, descriptionLength, QStringLiteral("Popis"));
            if (!reason.isEmpty()) {
                reject(line, reason, cells);
                continue;
            }
            const QString start = text(cells, at, cStart).trimmed();
            if (!start.isEmpty()) {
                row.start = Formats::parseDate(start);
                if (!isUsableDate(row.start)) {
                    reject(line, QStringLiteral("Chybné datum ") + quoted(start), cells);
                    continue;
                }
            }
            const QString state = text(cells, at, cStartState).trimmed();
            if (!state.isEmpty()) {
                double value = 0;
                const NumberCheck check = checkNumber(state, &value);
                if (check == NumberCheck::TooLarge) {
                    reject(line, QStringLiteral("Číslo ") + quoted(state) + QStringLiteral(" je příliš velké"), cells);
                    continue;
                }
                if (check == NumberCheck::Bad || value != std::floor(value)) {
                    reject(line, QStringLiteral("Chybné číslo ") + quoted(state), cells);
                    continue;
                }
                row.startState = qint64(value);
            }
            const QPair<QString, QString> key{row.name, row.designation};
            if (++inFile[key] <= inDatabase.value(key)) {
                ++result.duplicates;
                continue;
            }
            // A new device needs what the device editor asks for.
            if (row.name.isEmpty()) {
                reject(line, QStringLiteral("Chybí název zařízení"), cells);
                continue;
            }
            if (row.designation.isEmpty()) {
                reject(line, QStringLiteral("Chybí označení zařízení"), cells);
                continue;
            }
            if (!row.start.isValid()) {
                reject(line, QStringLiteral("Chybí počátek provozu"), cells);
                continue;
            }
            result.devices.append(row);
        }
        if (!rows.error().isEmpty())
            return unreadable();
        result.ok = true;
        return result;
    }

    // Operation records: the device of the file, when a column carries its
    // title.
    const DevicesByText byTitle(devices, &titleOf);
    // Devices come in RECID order.
    auto titleOfDevice = [&](qint64 id) {
        const auto found = std::lower_bound(devices.cbegin(), devices.cend(), id,
                                            [](const Device &device, qint64 key) { return device.id < key; });
        return found != devices.cend() && found->id == id ? titleOf(*found) : QString();
    };
    // Of devices with one title, the last one.
    auto byTitleFind = [&](const QString &title) -> std::optional<qint64> {
        const QList<qsizetype> found = byTitle.find(title);
        return found.isEmpty() ? std::nullopt : std::optional<qint64>(devices[found.back()].id);
    };
    std::optional<qint64> fileDevice;
    for (int index : unknown) {
        if (const std::optional<qint64> found = byTitleFind(header[index].trimmed())) {
            fileDevice = *found;
            if (!at.contains(cDescription))
                at.insert(cDescription, index);
            break;
        }
    }
    // The operation-record grid's last column is the description, titled
    // with the device's title; a file from another database keeps it.
    if (!at.contains(cDescription) && unknown.size() == 1)
        at.insert(cDescription, unknown.front());
    if (!fileDevice)
        fileDevice = defaultDevice;
    const bool namedDevices = at.contains(cDevice) || at.contains(cName) || at.contains(cDesignation);
    QHash<QPair<QString, QString>, QList<const Device *>> byName;
    if (!at.contains(cDevice) && (at.contains(cName) || at.contains(cDesignation)))
        for (const Device &device : devices)
            byName[{device.name, device.designation}].append(&device);

    // A title as a person writes it: blanks in any number, and often
    // without the order number that the grids add.
    std::optional<DevicesByText> byWrittenTitle;
    std::optional<DevicesByText> byPlainTitle;
    if (at.contains(cDevice)) {
        byWrittenTitle.emplace(devices, [](const Device &device) { return titleOf(device).simplified(); });
        byPlainTitle.emplace(devices, [](const Device &device) {
            return (device.name + QLatin1Char(' ') + device.designation).simplified();
        });
    }
    int namesSeveral = 0; // how many devices the last title named when it named more than one

    auto findDevice = [&](const QStringList &cells, QString &title) -> std::optional<qint64> {
        namesSeveral = 0;
        if (at.contains(cDevice)) {
            title = text(cells, at, cDevice).trimmed();
            if (const std::optional<qint64> found = byTitleFind(title))
                return found;
            const QString written = title.simplified();
            for (const DevicesByText *map : {&*byWrittenTitle, &*byPlainTitle}) {
                const QList<qsizetype> named = map->find(written);
                if (named.size() == 1)
                    return devices[named.front()].id;
                if (named.size() > 1) {
                    namesSeveral = int(named.size());
                    return std::nullopt;
                }
            }
            return std::nullopt;
        }
        if (at.contains(cName) || at.contains(cDesignation)) {
            const QString name = text(cells, at, cName).trimmed();
            const QString designation = text(cells, at, cDesignation).trimmed();
            const QString orderText = text(cells, at, cOrder).trimmed();
            title = (name + QLatin1Char(' ') + designation).trimmed();
            bool numbered = false;
            const qint64 order = orderText.toLongLong(&numbered);
            // Devices of one name and designation come in RECID order.
            std::optional<qint64> lowest;
            qint64 lowestOrder = 0;
            for (const Device *device : byName.value({name, designation})) {
                if (numbered && device->order == order)
                    return device->id;
                if (!numbered && (!lowest || device->order < lowestOrder)) {
                    lowest = device->id;
                    lowestOrder = device->order;
                }
            }
            return numbered ? std::nullopt : lowest;
        }
        return fileDevice;
    };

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
            reject(line, QStringLiteral("Chybné datum ") + quoted(date), cells);
            continue;
        }
        const QString amount = text(cells, at, cAmount).trimmed();
        const NumberCheck check = checkNumber(amount, &row.amount);
        if (check == NumberCheck::TooLarge) {
            reject(line, QStringLiteral("Číslo ") + quoted(amount) + QStringLiteral(" je příliš velké"), cells);
            continue;
        }
        if (check == NumberCheck::Bad) {
            reject(line, QStringLiteral("Chybné číslo ") + quoted(amount), cells);
            continue;
        }
        // As in the operation-record editor: an amount above 0.
        if (!(row.amount > 0)) {
            reject(line, QStringLiteral("Hodnota ") + quoted(amount) + QStringLiteral(" není větší než 0"), cells);
            continue;
        }
        const QString unit = text(cells, at, cUnit).trimmed();
        row.unit = unitOf(unit);
        if (row.unit == 0) {
            reject(line, QStringLiteral("Neznámá jednotka ") + quoted(unit), cells);
            continue;
        }
        QString title;
        const std::optional<qint64> device = findDevice(cells, title);
        if (!device && namesSeveral > 0) {
            reject(line,
                   QStringLiteral("Zařízení ") + quoted(title) + QStringLiteral(" není jednoznačné: tak se jmenuje ")
                       + QString::number(namesSeveral)
                       + QStringLiteral(" zařízení; uveďte i pořadí, jak je ukazuje tabulka, např. ")
                       + quoted(title.simplified() + QStringLiteral("  (1)")),
                   cells);
            continue;
        }
        if (!device) {
            reject(line,
                   namedDevices && !title.isEmpty()
                       ? QStringLiteral("Chybí zařízení: ") + quoted(title) + QStringLiteral(" v databázi není")
                       : QStringLiteral("Chybí zařízení: soubor neuvádí, ke kterému zařízení záznam patří"),
                   cells);
            continue;
        }
        row.deviceId = *device;
        const QString description = text(cells, at, cDescription).trimmed();
        const QString reason = tooLong(description, descriptionLength, QStringLiteral("Popis"));
        if (!reason.isEmpty()) {
            reject(line, reason, cells);
            continue;
        }
        row.description = shared.place(description);
        row.details = shared.place(text(cells, at, cDetails));
        if (!named.contains(row.deviceId)) {
            named.insert(row.deviceId);
            result.deviceTitles.insert(row.deviceId, titleOfDevice(row.deviceId));
        }
        result.records.append(std::move(row));
    }
    if (!rows.error().isEmpty())
        return unreadable();

    // The records the database holds of the devices the file names, read
    // once: counted by what recognises them, and kept for the write.
    QHash<RecordKey, int> inDatabase;
    readExisting(m_db, *existing, named, devices.size(),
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
    result.ok = true;
    return result;
}

ImportResult Importer::apply(const ImportPlan &plan)
{
    ImportResult result;
    if (!plan.ok || plan.additions() == 0)
        return result;
    const qint64 before = TTable::totalChanges(m_db);
    if (!m_db.transaction())
        throw databaseError(m_db.lastError());
    try {
        if (plan.kind == ImportKind::Devices) {
            QSqlQuery insert(m_db);
            prepare(insert, QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP, POCATEKK, POPIS, TXT) "
                                           "VALUES (?, ?, ?, ?, ?, ?)"));
            for (const DeviceRow &row : plan.devices) {
                insert.bindValue(0, row.name);
                insert.bindValue(1, row.designation);
                insert.bindValue(2, row.start.isValid() ? QVariant(Formats::toStoredDate(row.start)) : QVariant());
                insert.bindValue(3, row.startState);
                insert.bindValue(4, row.description);
                insert.bindValue(5, row.details.isEmpty() ? QVariant() : QVariant(row.details));
                exec(insert);
                ++result.devicesAdded;
                result.newDevices.append(insert.lastInsertId().toLongLong());
            }
        } else {
            // Every device's records (old and new) oldest first, so that the
            // new rows are written with their running states at once and
            // only old rows whose state changes are updated.
            QSet<qint64> affected;
            for (const RecordRow &row : plan.records)
                affected.insert(row.deviceId);
            sqlite3 *handle = sqliteHandle(m_db);
            if (!handle)
                throw AppError(QStringLiteral("Databáze není otevřena."));
            // Reading first makes the connection see what others committed.
            qint64 highest = 0;
            {
                SqliteStatement query(handle, QStringLiteral("SELECT MAX(RECID) FROM PROVOZ"));
                if (query.step())
                    highest = sqlite3_column_int64(query.get(), 0);
            }
            // What the plan read holds unless someone wrote since.
            std::shared_ptr<const ExistingRecords> existing = plan.existing;
            if (!existing || existing->dataVersion != dataVersion(handle)
                || existing->totalChanges != TTable::totalChanges(m_db)) {
                auto fresh = std::make_shared<ExistingRecords>();
                SqliteStatement start(handle, QStringLiteral("SELECT POCATEKK FROM ZARIZENI WHERE RECID = ?"));
                for (const qint64 id : std::as_const(affected)) {
                    sqlite3_bind_int64(start.get(), 1, id);
                    if (start.step())
                        fresh->kmStartOf.insert(id, RunningStates::kmStart(columnValue(start.get(), 0)));
                    sqlite3_reset(start.get());
                }
                readExisting(m_db, *fresh, affected, 0, nullptr);
                existing = fresh;
            }
            for (const qint64 id : std::as_const(affected))
                if (!existing->kmStartOf.contains(id))
                    throw AppError(QStringLiteral("Zařízení číslo ") + QString::number(id)
                                   + QStringLiteral(" mezitím z databáze zmizelo."));
            // New rows get the numbers SQLite gives: one more than the
            // highest, in the order they are inserted, so their states are
            // known before they are written. Only when no number follows the
            // highest does SQLite choose others: then the rows are written
            // first and their states afterwards.
            const qint64 count = plan.records.size();
            const bool numbersFollow = highest <= std::numeric_limits<qint64>::max() - count;
            SqliteStatement insert(handle, QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, POPIS, JEDNOTKA, HODNOTA, "
                                                          "PRIZNAK, TXT) VALUES (?, ?, ?, ?, ?, ?, ?)"));
            auto write = [&](qsizetype i, std::optional<qint64> state) {
                const RecordRow &row = plan.records[i];
                sqlite3_stmt *st = insert.get();
                sqlite3_bind_int64(st, 1, row.deviceId);
                const QByteArray date = storedDateText(row.date);
                sqlite3_bind_text(st, 2, date.constData(), int(date.size()), SQLITE_TRANSIENT);
                const QByteArray description = plan.text(row.description).toUtf8();
                sqlite3_bind_text(st, 3, description.constData(), int(description.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(st, 4, row.unit);
                sqlite3_bind_double(st, 5, row.amount);
                if (!state)
                    sqlite3_bind_null(st, 6);
                else
                    sqlite3_bind_int64(st, 6, *state);
                if (row.details == 0) {
                    sqlite3_bind_null(st, 7);
                } else {
                    const QByteArray details = plan.text(row.details).toUtf8();
                    sqlite3_bind_text(st, 7, details.constData(), int(details.size()), SQLITE_TRANSIENT);
                }
                insert.run();
                return qint64(sqlite3_last_insert_rowid(handle));
            };
            // The numbers the new rows got, when SQLite chose them.
            std::vector<qint64> ids;
            if (!numbersFollow) {
                ids.resize(size_t(count));
                for (qsizetype i = 0; i < count; ++i)
                    ids[size_t(i)] = write(i, std::nullopt);
            }
            auto idOf = [&](qsizetype i) { return numbersFollow ? highest + 1 + i : ids[size_t(i)]; };

            // Device by device: its stored rows and its new rows (in the
            // order of the plan), their running states computed, so that
            // only one device's rows are held at a time.
            std::vector<quint32> byDevice(static_cast<size_t>(count));
            std::iota(byDevice.begin(), byDevice.end(), 0u);
            std::stable_sort(byDevice.begin(), byDevice.end(), [&plan](quint32 a, quint32 b) {
                return plan.records[a].deviceId < plan.records[b].deviceId;
            });
            std::vector<qint64> newStates(numbersFollow ? size_t(count) : 0);
            std::vector<bool> stateKnown(numbersFollow ? size_t(count) : 0);
            QList<QPair<qint64, QVariant>> updates;
            for (size_t first = 0; first < byDevice.size();) {
                const qint64 device = plan.records[byDevice[first]].deviceId;
                size_t last = first;
                while (last < byDevice.size() && plan.records[byDevice[last]].deviceId == device)
                    ++last;
                std::vector<RunningStates::Row> rows;
                const auto stored = existing->rowsOf.find(device);
                rows.reserve((stored != existing->rowsOf.end() ? stored->second.size() : 0) + (last - first));
                if (stored != existing->rowsOf.end())
                    rows = stored->second;
                for (size_t k = first; k < last; ++k) {
                    const RecordRow &row = plan.records[byDevice[k]];
                    // Marked by an empty state until their own is known.
                    rows.push_back({row.date, idOf(byDevice[k]), row.unit, row.amount, QVariant()});
                }
                for (const auto &[recid, state] : RunningStates::corrections(rows, existing->kmStartOf.value(device))) {
                    const qint64 index = recid - highest - 1;
                    if (numbersFollow && recid > highest && index < count) {
                        newStates[size_t(index)] = state.isNull() ? 0 : state.toLongLong();
                        stateKnown[size_t(index)] = !state.isNull();
                    } else {
                        updates.append({recid, state});
                    }
                }
                first = last;
            }
            if (numbersFollow) {
                for (qsizetype i = 0; i < count; ++i)
                    if (write(i, stateKnown[size_t(i)] ? std::optional<qint64>(newStates[size_t(i)]) : std::nullopt)
                        != idOf(i))
                        throw AppError(
                            QStringLiteral("Databáze přidělila záznamu neočekávané číslo; import byl zrušen."));
            }
            SqliteStatement update(handle, QStringLiteral("UPDATE PROVOZ SET PRIZNAK = ? WHERE RECID = ?"));
            for (const auto &[recid, state] : std::as_const(updates)) {
                if (state.isNull())
                    sqlite3_bind_null(update.get(), 1);
                else
                    sqlite3_bind_int64(update.get(), 1, state.toLongLong());
                sqlite3_bind_int64(update.get(), 2, recid);
                update.run();
            }
            result.recordsAdded = int(plan.records.size());
            result.devicesWithRecords = QList<qint64>(affected.begin(), affected.end());
            std::sort(result.devicesWithRecords.begin(), result.devicesWithRecords.end());
        }
        if (!m_db.commit())
            throw databaseError(m_db.lastError());
        // Operation records touch PROVOZ alone (no trigger writes elsewhere),
        // so the other tables need not load again for them; a device's insert
        // also writes the prescribed work its triggers copy.
        if (plan.kind == ImportKind::OperationRecords)
            TTable::noteWrite(m_db, QStringLiteral("PROVOZ"), before, TTable::totalChanges(m_db));
    } catch (...) {
        m_db.rollback();
        throw;
    }
    return result;
}

} // namespace Exchange
