#include "updater/flash/flash_internal.h"
#include "updater/run/run_state.h"

#include "mtd/mtd.h"

#include <quor/error.h>

#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Where a row's new contents come from and how many bytes of it are written.
struct Source {
    std::string path;
    int64_t bytes = 0;
    int64_t limit = -1; // >= 0 when only the first bytes of the source are written
    char entryName[QUOR_FIS_NAME_SIZE + 1] = {};
};

// A partition the layout moved but whose image is not in the package is written from its
// backup; without a backup (group update) the layout cannot be carried out.
int PlanSources(QUORFISDirectory dir, std::vector<Source> &sources)
{
    for (int i = 0; gPatchInfo[i].szPartName; ++i) {
        const UPDT_PATCH_INFO &row = gPatchInfo[i];
        Source &src = sources[(size_t)i];
        if (!row.fNeedUpdate)
            continue;
        int idx = GetIdxByName(row.szPartName, dir);
        if (idx < 0) {
            syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", __func__, __LINE__, i, row.szPartName);
            return -1;
        }
        QUORFISEntryName(QUORFISDirEntry(dir, idx), src.entryName);

        src.path = std::string(gszUpdateDir) + "/" + row.szFileName;
        struct stat st;
        if (stat(src.path.c_str(), &st) == 0) {
            src.bytes = row.ulDataLen;
        } else {
            if (gblGroupUpdate) {
                syslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist", __func__, __LINE__, row.szFileName);
                return -1;
            }
            if (!updt::IsSafePartitionName(src.entryName)) {
                syslog(LOG_ERR, "%s(%d): refuse partition name [%s]", __func__, __LINE__, src.entryName);
                return -1;
            }
            src.path = updt::BackupPath(src.entryName);
            if (stat(src.path.c_str(), &st) != 0) {
                syslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist", __func__, __LINE__, src.path.c_str());
                return -1;
            }
            src.bytes = std::min<int64_t>(st.st_size, row.ulSize);
            src.limit = src.bytes;
        }
        if (src.bytes > (int64_t)row.ulSize) {
            syslog(LOG_ERR, "%s(%d): [%s] needs %lld bytes, partition [%s] has %u", __func__, __LINE__,
                   src.path.c_str(), (long long)src.bytes, row.szPartName, row.ulSize);
            return -1;
        }
    }
    return 0;
}

// Unlock, erase, write, read back: one attempt at bringing a partition up to date.
bool TryOnce(const char *szDevice, const Source &src, int attempt)
{
    if (QUORMTDUnlockPartition(szDevice) != 0) {
        syslog(LOG_ERR, "%s: unlock [%s] fail", __func__, szDevice);
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Erase MTD Partition(%s), [%d/%d]...", QUOR_FILE, __LINE__, __func__, szDevice,
           attempt, UPDT_PATCH_ATTEMPTS);
    if (QUORMTDErasePartition(szDevice) != 0) {
        syslog(LOG_ERR, "%s: QUORMTDErasePartition() fail", __func__);
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Write MTD Partition(%s), [%d/%d]...", QUOR_FILE, __LINE__, __func__, szDevice,
           attempt, UPDT_PATCH_ATTEMPTS);
    if (updt::CopyToDevice(src.path.c_str(), szDevice, src.bytes, UPDT_WRITE_CHUNK, src.limit, true) != 0)
        return false;
    syslog(LOG_ERR, "%s:%d(%s) Try to Verify MTD Partition(%s), [%d/%d]...", QUOR_FILE, __LINE__, __func__, szDevice,
           attempt, UPDT_PATCH_ATTEMPTS);
    return updt::VerifyDevice(src.path.c_str(), szDevice, src.bytes, UPDT_VERIFY_CHUNK, src.limit, true) == 0;
}

} // namespace

int UPDTDoPatch(QUORFISDirectory dir)
{
    if (!dir.pRaw || dir.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    if (HasNegativeBalance(gPatchInfo, gnPartitions)) {
        syslog(LOG_ERR, "%s(%d): NEED RESIZE THE PARTITION", __func__, __LINE__);
        if (ErrUPDTAdjustPartitionSize(gPatchInfo, gnPartitions) != 0 ||
            ErrUPDTCheckLayout(gPatchInfo, gnPartitions, dir) != 0) {
            syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
            return -1;
        }
    }

    // Everything that can refuse the update is decided before the first partition changes.
    std::vector<Source> sources(UPDT_MAX_PARTITIONS);
    if (PlanSources(dir, sources) != 0)
        return -1;

    gllWorkTotal = 0;
    for (int i = 0; gPatchInfo[i].szPartName; ++i)
        if (gPatchInfo[i].fNeedUpdate)
            gllWorkTotal += 2 * sources[(size_t)i].bytes;

    int64_t finished = 0;
    for (int i = 0; gPatchInfo[i].szPartName; ++i) {
        const UPDT_PATCH_INFO &row = gPatchInfo[i];
        const Source &src = sources[(size_t)i];
        if (!row.fNeedUpdate) {
            syslog(LOG_ERR, "%s: skip updating [%s]", __func__, row.szPartName);
            continue;
        }
        const char *szDevice = SzUPDTGetDeviceByName(row.szPartName);
        if (!szDevice) {
            syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
            return -1;
        }
        updt::gbFlashTouched = true;
        if (QUORMTDModifyPartitionSize(szDevice, row.ulStart, row.ulSize) != 0) {
            syslog(LOG_ERR, "%s: QUORMTDModifyPartitionSize() fail", __func__);
            return -1;
        }
        bool done = false;
        for (int attempt = 0; attempt < UPDT_PATCH_ATTEMPTS && !done; ++attempt) {
            gllWorkDone = finished;
            updt::WriteProgress();
            done = TryOnce(szDevice, src, attempt);
        }
        if (!done) {
            syslog(LOG_ERR, "%s:%d(%s) Try to Update [%s] %d counts failed ...", QUOR_FILE, __LINE__, __func__,
                   szDevice, UPDT_PATCH_ATTEMPTS);
            return -1;
        }
        finished += 2 * src.bytes;

        QUORFISEntryUpdate update;
        memset(&update, 0, sizeof update);
        memcpy(update.szName, src.entryName, strnlen(src.entryName, QUOR_FIS_NAME_SIZE - 1));
        update.ulFlashBase = row.ulStart;
        update.ulSize = row.ulSize;
        update.ulDataLength = row.ulDataLen;
        if (QUORMTDModifyFISEntry(gszDevMtdPartition, &update) != 0) {
            syslog(LOG_ERR, "%s: QUORMTDModifyFISEntry() fail", __func__);
            return -1;
        }
        syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, row.szPartName);
    }
    // Every partition and directory entry is the new one: the flash is consistent again.
    if (!gblGroupUpdate)
        updt::ClearFlashMark();
    return 0;
}
