#include <quor/backup.h>
#include <quor/error.h>

#include <cstdlib>
#include <cstring>

#include "backup/backup_internal.h"

namespace {

int int_value(const SLIBSZHASH *hash, const char *key, int absent)
{
    const char *v = hash ? SzSLIBSzHashGetValue(hash, key) : nullptr;
    return v ? std::atoi(v) : absent;
}

} // namespace

extern "C" NetBkpSet *QUORNetBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash)
{
    using quor::backup::dup_value;
    if (!szName || !pHash) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    auto *s = static_cast<NetBkpSet *>(std::calloc(1, sizeof(NetBkpSet)));
    if (!s) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    s->lastBkpStatus = int_value(pHash, "last_bkp_status", -1);
    s->ssh = int_value(pHash, "ssh", 0);
    s->blockBkp = int_value(pHash, "blockbkp", 0);
    s->incrBkp = int_value(pHash, "incrbkp", 0);
    s->serverType = int_value(pHash, "server_type", 1);
    s->szName = strdup(szName);
    if (!s->szName)
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
    struct {
        char **field;
        const char *key;
    } strings[] = {
        {&s->szServer, "bkp_server"},        {&s->szServerIP, "bkp_ip"},           {&s->szAuthUser, "bkp_auth_user"},
        {&s->szServerPass, "server_pass"},   {&s->szLastBkpTime, "last_bkp_time"}, {&s->szModule, "bkp_module"},
        {&s->szServerPass2, "server_pass2"}, {&s->szShares, "bkp_shares"},         {&s->szApps, "bkp_apps"},
    };
    bool ok = s->szName != nullptr;
    for (auto &f : strings)
        if (ok)
            ok = (*f.field = dup_value(pHash, f.key)) != nullptr;
    if (!ok) {
        quor::backup::free_net(s);
        return nullptr;
    }
    return s;
}
