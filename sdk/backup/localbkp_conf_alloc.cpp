/*
 * Builds a LocalBkpSet from a hash through alloc_set, then turns its dest_type text into an index,
 * -1 when absent or unknown.
 */
#include <quor/backup.h>

#include "backup/backup_internal.h"
#include "backup/localbkp_dest.h"

extern "C" LocalBkpSet *QUORLocalBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash)
{
    namespace bk = quor::backup;
    LocalBkpSet *s = bk::alloc_set(szName, pHash, bk::kLocalTexts, bk::kLocalNumbers);
    if (s)
        s->destType = bk::dest_type_of(SzSLIBSzHashGetValue(pHash, "dest_type"));
    return s;
}
