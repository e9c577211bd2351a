// How the tables follow one another: moving to another device refreshes
// its prescribed work and operation records, moving to another work its
// performed maintenance; and the remembered positions of the tables.

#include "data/datamodule.h"

#include <QScopeGuard>

// ---------------------------------------------------------------- refresh cascade

void Tdm::tZarizeniAfterScroll(TTable &)
{
    if (tUkony->isOpen() && tProvoz->isOpen() && tProved->isOpen() && tNazvyUk->isOpen()) {
        tUkony->refresh();
        tProvoz->refresh();
        notifyMainWindow();
    }
}

void Tdm::tUkonyAfterScroll(TTable &)
{
    if (tUkony->isOpen() && tProved->isOpen() && tNazvyUk->isOpen()) {
        tProved->refresh();
        notifyMainWindow();
    }
}

void Tdm::catalogueChanged()
{
    // Prescribed work shows its name from the catalogue (LUKONN): the
    // browsed table shows the names anew, unless an editor has one of its
    // rows open.
    if (tUkony->isOpen() && tUkony->state() == TTable::State::Browse)
        tUkony->refresh();
}

void Tdm::tellPerformedMaintenanceChanged()
{
    if (performedMaintenanceChanged)
        performedMaintenanceChanged();
}

// ---------------------------------------------------------------- positions

void Tdm::savePositions()
{
    savedZarId = tZarizeni->isOpen() ? tZarizeni->recid() : 0;
    savedUkonId = tUkony->isOpen() ? tUkony->recid() : 0;
    savedProvozId = tProvoz->isOpen() ? tProvoz->recid() : 0;
    savedProvedId = tProved->isOpen() ? tProved->recid() : 0;
    for (TTable *table : {tZarizeni, tProved, tProvoz, tUkony})
        table->disableControls();
}

void Tdm::restorePositions()
{
    // The controls follow the tables again whatever happens while moving.
    const auto enable = qScopeGuard([this] {
        for (TTable *table : {tZarizeni, tProved, tProvoz, tUkony})
            table->enableControls();
    });
    const QList<QPair<TTable *, qint64>> targets{
        {tZarizeni, savedZarId}, {tUkony, savedUkonId}, {tProved, savedProvedId}, {tProvoz, savedProvozId}};
    for (const auto &[table, id] : targets)
        if (table->isOpen() && table->state() == TTable::State::Browse)
            table->locate(id);
}
