/*
 * Writes one network backup set through write_record into QUOR_NETBKP_CONF under szOldName; a null
 * set is a bad parameter.
 */
#include <quor/backup.h>
#include <quor/error.h>

#include "backup/backup_internal.h"

extern "C" int QUORNetBkpConfSetOne(const char *szOldName, const NetBkpSet *pSet)
{
    if (!pSet) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    namespace bk = quor::backup;
    return bk::write_record(QUOR_NETBKP_CONF, szOldName, *pSet, bk::kNetTexts, bk::kNetNumbers);
}
