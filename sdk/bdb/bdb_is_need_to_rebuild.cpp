/*
 * Returns 1 when the stored sync time differs from time, 0 when equal, -1 when it cannot be read.
 */
#include <quor/bdb.h>

extern "C" int QUORBDbIsNeedToRebuild(RecordStore *pStore, int time)
{
    int stored = 0;
    if (QUORBDbConfSyncTimeGet(pStore, &stored) < 0)
        return -1;
    return stored != time ? 1 : 0;
}
