// The MSys flash variant: one flash of fixed units split into 8 partitions by the flash driver,
// without a FIS directory; repartitioned as a whole when an image outgrows its partition.
#pragma once

#include <stdint.h>

#include "mtd/mtd.h"

extern "C" {

// 1 when the unit's flash has the MSys layout, else 0.
int QUORMTDIsMSysLayout(void);

// The flash stage and everything after it on an MSys unit; returns the run error number.
int UPDTMSysUpdate(char *pcStage);

#define UPDT_MSYS_PARTITIONS 8
#define UPDT_MSYS_UNITS 967
#define UPDT_MSYS_UNIT_SIZE 16384

// Fills 8 FIS-style entries (8 x 256 bytes, cleared by the caller) from the driver's table.
int UPDTMSysGetPartitionInfo(unsigned char *pEntries);
int UPDTMSysInitPatchInfo(QUORFISDirectory dir);
// Formats the flash and splits it into partitions of these unit counts (nCounts must be 8).
int UPDTMSysFormat(const uint32_t *pulCounts, int nCounts);
int UPDTMSysDoPatch(QUORFISDirectory dir, int *pfRepartitioned);
int UPDTMSysRollBack(QUORFISDirectory dir, int fRepartitioned);
}
