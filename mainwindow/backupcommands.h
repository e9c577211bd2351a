#pragma once

#include <QDateTime>
#include <QString>

class TsvcMainWnd;

// The "Soubor" menu's "Záloha dat" and "Obnova dat": the questions, the file
// dialogs, the busy panel, the locked commands and every message around the
// data module's backupTo / isValidBackup / restoreFrom.

// "zaloha_YYYYMMDD_HHNN.svs" for the given local time.
QString proposedBackupName(const QDateTime &when);

void backupCommand(TsvcMainWnd &window);
void restoreCommand(TsvcMainWnd &window);
