/*
 * Opens the group store set under the given prefix through the shared store helper, with the group
 * cache and close function.
 */
#include <quor/error.h>
#include <quor/group.h>

#include "group_internal.h"

using namespace quor::group;

extern "C" int QUORGroupDBOpenFile(PGroupDb *ppGroupDb, const char *szPrefix)
{
    return quor::store::open_set_file<kStores>(ppGroupDb, szPrefix, cache(), from_array, QUORGroupDBClose, QUOR_FILE,
                                               __LINE__);
}
