/*
 * Closes the group stores through the shared cache and frees the handle set; null is ignored.
 */
#include <quor/group.h>

#include <cstdlib>

#include "group_internal.h"

using namespace quor::group;

extern "C" void QUORGroupDBClose(PGroupDb pGroupDb)
{
    if (!pGroupDb)
        return;
    RecordStore *rg[kStores];
    to_array(pGroupDb, rg);
    QUORBDbCacheClose(&cache(), rg);
    std::free(pGroupDb);
}
