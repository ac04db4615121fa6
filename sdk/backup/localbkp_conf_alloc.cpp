#include <quor/backup.h>
#include <quor/error.h>

#include <cstdlib>
#include <cstring>

#include "backup/backup_internal.h"
#include "backup/localbkp_dest.h"

extern "C" LocalBkpSet *QUORLocalBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash)
{
    using quor::backup::dup_value;
    if (!szName || !pHash) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    auto *s = static_cast<LocalBkpSet *>(std::calloc(1, sizeof(LocalBkpSet)));
    if (!s) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    s->destType = quor::backup::dest_type_of(SzSLIBSzHashGetValue(pHash, "dest_type"));
    const char *incr = SzSLIBSzHashGetValue(pHash, "incrbkp");
    s->incrBkp = incr ? std::atoi(incr) : 0;
    s->szName = strdup(szName);
    if (!s->szName)
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
    struct {
        char **field;
        const char *key;
    } strings[] = {
        {&s->szDestId, "dest_id"}, {&s->szDestShare, "dest_share"},      {&s->szShares, "bkp_shares"},
        {&s->szApps, "bkp_apps"},  {&s->szLastBkpTime, "last_bkp_time"}, {&s->szLastBkpResult, "last_bkp_result"},
    };
    bool ok = s->szName != nullptr;
    for (auto &f : strings)
        if (ok)
            ok = (*f.field = dup_value(pHash, f.key)) != nullptr;
    if (!ok) {
        quor::backup::free_local(s);
        return nullptr;
    }
    return s;
}
