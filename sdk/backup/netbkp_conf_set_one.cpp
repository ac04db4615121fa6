#include <quor/backup.h>
#include <quor/error.h>

#include "backup/backup_internal.h"

extern "C" int QUORNetBkpConfSetOne(const char *szOldName, const NetBkpSet *pSet)
{
    if (!pSet) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    return quor::backup::write_set(QUOR_NETBKP_CONF, szOldName, pSet->szName,
                                   {
                                       {"bkp_server", pSet->szServer},
                                       {"bkp_ip", pSet->szServerIP},
                                       {"bkp_auth_user", pSet->szAuthUser},
                                       {"server_pass", pSet->szServerPass},
                                       {"last_bkp_time", pSet->szLastBkpTime},
                                       {"bkp_module", pSet->szModule},
                                       {"server_pass2", pSet->szServerPass2},
                                       {"bkp_shares", pSet->szShares},
                                       {"bkp_apps", pSet->szApps},
                                   },
                                   {
                                       {"last_bkp_status", pSet->lastBkpStatus},
                                       {"ssh", pSet->ssh},
                                       {"server_type", pSet->serverType},
                                       {"blockbkp", pSet->blockBkp},
                                       {"incrbkp", pSet->incrBkp},
                                   });
}
