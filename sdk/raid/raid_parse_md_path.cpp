/*
 * Reads n from a path that starts "/dev/md<n>", so "/dev/md3" gives 3; *pMd changes only on
 * success.
 */
#include "raid/raid_internal.h"

#include <cstdio>

namespace quor {

bool RaidParseMdPath(const char *szPath, int *pMd)
{
    int md;
    if (!szPath || std::sscanf(szPath, "/dev/md%d", &md) != 1)
        return false;
    *pMd = md;
    return true;
}

} // namespace quor
