#include "exchange/importer.h"

#include "data/apperror.h"
#include "data/dbtable.h"
#include "data/formats.h"
#include "data/runningstates.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace Exchange {

namespace {

enum Column { cOrder, cName, cDesignation, cStart, cStartState, cDescription, cDetails, cDate, cAmount, cUnit, cState, cDevice };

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

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw AppError(query.lastError().text());
}

void prepare(QSqlQuery &query, const QString &sql)
{
    if (!query.prepare(sql))
        throw AppError(query.lastError().text());
}

QString quoted(const QString &text)
{
    return QStringLiteral("„") + text + QStringLiteral("“");
}

// A record as the duplicate check compares it.
struct RecordKey
{
    qint64 device;
    qint64 day;
    int unit;
    qint64 tenths;
    QString description;
    bool operator==(const RecordKey &) const = default;
};

size_t qHash(const RecordKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.device, key.day, key.unit, key.tenths, key.description);
}

RecordKey recordKey(qint64 device, const QDate &date, int unit, double amount, const QString &description)
{
    const double tenths = std::round(amount * 10);
    return {device, date.isValid() ? Formats::dayNumber(date) : -1, unit,
            Formats::isSafeWholeRange(tenths) ? qint64(tenths) : 0, description.trimmed()};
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

// The lengths the program's fields hold.
constexpr int nameLength = 32;
constexpr int designationLength = 32;
constexpr int descriptionLength = 64;

} // namespace

Importer::Importer(const QSqlDatabase &db) : m_db(db) {}

QString Importer::deviceTitle(const QString &name, const QString &designation, qint64 order)
{
    QString title = name + QLatin1Char(' ') + designation;
    if (order > 0)
        title += QStringLiteral("  (") + QString::number(order) + QLatin1Char(')');
    return title;
}

ImportPlan Importer::planFile(const QString &path, std::optional<qint64> defaultDevice)
{
    return plan(Csv::readFile(path), defaultDevice);
}

