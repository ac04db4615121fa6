#include <quor/bdb.h>

#include "bdb_internal.h"

extern "C" int QUORBDbDeprecatedSet(RecordStore *pStore, int flag)
{
    using namespace quor::bdb;
    if (metaSet(pStore, QUOR_BDB_KEY_DEPRECATED, QUOR_BDB_KEY_DEPRECATED_LEN, flag) < 0)
        return -1;
    // Other processes read the flag from the file while this handle is still open: it must
    // reach the file now, not at close.
    return sync(pStore);
}
