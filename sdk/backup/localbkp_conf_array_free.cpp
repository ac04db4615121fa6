#include <quor/backup.h>

#include <cstdlib>

#include "backup/backup_internal.h"

extern "C" void QUORLocalBkpConfArrayFree(void **rgSets, int count)
{
    if (!rgSets)
        return;
    for (int i = 0; i < count; ++i)
        quor::backup::free_local(static_cast<LocalBkpSet *>(rgSets[i]));
    std::free(rgSets);
}
