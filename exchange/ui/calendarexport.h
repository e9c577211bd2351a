#pragma once

#include <QString>

class QWidget;

// The command "Export termínů do kalendáře..." of the menu "Výstupy": the
// due dates of all devices' prescribed work as an iCalendar file.
namespace CalendarExport {

QString commandCaption();
QString commandHint();
// Help topic of the command and its file dialog.
constexpr int helpTopic = 802;

// Asks for the file in the export's file dialog (the folder used last is
// remembered), evaluates every device, writes the file (a temporary file
// beside it, then renamed) and says with showDialog how many events it
// wrote where, or why it could not. True when the file was written.
bool exportCalendar(QWidget *parent);

} // namespace CalendarExport
