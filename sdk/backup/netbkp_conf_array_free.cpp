/*
 * Frees each of count network sets with free_net, then the array itself; a null array is ignored.
 */
#include <quor/backup.h>

#include <cstdlib>

#include "backup/backup_internal.h"

extern "C" void QUORNetBkpConfArrayFree(void **rgSets, int count)
{
    if (!rgSets)
        return;
    for (int i = 0; i < count; ++i)
        quor::backup::free_net(static_cast<NetBkpSet *>(rgSets[i]));
    std::free(rgSets);
}
