/*
 * Picks an unused gid between QUOR_GROUP_GID_MIN and QUOR_GROUP_GID_MAX through the shared free_id
 * search of the gid store, which must already be open.
 */
#include <quor/error.h>
#include <quor/group.h>

#include <cstring>

#include "group_internal.h"

using namespace quor::group;

extern "C" int QUORGroupGetFreeGid(PGroupDb pGroupDb)
{
    if (!pGroupDb || !pGroupDb->pGRPGID) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    return quor::user::free_id(pGroupDb->pGRPGID, QUOR_GROUP_KEY_CURRENT_GID, QUOR_GROUP_KEY_CURRENT_GID_LEN,
                               QUOR_GROUP_GID_MIN, QUOR_GROUP_GID_MAX, QUOR_ERR_NO_FREE_GROUP_ID);
}
