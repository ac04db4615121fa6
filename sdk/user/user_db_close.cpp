/*
 * Passes the handle's stores to the shared cache to close, then frees the handle; a null handle is
 * ignored.
 */
#include <quor/error.h>
#include <quor/user.h>

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

#include "user_internal.h"

using namespace quor::user;

extern "C" void QUORUserDBClose(PUserDb pUserDb)
{
    if (!pUserDb)
        return;
    RecordStore *rg[kStores];
    to_array(pUserDb, rg);
    QUORBDbCacheClose(&cache(), rg);
    std::free(pUserDb);
}
