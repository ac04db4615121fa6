#include <quor/backup.h>
#include <quor/error.h>

#include "backup/backup_internal.h"
#include "backup/localbkp_dest.h"

extern "C" int QUORLocalBkpConfSetOne(const char *szOldName, const LocalBkpSet *pSet)
{
    if (!pSet) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    return quor::backup::write_set(QUOR_LOCALBKP_CONF, szOldName, pSet->szName,
                                   {
                                       {"dest_type", quor::backup::dest_type_text(pSet->destType)},
                                       {"dest_share", pSet->szDestShare},
                                       {"bkp_shares", pSet->szShares},
                                       {"bkp_apps", pSet->szApps},
                                       {"last_bkp_time", pSet->szLastBkpTime},
                                       {"last_bkp_result", pSet->szLastBkpResult},
                                       {"dest_id", pSet->szDestId},
                                   },
                                   {{"incrbkp", pSet->incrBkp}});
}
