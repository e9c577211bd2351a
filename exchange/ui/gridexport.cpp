/*
 * Turns a grid into a CSV sheet as the user sees it and runs the CSV export command. The export
 * save dialogs share prepareFileDialog and rememberFolder, which keep the last folder under
 * "folder" in the settings section "export". exportGrid calls both around writeGrid, which passes
 * the result of sheetOf to Csv::writeFile.
 */
#include "exchange/ui/gridexport.h"

#include "data/datamodule.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "grid/dbgrid.h"
#include "platform/application.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>

namespace GridExport {

namespace {
const QString settingsSection = QStringLiteral("export");
constexpr int helpTopic = 801;
} // namespace

Csv::Sheet sheetOf(const TDBGrid *grid)
{
    Csv::Sheet sheet;
    const QAbstractItemModel *model = grid->model();
    // Without a model the sheet stays empty, with no header and no rows.
    if (!model)
        return sheet;
    const QHeaderView *header = grid->horizontalHeader();
    // Columns are collected in the header's visual order, so a column the user has moved keeps its
    // shown place; hidden columns are left out. The header and every row use this one list, so
    // titles and cells stay aligned.
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (column >= 0 && !grid->isColumnHidden(column))
            columns << column;
    }
    for (int column : columns)
        sheet.header << model->headerData(column, Qt::Horizontal).toString();
    const int rows = model->rowCount();
    sheet.rows.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        cells.reserve(columns.size());
        for (int column : columns)
            cells << grid->cellText(row, column).trimmed();
        sheet.rows << cells;
    }
    return sheet;
}

bool writeGrid(const TDBGrid *grid, const QString &path, QString *reason)
{
    return Csv::writeFile(path, sheetOf(grid), reason);
}

void prepareFileDialog(QFileDialog &dialog, const QString &name)
{
    dialog.setObjectName(name);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({QStringLiteral("Soubory CSV (*.csv *.txt)"), QStringLiteral("Všechny soubory (*)")});
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setSizeGripEnabled(true);
    setHelpContext(&dialog, helpTopic);
    QString folder =
        dm && dm->iniFile ? dm->iniFile->readString(settingsSection, QStringLiteral("folder"), QString()) : QString();
    // The stored folder is used only while it still exists as a directory. Otherwise, or when
    // there is no settings file, the dialog opens in the user's Documents folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog.setDirectory(folder);
}

void rememberFolder(const QString &file)
{
    if (dm && dm->iniFile)
        dm->iniFile->writeString(settingsSection, QStringLiteral("folder"), QFileInfo(file).absolutePath());
}

QString commandCaption()
{
    return QStringLiteral("Export do CSV...");
}

QString commandHint()
{
    return QStringLiteral("Uložit řádky tabulky tak, jak je zobrazuje, do souboru CSV pro tabulkový procesor");
}

bool exportGrid(const TDBGrid *grid, const QString &suggestedName, QWidget *parent)
{
    QFileDialog saveDlg(parent, QStringLiteral("Export do CSV"));
    prepareFileDialog(saveDlg, QStringLiteral("exportDlg"));
    saveDlg.setAcceptMode(QFileDialog::AcceptSave);
    saveDlg.setFileMode(QFileDialog::AnyFile);
    saveDlg.setDefaultSuffix(QStringLiteral("csv"));
    saveDlg.selectFile(suggestedName);
    if (saveDlg.exec() != QDialog::Accepted || saveDlg.selectedFiles().isEmpty())
        return false;
    const QString path = saveDlg.selectedFiles().constFirst();
    rememberFolder(path);

    QString reason;
    bool written = false;
    {
        CoreUi::ProgressGuard busy(QStringLiteral("Probíhá export..."));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        written = writeGrid(grid, path, &reason);
        QApplication::restoreOverrideCursor();
    }
    if (!written) {
        showDialog(QStringLiteral("Export do CSV"),
                   QStringLiteral("Soubor ") + QDir::toNativeSeparators(path)
                       + QStringLiteral(" se nepodařilo uložit.\n") + reason,
                   dkError);
        return false;
    }
    // On success nothing is shown; only a failure produces a dialog, with the reason given by the
    // CSV writer.
    return true;
}

} // namespace GridExport
