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
    int entry = -1; // the row's entry in the directory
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
        src.entry = idx;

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

// Erases the partition the row lays out behind szDevice. The boot loader finds its images
// through the directory on the flash (entries: that directory, kept in step with the entries
// this run has rewritten), so the blocks holding nothing it points at go first: a power cut
// during their erase still leaves the old images whole. Each group goes in address order, a
// run of neighbouring blocks in one call. When there is nothing to order, one erase of the
// whole device, as the rollback does.
int EraseIdleFirst(const char *szDevice, const UPDT_PATCH_INFO &row, const std::vector<QUORFISEntry> &entries)
{
    const uint64_t eb = gEraseBlockSize;
    if (eb == 0 || row.ulSize % eb != 0)
        return QUORMTDErasePartition(szDevice);
    std::vector<bool> held(row.ulSize / eb, false);
    for (size_t b = 0; b < held.size(); ++b) {
        uint64_t from = row.ulStart + b * eb, to = from + eb;
        for (const QUORFISEntry &e : entries) {
            // An entry without a data length may use all of its partition.
            uint64_t dataTo = uint64_t(e.ulFlashBase) + (e.ulDataLength ? e.ulDataLength : e.ulSize);
            held[b] = held[b] || (e.ulFlashBase < to && from < dataTo);
        }
    }
    size_t nHeld = (size_t)std::count(held.begin(), held.end(), true);
    if (nHeld == 0 || nHeld == held.size())
        return QUORMTDErasePartition(szDevice);
    for (bool group : {false, true})
        for (size_t b = 0; b < held.size();) {
            size_t end = b;
            while (end < held.size() && held[end] == group)
                ++end;
            if (end > b && QUORMTDEraseRegion(szDevice, (uint32_t)(b * eb), (uint32_t)((end - b) * eb)) != 0)
                return -1;
            b = std::max(end, b + 1);
        }
    return 0;
}

// Unlock, erase, write, read back: one attempt at bringing a partition up to date.
bool TryOnce(const char *szDevice, const UPDT_PATCH_INFO &row, const Source &src,
             const std::vector<QUORFISEntry> &entries, int attempt)
{
    if (QUORMTDUnlockPartition(szDevice) != 0) {
        syslog(LOG_ERR, "%s: unlock [%s] fail", __func__, szDevice);
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Erase MTD Partition(%s), [%d/%d]...", QUOR_FILE, __LINE__, __func__, szDevice,
           attempt, UPDT_PATCH_ATTEMPTS);
    if (EraseIdleFirst(szDevice, row, entries) != 0) {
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

    // The directory on the flash as the rewrite goes on: each rewritten entry points at its new place.
    std::vector<QUORFISEntry> entries((size_t)dir.nEntries);
    for (int i = 0; i < dir.nEntries; ++i)
        QUORFISEntryDecode(QUORFISDirEntry(dir, i), &entries[(size_t)i]);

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
            done = TryOnce(szDevice, row, src, entries, attempt);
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
        QUORFISEntry &now = entries[(size_t)src.entry];
        now.ulFlashBase = row.ulStart;
        now.ulSize = row.ulSize;
        now.ulDataLength = row.ulDataLen;
        syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, row.szPartName);
    }
    // The mark stays until the run reaches its end: a run stopped in the configuration stage
    // leaves the old flash and settings to put back.
    return 0;
}
