/*
 * Writes time as the store's sync time, a 4-byte meta record.
 */
#include <quor/bdb.h>

#include "bdb_internal.h"

extern "C" int QUORBDbConfSyncTimeSet(RecordStore *pStore, int time)
{
    return quor::bdb::metaSet(pStore, QUOR_BDB_KEY_SYNC_TIME, QUOR_BDB_KEY_SYNC_TIME_LEN, time);
}