ImportPlan Importer::plan(const Csv::ReadResult &file, std::optional<qint64> defaultDevice)
{
    ImportPlan result;
    if (!file.ok) {
        result.error = file.error;
        return result;
    }
    result.encoding = file.encoding;
    result.separator = file.separator;

    // Which column holds what; a title no one knows may be a device title.
    QHash<int, int> at;
    QList<int> unknown;
    for (int i = 0; i < file.sheet.header.size(); ++i) {
        const std::optional<Column> column = columnOf(file.sheet.header[i]);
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
        result.error = QStringLiteral("V prvním řádku souboru chybí názvy sloupců. Zařízení potřebují sloupce "
                                      "„Název, druh“ a „Označení“, provozní záznamy sloupce „Datum“ a „Hodnota“.");
        return result;
    }
    if (result.kind == ImportKind::OperationRecords && !at.contains(cUnit)) {
        result.error = QStringLiteral("Provozním záznamům v souboru chybí sloupec „Jednotka“.");
        return result;
    }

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
        return value.size() > length ? QStringLiteral("Text sloupce ") + quoted(title) + QStringLiteral(" je delší než ")
                                           + QString::number(length) + QStringLiteral(" znaků")
                                     : QString();
    };

    if (result.kind == ImportKind::Devices) {
        QHash<QPair<QString, QString>, int> inDatabase;
        for (const Device &device : devices)
            ++inDatabase[{device.name, device.designation}];
        QHash<QPair<QString, QString>, int> inFile;
        for (int r = 0; r < file.sheet.rows.size(); ++r) {
            const QStringList &cells = file.sheet.rows[r];
            const int line = file.lineOfRow.value(r);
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
                if (!row.start.isValid()) {
                    reject(line, QStringLiteral("Chybné datum ") + quoted(start), cells);
                    continue;
                }
            }
            const QString state = text(cells, at, cStartState).trimmed();
            if (!state.isEmpty()) {
                bool number = false;
                const double value = Formats::parseNumber(state, &number);
                if (!number || value != std::floor(value) || !Formats::isSafeWholeRange(value)) {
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
            result.devices.append(row);
        }
        result.ok = true;
        return result;
    }

    // Operation records: the device of the file, when a column carries its title.
    QHash<QString, qint64> byTitle;
    for (const Device &device : devices)
        byTitle.insert(deviceTitle(device.name, device.designation, device.order).trimmed(), device.id);
    std::optional<qint64> fileDevice;
    for (int index : unknown) {
        const auto found = byTitle.constFind(file.sheet.header[index].trimmed());
        if (found != byTitle.constEnd()) {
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
    for (const Device &device : devices)
        byName[{device.name, device.designation}].append(&device);

    auto findDevice = [&](const QStringList &cells, QString &title) -> std::optional<qint64> {
        if (at.contains(cDevice)) {
            title = text(cells, at, cDevice).trimmed();
            const auto found = byTitle.constFind(title);
            if (found != byTitle.constEnd())
                return *found;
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

    // The records the database holds, counted by what recognises them.
    QHash<RecordKey, int> inDatabase;
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        prepare(query, QStringLiteral("SELECT ZARID, DATUM, JEDNOTKA, HODNOTA, POPIS FROM PROVOZ"));
        exec(query);
        while (query.next())
            ++inDatabase[recordKey(query.value(0).toLongLong(), Formats::storedDate(query.value(1)),
                                   int(Formats::wholeNumber(query.value(2))), query.value(3).toDouble(),
                                   query.value(4).toString())];
    }
    QHash<RecordKey, int> inFile;
    QHash<qint64, QString> titles;
    for (const Device &device : devices)
        titles.insert(device.id, deviceTitle(device.name, device.designation, device.order).trimmed());

    result.records.reserve(file.sheet.rows.size());
    for (int r = 0; r < file.sheet.rows.size(); ++r) {
        const QStringList &cells = file.sheet.rows[r];
        const int line = file.lineOfRow.value(r);
        RecordRow row;
        row.line = line;
        const QString date = text(cells, at, cDate).trimmed();
        row.date = Formats::parseDate(date);
        if (!row.date.isValid()) {
            reject(line, QStringLiteral("Chybné datum ") + quoted(date), cells);
            continue;
        }
        const QString amount = text(cells, at, cAmount).trimmed();
        bool number = false;
        row.amount = Formats::parseNumber(amount, &number);
        if (!number || !Formats::isSafeWholeRange(row.amount)) {
            reject(line, QStringLiteral("Chybné číslo ") + quoted(amount), cells);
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
        if (!device) {
            reject(line,
                   namedDevices && !title.isEmpty()
                       ? QStringLiteral("Chybí zařízení: ") + quoted(title) + QStringLiteral(" v databázi není")
                       : QStringLiteral("Chybí zařízení: soubor neuvádí, ke kterému zařízení záznam patří"),
                   cells);
            continue;
        }
        row.deviceId = *device;
        row.deviceTitle = titles.value(*device);
        row.description = text(cells, at, cDescription).trimmed();
        row.details = text(cells, at, cDetails);
        const QString reason = tooLong(row.description, descriptionLength, QStringLiteral("Popis"));
        if (!reason.isEmpty()) {
            reject(line, reason, cells);
            continue;
        }
        const RecordKey key = recordKey(row.deviceId, row.date, row.unit, row.amount, row.description);
        if (++inFile[key] <= inDatabase.value(key)) {
            ++result.duplicates;
            continue;
        }
        result.records.append(std::move(row));
    }
    // Records are added oldest first, so that records of one day keep
    // their order (a later number) as the file shows it: a file listing
    // the newest first, as the grid does, is taken from its end.
    if (result.records.size() > 1 && result.records.front().date > result.records.back().date)
        std::reverse(result.records.begin(), result.records.end());
    std::stable_sort(result.records.begin(), result.records.end(),
                     [](const RecordRow &a, const RecordRow &b) { return a.date < b.date; });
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
        throw AppError(m_db.lastError().text());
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
            }
        } else {
            // Every device's records (old and new) oldest first, so that the
            // new rows are written with their running states at once and
            // only old rows whose state changes are updated.
            QSet<qint64> affected;
            for (const RecordRow &row : plan.records)
                affected.insert(row.deviceId);
            std::map<qint64, std::vector<RunningStates::Row>> rowsOf;
            QHash<qint64, std::optional<qint64>> kmStartOf;
            qint64 highest = 0;
            {
                QSqlQuery query(m_db);
                query.setForwardOnly(true);
                prepare(query, QStringLiteral("SELECT RECID, POCATEKK FROM ZARIZENI"));
                exec(query);
                while (query.next()) {
                    const qint64 id = query.value(0).toLongLong();
                    if (affected.contains(id))
                        kmStartOf.insert(id, RunningStates::kmStart(query.value(1)));
                }
                prepare(query, QStringLiteral("SELECT ZARID, RECID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK FROM PROVOZ"));
                exec(query);
                while (query.next()) {
                    const qint64 recid = query.value(1).toLongLong();
                    highest = std::max(highest, recid);
                    const qint64 device = query.value(0).toLongLong();
                    if (!affected.contains(device))
                        continue;
                    rowsOf[device].push_back({Formats::storedDate(query.value(2)), recid,
                                              Formats::wholeNumber(query.value(3)), query.value(4).toDouble(),
                                              query.value(5)});
                }
            }
            for (qint64 id : affected)
                if (!kmStartOf.contains(id))
                    throw AppError(QStringLiteral("Zařízení číslo ") + QString::number(id)
                                   + QStringLiteral(" mezitím z databáze zmizelo."));
            // New rows get the numbers SQLite gives: one more than the
            // highest, in the order they are inserted. They are marked by
            // an empty state until their own is known.
            QHash<qint64, int> planIndexOf;
            for (int i = 0; i < plan.records.size(); ++i) {
                const RecordRow &row = plan.records[i];
                const qint64 recid = highest + 1 + i;
                planIndexOf.insert(recid, i);
                rowsOf[row.deviceId].push_back({row.date, recid, row.unit, row.amount, QVariant()});
            }
            QVector<QVariant> newStates(plan.records.size());
            QList<QPair<qint64, QVariant>> updates;
            for (auto &[device, rows] : rowsOf) {
                for (const auto &[recid, state] : RunningStates::corrections(rows, kmStartOf.value(device))) {
                    const auto index = planIndexOf.constFind(recid);
                    if (index != planIndexOf.constEnd())
                        newStates[*index] = state;
                    else
                        updates.append({recid, state});
                }
            }

            QSqlQuery insert(m_db);
            prepare(insert, QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, POPIS, JEDNOTKA, HODNOTA, PRIZNAK, TXT) "
                                           "VALUES (?, ?, ?, ?, ?, ?, ?)"));
            for (int i = 0; i < plan.records.size(); ++i) {
                const RecordRow &row = plan.records[i];
                insert.bindValue(0, row.deviceId);
                insert.bindValue(1, Formats::toStoredDate(row.date));
                insert.bindValue(2, row.description);
                insert.bindValue(3, row.unit);
                insert.bindValue(4, row.amount);
                insert.bindValue(5, newStates[i]);
                insert.bindValue(6, row.details.isEmpty() ? QVariant() : QVariant(row.details));
                exec(insert);
                if (insert.lastInsertId().toLongLong() != highest + 1 + i)
                    throw AppError(QStringLiteral("Databáze přidělila záznamu neočekávané číslo; import byl zrušen."));
            }
            QSqlQuery update(m_db);
            prepare(update, QStringLiteral("UPDATE PROVOZ SET PRIZNAK = ? WHERE RECID = ?"));
            for (const auto &[recid, state] : updates) {
                update.bindValue(0, state);
                update.bindValue(1, recid);
                exec(update);
            }
            result.recordsAdded = int(plan.records.size());
            result.devicesWithRecords = QList<qint64>(affected.begin(), affected.end());
            std::sort(result.devicesWithRecords.begin(), result.devicesWithRecords.end());
        }
        if (!m_db.commit())
            throw AppError(m_db.lastError().text());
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
