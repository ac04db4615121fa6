#include "updater/migrate/migrate.h"

// Nothing to convert yet: the steps of this migration arrive with their own change.
extern "C" void ConvertUSBBackupToLocalBackup(void) {}
