#pragma once

#include <QObject>

#include <functional>

class QPushButton;
class QTimer;
class TDueCounter;
class TsvcMainWnd;

// The two fields at the right end of the main window's status bar: how many
// prescribed works of all devices are due and how many approach their limit
// (a click opens the evaluation of all devices), and a reminder when the data
// was not backed up for long (a click starts the backup). Neither pops up
// anything by itself.
class TStatusFields : public QObject
{
    Q_OBJECT
public:
    explicit TStatusFields(TsvcMainWnd &window);
    ~TStatusFields() override;

    // After the window's first paint: counts all devices, a slice at a time.
    void start();
    // A backup succeeded today.
    void backupDone();
    // The database was replaced (restore): everything is counted anew.
    void dataReplaced();
    // The data module moved to another store: the count starts on its
    // connection.
    void storeSwitched();
    // The tables followed other workstations' writes on the server (or
    // their restore): everything is counted again, keeping the old figures
    // on show until the new ones are there.
    void followOtherWorkstations(bool restored);
    // These devices got new rows (an import): only they are counted again.
    void devicesChanged(const QList<qint64> &devices);

    // How long a count that found the database busy waits before it tries again.
    void setRetryInterval(int ms);

    QPushButton *dueField() const { return m_due; }
    QPushButton *backupField() const { return m_backup; }
    TDueCounter *counter() const { return m_counter; }

private:
    void showCounts();
    void showBackupAge();
    void recountCurrentDevice();
    void runGuarded(const std::function<void()> &work);
    void showBusy(const QString &reason);

    TsvcMainWnd &m_window;
    QPushButton *m_due;
    QPushButton *m_backup;
    TDueCounter *m_counter = nullptr;
    QTimer *m_recount;
    QTimer *m_retry;
};
