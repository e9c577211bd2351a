#pragma once

// The prescribed works' active flags (UKONY.AKTIVNI) follow the performed
// maintenance: after a performance is posted or deleted, every prescribed
// work of the current device is evaluated again. Non-visual.

#include <QSqlDatabase>

class Tdm;

namespace WorkFlags {

// The flags that the engine writes in one pass (a due count, a calendar
// export, a chart), in a transaction of their own when none is open, told to
// the table component afterwards so that only the prescribed-work table
// reads them again. Left by an error, the flags written so far stay, as the
// engine keeps them.
class Writes
{
public:
    explicit Writes(QSqlDatabase db);
    ~Writes();
    Writes(const Writes &) = delete;
    Writes &operator=(const Writes &) = delete;

    // Commits (throws AppError when the database refuses) and tells the
    // prescribed-work table what was written.
    void commit();

private:
    QSqlDatabase m_db;
    bool m_own;
    bool m_done = false;
    qint64 m_before;
};

// Evaluates every prescribed work of the data module's current device
// again, which writes their AKTIVNI flags. Shows "Probíhá výpočet..." on the
// busy panel meanwhile and puts the tables back on their rows afterwards,
// also after an error (which reaches the caller).
void updateResult(Tdm &data);

// From now on every post and delete of the data module's performed
// maintenance runs updateResult; its errors reach the caller of post or
// deleteRecord.
void followPerformedMaintenance(Tdm &data);

} // namespace WorkFlags
