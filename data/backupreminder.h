#pragma once

// When the data was last backed up, kept in the settings file, and whether
// that is long enough ago to remind the user.

#include <QDate>

class TIniFile;

namespace BackupAge {

// Settings: section "zaloha", the date of the last successful backup
// ("Posledni", YYYY-MM-DD) and after how many days to remind ("MaxDnu",
// default 30, 0 switches the reminder off).
QDate lastBackup(const TIniFile &ini);
void recordBackup(TIniFile &ini, const QDate &day);
int maxAgeDays(const TIniFile &ini);

// A reminder is due when the last backup is more than maxAgeDays before
// today, or when there never was one while the database holds devices; a
// date after today counts as none. A maxAgeDays of 0 or less never reminds.
bool isOverdue(const QDate &last, const QDate &today, int maxAgeDays, bool hasDevices);

} // namespace BackupAge
