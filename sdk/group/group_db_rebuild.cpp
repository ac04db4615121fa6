/*
 * Rebuilds the group stores through the group cache, with no open handle set.
 */
#include <quor/group.h>

#include "group_internal.h"

extern "C" int QUORGroupDBRebuild(void)
{
    return QUORBDbCacheRebuild(&quor::group::cache(), nullptr);
}
