#pragma once

// How many prescribed works of all devices are due and how many approach
// their limit, as the evaluation engine finds them. Counted in slices on the
// event loop after start-up, so that the main window paints and answers at
// once; then kept up to date device by device as the data changes.
// Non-visual.

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QTimer>

#include <map>
#include <set>
#include <utility>
#include <vector>

class TDueCounter : public QObject
{
    Q_OBJECT
public:
    struct Counts
    {
        int due = 0; // result codes 3 and 4
        int approaching = 0; // result code 1
        bool operator==(const Counts &) const = default;
    };

    // The earliest forecast of km and hour work (see TVyhodnot::setForecasting)
    // among all devices: its day, one work that falls due then (of the device
    // with the lowest RECID, the lowest RECID of its works), and how many
    // works fall due that day. An invalid date when no work has a forecast
    // (a day beyond the forecast's horizon is none).
    struct Nearest
    {
        QDate date;
        qint64 workId = 0;
        int works = 0;
        bool operator==(const Nearest &) const = default;
    };

    TDueCounter(QSqlDatabase db, QObject *parent = nullptr);
    ~TDueCounter() override;

    // Counts every device anew, a slice of devices per turn of the event loop.
    void start();
    // Counts one device again at once, and forgets devices that are gone.
    void recountDevice(qint64 zarId);
    // The same for several devices, in one pass (an import's devices).
    void recountDevices(const QList<qint64> &zarIds);
    // Counts everything now, without the event loop (tests, benchmarks).
    void countAllNow();

    bool isReady() const { return m_ready; }
    Counts total() const;
    Nearest nearest() const;
    // "work – device" of a prescribed work; empty when it is gone.
    QString workText(qint64 workId) const;
    // Whether a count changed a work's active flag (its grid must reload).
    bool flagsChanged() const { return m_flagsChanged; }
    void clearFlagsChanged() { m_flagsChanged = false; }

    // "Today" of the evaluation (tests); invalid: the calendar date.
    void setToday(const QDate &today) { m_today = today; }
    // Devices per slice (tests).
    void setSliceSize(int devices) { m_sliceSize = qMax(1, devices); }

signals:
    // The total changed, or the first full count is complete.
    void countsChanged();
    // A count on the event loop failed (the database locked by another
    // program or not writable, say); it stops, and start() tries again.
    void countFailed(const QString &reason);

private:
    void countSlice();
    void countDevices(const QList<qint64> &devices);
    void readWorks();
    void finishPass();
    void forgetDevice(qint64 device);
    void noteDevice(qint64 device);

    QSqlDatabase m_db;
    QDate m_today;
    QTimer m_step;
    // Up to 64 devices the engine reads just their rows (its row index).
    int m_sliceSize = 50;
    bool m_ready = false;
    bool m_flagsChanged = false;
    std::map<qint64, Counts> m_perDevice;
    std::map<qint64, Nearest> m_nearest; // devices with a forecast
    // Kept along with the two above, so that a recount of one device asks
    // nothing of the others: the sum of the counts, the devices with a
    // forecast by its day, and the devices counted (ascending).
    Counts m_total;
    std::set<std::pair<qint64, qint64>> m_byDay;
    std::vector<qint64> m_counted;
    // The full pass: works by device, their active flags before it, and the
    // devices still to count.
    QHash<qint64, QList<qint64>> m_works;
    QHash<qint64, bool> m_activeBefore;
    QList<qint64> m_pending;
};
