// The device plan of an import: the devices of a file to add.

#include "exchange/importplan.h"

namespace Exchange::Planning {

// The devices of a file to add, each row checked as the device editor checks
// it; the file's n-th device of a name and designation is a duplicate when
// the database holds n of them.
void planDevices(ImportPlan &result, PlanInput &file, const QList<Device> &devices)
{
    const QHash<int, int> &at = file.at;
    Rows &rows = file.rows;
    // How many devices the database already holds under each name and designation pair.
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
        // Details are kept as written, untrimmed, unlike the other fields.
        row.details = text(cells, at, cDetails);
        // A row rejected here or below, before the duplicate count, does not count as one of the
        // file's devices of its name.
        if (row.name.isEmpty() && row.designation.isEmpty()) {
            reject(result, line, QStringLiteral("Chybí název i označení zařízení"), cells);
            continue;
        }
        // Only the first field that is too long is reported, checked in the order name,
        // designation, description.
        QString reason = tooLong(row.name, nameLength, QStringLiteral("Název, druh"));
        if (reason.isEmpty())
            reason = tooLong(row.designation, designationLength, QStringLiteral("Označení"));
        if (reason.isEmpty())
            reason = tooLong(row.description, descriptionLength, QStringLiteral("Popis"));
        if (!reason.isEmpty()) {
            reject(result, line, reason, cells);
            continue;
        }
        // An empty start leaves `row.start` invalid; that matters only for a new device, which is
        // checked further down.
        const QString start = text(cells, at, cStart).trimmed();
        if (!start.isEmpty()) {
            row.start = Formats::parseDate(start);
            if (!isUsableDate(row.start)) {
                reject(result, line, QStringLiteral("Chybné datum ") + quoted(start), cells);
                continue;
            }
        }
        const QString state = text(cells, at, cStartState).trimmed();
        if (!state.isEmpty()) {
            double value = 0;
            const NumberCheck check = checkNumber(state, &value);
            if (check == NumberCheck::TooLarge) {
                reject(result, line, QStringLiteral("Číslo ") + quoted(state) + QStringLiteral(" je příliš velké"),
                       cells);
                continue;
            }
            // A whole number is required: a value of 12.5 differs from its floor of 12 and is
            // rejected.
            if (check == NumberCheck::Bad || value != std::floor(value)) {
                reject(result, line, QStringLiteral("Chybné číslo ") + quoted(state), cells);
                continue;
            }
            row.startState = qint64(value);
        }
        const QPair<QString, QString> key{row.name, row.designation};
        // If the database holds two of a name and designation, the file's first and second rows of
        // that pair count as duplicates and the third is checked as a new device.
        if (++inFile[key] <= inDatabase.value(key)) {
            ++result.duplicates;
            continue;
        }
        // A new device needs what the device editor asks for.
        if (row.name.isEmpty()) {
            reject(result, line, QStringLiteral("Chybí název zařízení"), cells);
            continue;
        }
        if (row.designation.isEmpty()) {
            reject(result, line, QStringLiteral("Chybí označení zařízení"), cells);
            continue;
        }
        if (!row.start.isValid()) {
            reject(result, line, QStringLiteral("Chybí počátek provozu"), cells);
            continue;
        }
        result.devices.append(row);
    }
}

} // namespace Exchange::Planning
