#pragma once

// The prescribed works' active flags (UKONY.AKTIVNI) follow the performed
// maintenance: after a performance is posted or deleted, every prescribed
// work of the current device is evaluated again. Non-visual.

class Tdm;

namespace WorkFlags {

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
