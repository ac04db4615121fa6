/*
 * Fills one plan row from its directory entry. The data length comes from the image when the
 * package has one, which also marks the row for update, and otherwise from the entry.
 */
#include "updater/plan/patch_plan.h"

#include <syslog.h>

uint64_t UPDTIFillPatchRow(UPDT_PATCH_INFO *pRow, const unsigned char *pEntry, int64_t llImageSize,
                           uint32_t ulEraseBlock, const char *szFunc, int nLine)
{
    UPDT_PATCH_INFO &info = *pRow;
    QUORFISEntry entry;
    QUORFISEntryDecode(pEntry, &entry);
    info.ulStart = entry.ulFlashBase;
    info.ulSize = entry.ulSize;
    info.nDelta = 0;

    uint64_t bytes;
    if (llImageSize < 0) {
        syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", szFunc, nLine, info.szFileName);
        info.ulDataLen = entry.ulDataLength;
        info.fNeedUpdate = 0;
        bytes = info.ulDataLen;
    } else {
        info.ulDataLen = (uint32_t)llImageSize;
        info.fNeedUpdate = 1;
        bytes = (uint64_t)llImageSize;
    }
    // Rounds up: 0x30001 bytes in 0x20000-byte blocks need 2 blocks, so a 0x20000-byte partition
    // gets a balance of -1.
    uint64_t blocks = (bytes + ulEraseBlock - 1) / ulEraseBlock;
    info.nBalance = (int32_t)((int64_t)(info.ulSize / ulEraseBlock) - (int64_t)blocks);
    return blocks;
}
