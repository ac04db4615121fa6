// The MSys flash variant: one flash of fixed units split into 8 partitions by the flash driver,
// without a FIS directory; repartitioned as a whole when an image outgrows its partition.
#pragma once

extern "C" {

// 1 when the unit's flash has the MSys layout, else 0.
int QUORMTDIsMSysLayout(void);

// The flash stage and everything after it on an MSys unit; returns the run error number.
int UPDTMSysUpdate(char *pcStage);

}
