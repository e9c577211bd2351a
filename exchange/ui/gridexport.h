#pragma once

#include "exchange/csv.h"

class QFileDialog;
class QWidget;
class TDBGrid;

// Export of what a grid shows to a spreadsheet file: the rows that pass its
// filters, in its order, its visible columns in their order with their
// titles, and the texts as the cells show them.
namespace GridExport {

// The caption and hint of the export command in every grid's pop-up menu.
QString commandCaption();
QString commandHint();

Csv::Sheet sheetOf(const TDBGrid *grid);

// Writes the grid to `path` (temporary file beside it, then renamed); on
// failure `reason` says why and the target is as it was.
bool writeGrid(const TDBGrid *grid, const QString &path, QString *reason = nullptr);

// The export command: asks for the file (the last folder is remembered in
// the settings file), writes it, and reports a failure with showDialog.
// True when the file was written.
bool exportGrid(const TDBGrid *grid, const QString &suggestedName, QWidget *parent);

// The look of the file dialogs of the export and the import: Qt's own
// dialog (the same everywhere), the CSV filter, details, help topic 801,
// starting in the folder used last (kept in the settings file).
void prepareFileDialog(QFileDialog &dialog, const QString &name);
// Remembers the folder of a chosen file for the next dialog.
void rememberFolder(const QString &file);

} // namespace GridExport
