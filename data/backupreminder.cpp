#include "data/backupreminder.h"

#include "data/formats.h"
#include "data/inifile.h"

namespace BackupAge {

namespace {
const QString section = QStringLiteral("zaloha");
const QString lastKey = QStringLiteral("Posledni");
const QString maxKey = QStringLiteral("MaxDnu");
constexpr int defaultMaxAge = 30;
} // namespace

QDate lastBackup(const TIniFile &ini)
{
    return Formats::storedDate(ini.readString(section, lastKey, QString()));
}

void recordBackup(TIniFile &ini, const QDate &day)
{
    ini.writeString(section, lastKey, Formats::toStoredDate(day));
}

int maxAgeDays(const TIniFile &ini)
{
    return ini.readInteger(section, maxKey, defaultMaxAge);
}

bool isOverdue(const QDate &last, const QDate &today, int maxAgeDays, bool hasDevices)
{
    if (maxAgeDays <= 0)
        return false;
    // A date after today (a clock that was set wrong, a copied settings
    // file) says nothing about when the data was saved: as if never.
    if (!last.isValid() || last > today)
        return hasDevices;
    return last.daysTo(today) > maxAgeDays;
}

} // namespace BackupAge
