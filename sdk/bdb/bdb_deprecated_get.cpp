/*
 * Returns the store's deprecated flag, or -1 when it cannot be read, including when absent.
 */
#include <quor/bdb.h>

#include "bdb_internal.h"

extern "C" int QUORBDbDeprecatedGet(RecordStore *pStore)
{
    int flag = 0;
    if (quor::bdb::metaGet(pStore, QUOR_BDB_KEY_DEPRECATED, QUOR_BDB_KEY_DEPRECATED_LEN, &flag) < 0)
        return -1;
    return flag;
}
