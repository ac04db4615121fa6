/*
 * Reads the store's domain expiry time, a 4-byte meta record.
 */
#include <quor/bdb.h>

#include "bdb_internal.h"

extern "C" int QUORBDbDomainExpireTimeGet(RecordStore *pStore, int *pTime)
{
    return quor::bdb::metaGet(pStore, QUOR_BDB_KEY_EXPIRE_TIME, QUOR_BDB_KEY_EXPIRE_TIME_LEN, pTime);
}
