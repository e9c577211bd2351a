#pragma once

// The device matcher of an import: which device a row of operation records
// goes to.

#include "exchange/importplan.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace Exchange::Planning {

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

// Finds the device an operation record of a file goes to: by a "Zařízení"
// column (the title as the grids show it, or as a person writes it), by the
// name and designation (and the order number), or else the device of the
// whole file.
class DeviceMatcher
{
public:
    // The devices as the database holds them, in RECID order; `at` tells
    // which columns the file has.
    DeviceMatcher(const QList<Device> &devices, const QHash<int, int> &at);

    // Of the devices with this title (as the grids show it), the last one.
    std::optional<qint64> lastTitled(const QString &title) const;

    // The device of the rows when no column names theirs.
    void setFileDevice(std::optional<qint64> device) { m_fileDevice = device; }

    // Whether the file's rows name their devices.
    bool namesDevices() const { return m_at.contains(cDevice) || m_at.contains(cName) || m_at.contains(cDesignation); }

    // The device a row goes to, `title` set to the device as the row names
    // it; none when no device fits, or when the title names more than one
    // (namesSeveral() then tells how many).
    std::optional<qint64> find(const QStringList &cells, QString &title);

    // How many devices the last title named when it named more than one.
    int namesSeveral() const { return m_namesSeveral; }

    // The title of a device as the grids show it; empty for none.
    QString titleOfDevice(qint64 id) const;

private:
    const QList<Device> &m_devices;
    QHash<int, int> m_at;
    const DevicesByText m_byTitle;
    QHash<QPair<QString, QString>, QList<const Device *>> m_byName;
    std::optional<DevicesByText> m_byWrittenTitle;
    std::optional<DevicesByText> m_byPlainTitle;
    std::optional<qint64> m_fileDevice;
    int m_namesSeveral = 0;
};

} // namespace Exchange::Planning
