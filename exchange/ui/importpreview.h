#pragma once

#include "exchange/importer.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QTableView;

// The import preview: what a spreadsheet file will add, and every row that
// cannot be read with the reason, before anything is written.
class TfImport : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char *settingsSection = "fImport";
    static constexpr int helpTopic = 801;

    TfImport(const QString &path, const Exchange::ImportPlan &plan, QWidget *parent = nullptr);
    ~TfImport() override;

    // Reads the file, shows the preview and, when the user confirms, writes
    // everything in one transaction. A file that cannot be read and a
    // refused write are reported with showDialog. True when rows were added.
    static bool importFile(const QString &path, std::optional<qint64> defaultDevice, QWidget *parent,
                           Exchange::ImportResult *written = nullptr);

    QLabel *lInfo;
    QTableView *gridNew;
    QTableView *gridErrors;
    QPushButton *bOK;
    QPushButton *bCancel;
    QPushButton *bHelp;

protected:
    void done(int result) override;

private:
    Exchange::ImportPlan m_plan;
};
