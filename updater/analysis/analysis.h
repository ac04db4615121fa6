// The analysis of an unpacked package against the installed system, the migration flags it sets,
// and the run's temporary change of the eth0 MTU.
#pragma once

#include <cstdint>

extern "C" {

// 0, or the run error number of the first refusal.
int ErrUPDTIAnalyze_WholeSystem(void);
int IsSystemPartitionSufficient(int64_t kbNeed);
int IsSystemPartitionResizeable(void);
void UPDTSetMigrationFlags(int buildNumber);

// Lowers eth0 to 1500 for the flash stage when the unit keeps its own MTU; call while
// gblReserveMtdBuffer is set. Never fails the run.
void UPDTLowerEth0MTU(void);
// Puts back what UPDTLowerEth0MTU changed, once: a successful run does it before its settings
// are settled, every run at its end. 0, or -1 when the value could not be written back to the
// settings file (the interface's own change only logs).
int UPDTRestoreEth0MTU(void);
// The "eth0_mtu" value from before the run when the run may have replaced it, else NULL:
// a migration that copies "eth0_mtu" must use this rather than the temporary "1500".
const char *UPDTEth0MTUBeforeRun(void);
}
