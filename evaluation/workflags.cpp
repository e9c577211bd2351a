#include "evaluation/workflags.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/savedpositions.h"
#include "data/sqlerror.h"
#include "evaluation/engine.h"

#include <QSqlError>

#include <memory>
#include <utility>

namespace WorkFlags {

Writes::Writes(QSqlDatabase db)
    : m_db(std::move(db)), m_own(beginOwnTransaction(m_db)), m_before(TTable::totalChanges(m_db))
{ }

Writes::~Writes()
{
    if (m_own && !m_done && !m_db.commit())
        m_db.rollback();
}

void Writes::commit()
{
    m_done = true;
    if (m_own && !m_db.commit()) {
        const QString message = databaseErrorText(m_db.lastError());
        m_db.rollback();
        throw AppError(message);
    }
    TTable::noteWrite(m_db, QStringLiteral("UKONY"), m_before, TTable::totalChanges(m_db));
}

void updateResult(Tdm &data)
{
    showProgress(QStringLiteral("Probíhá výpočet..."));
    TSavedPositions positions(data);
    const QList<qint64> works = data.workIdsOfDevice(data.tZarizeni->recid());
    auto engine = std::make_unique<TVyhodnot>(&data, data.db);
    // The engine writes only UKONY.AKTIVNI; in a transaction of our own
    // the other tables can be told that they need not reload.
    const bool own = beginOwnTransaction(data.db);
    const qint64 before = TTable::totalChanges(data.db);
    try {
        engine->evaluateMany(works);
    } catch (...) {
        // The flags written before the error stay, as the engine keeps them.
        if (own && !data.db.commit())
            data.db.rollback();
        throw;
    }
    if (own) {
        if (!data.db.commit()) {
            const QString message = data.db.lastError().text();
            data.db.rollback();
            throw AppError(message);
        }
        TTable::noteWrite(data.db, data.tUkony->tableName(), before, TTable::totalChanges(data.db));
    }
    positions.finish();
}

void followPerformedMaintenance(Tdm &data)
{
    data.performedMaintenanceChanged = [&data] { updateResult(data); };
}

} // namespace WorkFlags
