#pragma once

// The main window's delete commands and its document command: what they ask
// before deleting, what a delete removes, and the messages around opening a
// device's stored document.

void deleteDevice();
void deletePrescribedWork();
void deletePerformedMaintenance();
void deleteOperationRecord();
void openDeviceDocument();
