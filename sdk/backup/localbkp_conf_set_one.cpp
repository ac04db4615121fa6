#include <quor/backup.h>
#include <quor/error.h>

#include <cstdio>
#include <cstring>

#include "backup/backup_internal.h"
#include "backup/localbkp_dest.h"

extern "C" int QUORLocalBkpConfSetOne(const char *szOldName, const LocalBkpSet *pSet)
{
    if (!pSet || !quor::backup::set_name_ok(pSet->szName)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const struct {
        const char *key;
        const char *value;
    } strings[] = {
        {"dest_type", quor::backup::dest_type_text(pSet->destType)},
        {"dest_share", pSet->szDestShare},
        {"bkp_shares", pSet->szShares},
        {"bkp_apps", pSet->szApps},
        {"last_bkp_time", pSet->szLastBkpTime},
        {"last_bkp_result", pSet->szLastBkpResult},
        {"dest_id", pSet->szDestId},
    };
    for (const auto &f : strings)
        if (f.value && std::strpbrk(f.value, "\r\n")) {
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return -1;
        }

    quor::backup::SetWriter writer(QUOR_LOCALBKP_CONF, szOldName);
    if (writer.begin() < 0)
        return -1;
    for (const auto &f : strings)
        if (SLIBSzHashSetValue(writer.hash(), f.key, f.value ? f.value : "") < 0)
            return -1;
    char text[16];
    std::snprintf(text, sizeof text, "%d", pSet->incrBkp);
    if (SLIBSzHashSetValue(writer.hash(), "incrbkp", text) < 0)
        return -1;
    return writer.finish(pSet->szName);
}
