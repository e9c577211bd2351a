#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;
class TTable;

// The main window's record commands: adding and editing through the record
// editors with the grid put back on the right row afterwards, the delete
// commands with what they ask before deleting and what a delete removes, and
// the messages around opening a device's stored document.

// An editor's opening routine: true for a new row; the saved RECID or -1.
using EditRoutine = std::function<qint64(bool addNew)>;
// Opens the editor on a new row; the grid then shows the saved row, or the
// row that was current before when nothing was saved.
void addRecordCommand(TTable &table, QWidget *grid, const EditRoutine &editRecord);
// Opens the editor on the current row and puts the table back on that row,
// wherever its new values sorted it. `focusFirst`: the grid takes the focus
// before the table is repositioned, else after.
void editRecordCommand(TTable &table, QWidget *grid, const EditRoutine &editRecord, bool focusFirst);

// A command that changes data, given on a store whose user may only read:
// the user is told so (once, instead of an error of the database) and the
// answer is true; the command then does nothing.
bool writingRefused();

void deleteDevice();
void deletePrescribedWork();
void deletePerformedMaintenance();
void deleteOperationRecord();
void openDeviceDocument();
