#pragma once

#include "data/datastore.h"
#include "platform/keyboard.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Where the data lives: shows the store the program works on and moves it
// to the file in the data folder or to a database on a PostgreSQL server.
// Cancel leaves everything as it was.
class TStoreWindow : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char *settingsSection = "fStore";

    // `current` is the store the program works on, `description` the way
    // the user knows it (a path, or the server and database).
    TStoreWindow(const DataStore &current, const QString &description, QWidget *owner = nullptr);
    ~TStoreWindow() override;

    // Opens the window on the data module's store; true when the program
    // works on another store afterwards.
    static bool chooseStore(QWidget *owner);

    // The store that the window's choice and fields name.
    DataStore chosenStore() const;

    QLabel *lCurrent;
    QRadioButton *rbFile;
    QLabel *lFilePath;
    QRadioButton *rbServer;
    QLineEdit *eHost;
    QLineEdit *ePort;
    QLineEdit *eDatabase;
    QLineEdit *eUser;
    QLabel *lOther;
    QPushButton *bTry;
    QPushButton *bOK;
    QPushButton *bCancel;

public slots:
    void done(int result) override;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void choiceChanged();
    void tryConnection();
    void confirm();
    void showCurrent(const QString &description);

    // The connection string whose other keywords (sslmode, service, ...)
    // the fields keep.
    QString m_base;
    TTabCycle m_tabs;
};
