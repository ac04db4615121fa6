/*
 * Finds the kernel and directory entries to size the program area, then checks the package images
 * against that size. It then fills the rows of gPatchInfo from their directory entries and refuses
 * a package whose rows together need more erase blocks than the area holds. gFlashSize,
 * gullProgramAreaStart and gullProgramAreaEnd are set here.
 */
#include "updater/plan/patch_plan.h"

#include <strings.h>
#include <syslog.h>

int UPDTIFillPatchInfo(QUORFISDirectory dir, uint32_t ulEraseBlock)
{
    if (!dir.pRaw || dir.nEntries <= 0 || ulEraseBlock == 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }

    uint32_t ulAddrMtd7 = 0, ulSizeMtd7 = 0, ulAddrMtd0 = 0;
    char name[QUOR_FIS_NAME_SIZE + 1];
    // With duplicate names the last matching entry wins; a missing entry leaves its address or
    // size at 0.
    for (int i = 0; i < dir.nEntries; ++i) {
        QUORFISEntry entry;
        QUORFISEntryDecode(QUORFISDirEntry(dir, i), &entry);
        QUORFISEntryName(QUORFISDirEntry(dir, i), name);
        if (strcasecmp(name, "FIS Directory") == 0) {
            ulAddrMtd7 = entry.ulFlashBase;
            ulSizeMtd7 = entry.ulSize;
        } else if (strcasecmp(name, "zImage") == 0) {
            ulAddrMtd0 = entry.ulFlashBase;
        }
    }

    // The program area runs from the start of the kernel partition to the end of the directory.
    gFlashSize = 0;
    // Requires the kernel below the directory and a non-empty directory, otherwise gFlashSize
    // stays 0 and the next check fails. Example: zImage at 0x00060000 and the directory at
    // 0x01FC0000 of 0x40000 bytes give 0x01FA0000.
    if (ulAddrMtd0 < ulAddrMtd7 && ulSizeMtd7 != 0) {
        gFlashSize = ulAddrMtd7 - ulAddrMtd0 + ulSizeMtd7;
    } else {
        syslog(LOG_ERR, "%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", __func__, __LINE__,
               (unsigned long)ulAddrMtd7, (unsigned long)ulAddrMtd0, (unsigned long)ulSizeMtd7);
    }
    if (gFlashSize == 0) {
        syslog(LOG_ERR, "%s(%d): flashsize == 0", __func__, __LINE__);
        return -1;
    }
    // No image can be larger than the flash: one that is would be refused below in any case,
    // and is refused before its bytes are read or hashed.
    if (ErrUPDTCheckPackageImagesFit(gFlashSize, 1) != 0)
        return -1;
    // The area bounds are set only after the size and image checks have passed.
    gullProgramAreaStart = ulAddrMtd0;
    gullProgramAreaEnd = (uint64_t)ulAddrMtd0 + gFlashSize;
    syslog(LOG_ERR, "flashsize = 0x%08X, eraseblock = 0x%08X", gFlashSize, ulEraseBlock);

    uint64_t total = 0;
    for (int row = 0; row < UPDT_MAX_PARTITIONS && gPatchInfo[row].szPartName; ++row) {
        UPDT_PATCH_INFO &info = gPatchInfo[row];
        // A row with no entry of its name fails the whole fill, and the rows before it stay
        // filled.
        int idx = GetIdxByName(info.szPartName, dir);
        if (idx < 0) {
            syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", __func__, __LINE__, row, info.szPartName);
            return -1;
        }
        uint64_t blocks = UPDTIFillPatchRow(&info, QUORFISDirEntry(dir, idx), ulEraseBlock, __func__, __LINE__);

        syslog(LOG_ERR,
               "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] "
               "nblock[%d] balance[%d] fneedupdate[%d]",
               info.szPartName, info.szFileName, info.ulStart, (int)info.ulSize, info.ulDataLen, (int)blocks,
               info.nBalance, info.fNeedUpdate);
        total += blocks;
    }

    // total adds up each row's rounded-up block count; the area above with 0x20000-byte erase
    // blocks allows 253.
    if (total > gFlashSize / ulEraseBlock) {
        syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d)", __func__, __LINE__, (int)total);
        return -1;
    }
    return 0;
}
