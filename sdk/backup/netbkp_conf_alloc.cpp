/*
 * Builds a NetBkpSet from a hash through alloc_set with the net text and number tables.
 */
#include <quor/backup.h>

#include "backup/backup_internal.h"

extern "C" NetBkpSet *QUORNetBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash)
{
    namespace bk = quor::backup;
    return bk::alloc_set(szName, pHash, bk::kNetTexts, bk::kNetNumbers);
}
