#include <quor/backup.h>
#include <quor/error.h>

#include "backup/backup_internal.h"
#include "backup/localbkp_dest.h"

extern "C" LocalBkpSet *QUORLocalBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash)
{
    namespace bk = quor::backup;
    auto *s = static_cast<LocalBkpSet *>(bk::alloc_record(szName, pHash, sizeof(LocalBkpSet)));
    if (!s)
        return nullptr;
    s->destType = bk::dest_type_of(SzSLIBSzHashGetValue(pHash, "dest_type"));
    s->incrBkp = bk::int_value(pHash, "incrbkp", 0);
    if (!bk::dup_strings(&s->szName, szName, pHash,
                         {
                             {&s->szDestId, "dest_id"},
                             {&s->szDestShare, "dest_share"},
                             {&s->szShares, "bkp_shares"},
                             {&s->szApps, "bkp_apps"},
                             {&s->szLastBkpTime, "last_bkp_time"},
                             {&s->szLastBkpResult, "last_bkp_result"},
                         })) {
        bk::free_local(s);
        return nullptr;
    }
    return s;
}
