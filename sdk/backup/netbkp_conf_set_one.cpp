#include <quor/backup.h>
#include <quor/error.h>

#include <cstdio>
#include <cstring>

#include "backup/backup_internal.h"

extern "C" int QUORNetBkpConfSetOne(const char *szOldName, const NetBkpSet *pSet)
{
    if (!pSet || !quor::backup::set_name_ok(pSet->szName)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const struct {
        const char *key;
        const char *value;
    } strings[] = {
        {"bkp_server", pSet->szServer},
        {"bkp_ip", pSet->szServerIP},
        {"bkp_auth_user", pSet->szAuthUser},
        {"server_pass", pSet->szServerPass},
        {"last_bkp_time", pSet->szLastBkpTime},
        {"bkp_module", pSet->szModule},
        {"server_pass2", pSet->szServerPass2},
        {"bkp_shares", pSet->szShares},
        {"bkp_apps", pSet->szApps},
    };
    for (const auto &f : strings)
        if (f.value && std::strpbrk(f.value, "\r\n")) {
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return -1;
        }
    const struct {
        const char *key;
        int value;
    } ints[] = {
        {"last_bkp_status", pSet->lastBkpStatus},
        {"ssh", pSet->ssh},
        {"server_type", pSet->serverType},
        {"blockbkp", pSet->blockBkp},
        {"incrbkp", pSet->incrBkp},
    };

    quor::backup::SetWriter writer(QUOR_NETBKP_CONF, szOldName);
    if (writer.begin() < 0)
        return -1;
    for (const auto &f : strings)
        if (SLIBSzHashSetValue(writer.hash(), f.key, f.value ? f.value : "") < 0)
            return -1;
    for (const auto &f : ints) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", f.value);
        if (SLIBSzHashSetValue(writer.hash(), f.key, text) < 0)
            return -1;
    }
    return writer.finish(pSet->szName);
}
