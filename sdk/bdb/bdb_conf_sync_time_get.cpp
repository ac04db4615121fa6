/*
 * Reads a store's sync time, a 4-byte meta record, into *pTime.
 */
#include <quor/bdb.h>

#include "bdb_internal.h"

extern "C" int QUORBDbConfSyncTimeGet(RecordStore *pStore, int *pTime)
{
    return quor::bdb::metaGet(pStore, QUOR_BDB_KEY_SYNC_TIME, QUOR_BDB_KEY_SYNC_TIME_LEN, pTime);
}
