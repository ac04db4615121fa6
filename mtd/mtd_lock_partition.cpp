/*
 * Locks the whole device: QUORMTDILock with 1, the only locking value.
 */
#include "mtd/mtd.h"

extern "C" int QUORMTDLockPartition(const char *szDev)
{
    return QUORMTDILock(szDev, 1);
}
