/*
 * Finds the device that a row of operation records goes to. The constructor builds the lookups
 * that `find` will use, and which ones depends on the file's columns: the exact grid title always,
 * the written and plain titles when there is a device column, and name with designation only when
 * there is not. `find` takes the first naming column present, in that same order, and falls back
 * to the file device when there is none. It resets the count of ambiguous matches on each call, so
 * `namesSeveral` describes only the last row. The device list is held by reference and through
 * pointers, so it must outlive the matcher and stay unchanged.
 */
#include "exchange/devicematcher.h"

#include <algorithm>

namespace Exchange::Planning {

DeviceMatcher::DeviceMatcher(const QList<Device> &devices, const QHash<int, int> &at)
    : m_devices(devices), m_at(at), m_byTitle(devices, &titleOf)
{
    // Without the condition on cDevice this index would be unused, because `find` answers from the
    // device column and returns before reaching the name path.
    if (!at.contains(cDevice) && (at.contains(cName) || at.contains(cDesignation)))
        for (const Device &device : devices)
            m_byName[{device.name, device.designation}].append(&device);
    // A title as a person writes it: blanks in any number, and often
    // without the order number that the grids add.
    if (at.contains(cDevice)) {
        m_byWrittenTitle.emplace(devices, [](const Device &device) { return titleOf(device).simplified(); });
        // The plain title has no order number, so a cell "Tatra   815" simplifies to "Tatra 815"
        // and still matches a device named "Tatra" with designation "815".
        m_byPlainTitle.emplace(devices, [](const Device &device) {
            return (device.name + QLatin1Char(' ') + device.designation).simplified();
        });
    }
}

std::optional<qint64> DeviceMatcher::lastTitled(const QString &title) const
{
    const QList<qsizetype> found = m_byTitle.find(title);
    // Indices come in list order, which is RECID order, so `back()` is the highest RECID among
    // exact matches.
    return found.isEmpty() ? std::nullopt : std::optional<qint64>(m_devices[found.back()].id);
}

std::optional<qint64> DeviceMatcher::find(const QStringList &cells, QString &title)
{
    const QHash<int, int> &at = m_at;
    m_namesSeveral = 0;
    if (at.contains(cDevice)) {
        title = text(cells, at, cDevice).trimmed();
        if (const std::optional<qint64> found = lastTitled(title))
            return found;
        const QString written = title.simplified();
        // The exact title is tried first, then the simplified text against written titles, then
        // against plain titles. The first map with any hit decides, so if the written titles are
        // ambiguous, the plain titles are never consulted.
        for (const DevicesByText *map : {&*m_byWrittenTitle, &*m_byPlainTitle}) {
            const QList<qsizetype> named = map->find(written);
            if (named.size() == 1)
                return m_devices[named.front()].id;
            if (named.size() > 1) {
                m_namesSeveral = int(named.size());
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
        // An empty or non-numeric order cell leaves `numbered` false. With orders 2 and 1 under
        // one name, that picks the device of order 1; an order of "3" finds none.
        const qint64 order = orderText.toLongLong(&numbered);
        // Devices of one name and designation come in RECID order.
        std::optional<qint64> lowest;
        qint64 lowestOrder = 0;
        for (const Device *device : m_byName.value({name, designation})) {
            if (numbered && device->order == order)
                return device->id;
            // The comparison is strict, so of equal orders the first in RECID order stays.
            if (!numbered && (!lowest || device->order < lowestOrder)) {
                lowest = device->id;
                lowestOrder = device->order;
            }
        }
        return numbered ? std::nullopt : lowest;
    }
    // This may still be empty if `setFileDevice` was never called; `title` is left as it was
    // passed in.
    return m_fileDevice;
}

QString DeviceMatcher::titleOfDevice(qint64 id) const
{
    // Devices come in RECID order.
    const auto found = std::lower_bound(m_devices.cbegin(), m_devices.cend(), id,
                                        [](const Device &device, qint64 key) { return device.id < key; });
    return found != m_devices.cend() && found->id == id ? titleOf(*found) : QString();
}

} // namespace Exchange::Planning
