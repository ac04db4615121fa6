/*
 * Returns the store to the shared cache, then frees the handle; null does nothing.
 */
#include <quor/share.h>

#include <cstdlib>

#include "share_internal.h"

extern "C" void QUORShareDBClose(PShareDb pShareDb)
{
    if (!pShareDb)
        return;
    QUORBDbCacheClose(&quor::share::cache(), &pShareDb->pStore);
    std::free(pShareDb);
}
