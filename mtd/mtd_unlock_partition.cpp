/*
 * Unlocks the whole device: QUORMTDILock with 0, which is not 1.
 */
#include "mtd/mtd.h"

extern "C" int QUORMTDUnlockPartition(const char *szDev)
{
    return QUORMTDILock(szDev, 0);
}
