// Every suite runs on one day, Wednesday 16 December 2026: what the program
// shows or stores as today, and what a test compares with it, is the same in
// every run, also in a run that crosses midnight. The clock starts at noon
// of that day and runs on, so moments still follow each other as they do.
// Fixtures that describe the past (2025, most of 2026) stay in the past,
// and two-digit years read as this century's.

#include "data/formats.h"

#include <QtGlobal>

namespace {

void startTheSuitesClock()
{
    Formats::setClock(QDateTime(QDate(2026, 12, 16), QTime(12, 0)));
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(startTheSuitesClock)
