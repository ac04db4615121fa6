#include <quor/backup.h>
#include <quor/error.h>

#include "backup/backup_internal.h"

extern "C" NetBkpSet *QUORNetBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash)
{
    namespace bk = quor::backup;
    auto *s = static_cast<NetBkpSet *>(bk::alloc_record(szName, pHash, sizeof(NetBkpSet)));
    if (!s)
        return nullptr;
    s->lastBkpStatus = bk::int_value(pHash, "last_bkp_status", -1);
    s->ssh = bk::int_value(pHash, "ssh", 0);
    s->blockBkp = bk::int_value(pHash, "blockbkp", 0);
    s->incrBkp = bk::int_value(pHash, "incrbkp", 0);
    s->serverType = bk::int_value(pHash, "server_type", 1);
    if (!bk::dup_strings(&s->szName, szName, pHash,
                         {
                             {&s->szServer, "bkp_server"},
                             {&s->szServerIP, "bkp_ip"},
                             {&s->szAuthUser, "bkp_auth_user"},
                             {&s->szServerPass, "server_pass"},
                             {&s->szLastBkpTime, "last_bkp_time"},
                             {&s->szModule, "bkp_module"},
                             {&s->szServerPass2, "server_pass2"},
                             {&s->szShares, "bkp_shares"},
                             {&s->szApps, "bkp_apps"},
                         })) {
        bk::free_net(s);
        return nullptr;
    }
    return s;
}
