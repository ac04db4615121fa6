/*
 * Writes one local backup set through write_record into QUOR_LOCALBKP_CONF under szOldName, adding
 * dest_type as its text, empty outside 0 to 4; a null set is a bad parameter.
 */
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
    namespace bk = quor::backup;
    const bk::TextKey destType{"dest_type", bk::dest_type_text(pSet->destType)};
    return bk::write_record(QUOR_LOCALBKP_CONF, szOldName, *pSet, bk::kLocalTexts, bk::kLocalNumbers, &destType);
}
