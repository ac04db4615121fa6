/*
 * Releases an array of local backup sets through free_array with free_local.
 */
#include <quor/backup.h>

#include "backup/backup_internal.h"

extern "C" void QUORLocalBkpConfArrayFree(void **rgSets, int count)
{
    quor::backup::free_array(rgSets, count, quor::backup::free_local);
}
