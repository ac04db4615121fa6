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

// The rewrite logs under its interface's name, whichever of its steps speaks.
constexpr char kFunc[] = "UPDTDoPatch";

} // namespace

// A partition the layout moved but whose image is not in the package is written from its
// backup; without a backup (group update) the layout cannot be carried out.
int updt::PlanSources(const UPDT_PLAN &plan, QUORFISDirectory dir, std::vector<RewriteSource> &sources,
                         bool bBackupTaken)
{
    for (int i = 0; plan.rows[i].szPartName; ++i) {
        const UPDT_PATCH_INFO &row = plan.rows[i];
        updt::RewriteSource &src = sources[(size_t)i];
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
        src.image = updt::PackageImage(row.szFileName);
        if (src.image) {
            src.bytes = (int64_t)src.image->size();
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
            int64_t backup = (int64_t)QUORFISGetU32(QUORFISDirEntry(dir, idx), QUOR_FIS_OFF_SIZE);
            struct stat st;
            if (bBackupTaken) {
                if (stat(src.path.c_str(), &st) != 0) {
                    syslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist", __func__, __LINE__,
                           src.path.c_str());
                    return -1;
                }
                backup = st.st_size;
            }
            src.bytes = std::min<int64_t>(backup, row.ulSize);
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

namespace {

// Erases the partition the row lays out behind szDevice. The boot loader finds its images
// through the directory on the flash (entries: that directory, kept in step with the entries
// this run has rewritten), so the blocks holding nothing it points at go first: a power cut
// during their erase still leaves the old images whole. Each group goes in address order, a
// run of neighbouring blocks in one call. When there is nothing to order, one erase of the
// whole device, as the rollback does.
int EraseIdleFirst(const char *szDevice, const UPDT_PATCH_INFO &row, uint32_t ulEraseBlock,
                   const std::vector<QUORFISEntry> &entries)
{
    const uint64_t eb = ulEraseBlock;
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
bool TryOnce(const char *szDevice, const UPDT_PATCH_INFO &row, uint32_t ulEraseBlock, const updt::RewriteSource &src,
             const std::vector<QUORFISEntry> &entries, int attempt)
{
    if (QUORMTDUnlockPartition(szDevice) != 0) {
        syslog(LOG_ERR, "%s: unlock [%s] fail", __func__, szDevice);
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Erase MTD Partition(%s), [%d/%d]...", QUOR_FILE, __LINE__, __func__, szDevice,
           attempt, UPDT_PATCH_ATTEMPTS);
    if (EraseIdleFirst(szDevice, row, ulEraseBlock, entries) != 0) {
        syslog(LOG_ERR, "%s: QUORMTDErasePartition() fail", __func__);
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Write MTD Partition(%s), [%d/%d]...", QUOR_FILE, __LINE__, __func__, szDevice,
           attempt, UPDT_PATCH_ATTEMPTS);
    bool written = src.image ? updt::CopyToDevice(*src.image, src.path.c_str(), szDevice, UPDT_WRITE_CHUNK) == 0
                             : updt::CopyToDevice(src.path.c_str(), szDevice, src.bytes, UPDT_WRITE_CHUNK, src.limit,
                                                  true) == 0;
    if (!written)
        return false;
    syslog(LOG_ERR, "%s:%d(%s) Try to Verify MTD Partition(%s), [%d/%d]...", QUOR_FILE, __LINE__, __func__, szDevice,
           attempt, UPDT_PATCH_ATTEMPTS);
    if (src.image)
        return updt::VerifyDevice(*src.image, src.path.c_str(), szDevice, UPDT_VERIFY_CHUNK) == 0;
    return updt::VerifyDevice(src.path.c_str(), szDevice, src.bytes, UPDT_VERIFY_CHUNK, src.limit, true) == 0;
}

// Brings one row up to date in at most three attempts, then points its directory entry at it.
int RewriteRow(const UPDT_PLAN &plan, int i, const updt::RewriteSource &src, std::vector<QUORFISEntry> &entries,
               int64_t finished)
{
    const UPDT_PATCH_INFO &row = plan.rows[i];
    const char *szDevice = SzUPDTPlanDevice(&plan, row.szPartName);
    if (!szDevice) {
        syslog(LOG_ERR, "%s(%d): fail to get device path", kFunc, __LINE__);
        return -1;
    }
    updt::gbFlashTouched = true;
    if (QUORMTDModifyPartitionSize(szDevice, row.ulStart, row.ulSize) != 0) {
        syslog(LOG_ERR, "%s: QUORMTDModifyPartitionSize() fail", kFunc);
        return -1;
    }
    bool done = false;
    for (int attempt = 0; attempt < UPDT_PATCH_ATTEMPTS && !done; ++attempt) {
        gllWorkDone = finished;
        updt::WriteProgress();
        done = TryOnce(szDevice, row, plan.ulEraseBlock, src, entries, attempt);
    }
    if (!done) {
        syslog(LOG_ERR, "%s:%d(%s) Try to Update [%s] %d counts failed ...", QUOR_FILE, __LINE__, kFunc,
               szDevice, UPDT_PATCH_ATTEMPTS);
        return -1;
    }

    QUORFISEntryUpdate update;
    UPDTPlanEntryUpdate(&plan, i, src.entryName, &update);
    if (QUORMTDModifyFISEntry(gszDevMtdPartition, &update) != 0) {
        syslog(LOG_ERR, "%s: QUORMTDModifyFISEntry() fail", kFunc);
        return -1;
    }
    QUORFISEntry &now = entries[(size_t)src.entry];
    now.ulFlashBase = row.ulStart;
    now.ulSize = row.ulSize;
    now.ulDataLength = row.ulDataLen;
    syslog(LOG_ERR, "%s: Finish updating [%s]", kFunc, row.szPartName);
    return 0;
}

} // namespace

namespace updt {

int DoPatch(UPDT_PLAN *pPlan, QUORFISDirectory dir)
{
    if (!dir.pRaw || dir.nEntries <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", kFunc, __LINE__);
        return -1;
    }
    // Everything that can refuse the update is decided before the first partition changes.
    std::vector<RewriteSource> sources;
    if (PlanRewrite(dir, pPlan, &sources, true) != 0)
        return -1;

    // The directory on the flash as the rewrite goes on: each rewritten entry points at its new place.
    std::vector<QUORFISEntry> entries((size_t)dir.nEntries);
    for (int i = 0; i < dir.nEntries; ++i)
        QUORFISEntryDecode(QUORFISDirEntry(dir, i), &entries[(size_t)i]);

    const UPDT_PLAN &plan = *pPlan;
    gllWorkTotal = 0;
    for (int i = 0; plan.rows[i].szPartName; ++i)
        if (plan.rows[i].fNeedUpdate)
            gllWorkTotal += 2 * sources[(size_t)i].bytes;

    int64_t finished = 0;
    for (int i = 0; plan.rows[i].szPartName; ++i) {
        if (!plan.rows[i].fNeedUpdate) {
            syslog(LOG_ERR, "%s: skip updating [%s]", kFunc, plan.rows[i].szPartName);
            continue;
        }
        if (RewriteRow(plan, i, sources[(size_t)i], entries, finished) != 0)
            return -1;
        finished += 2 * sources[(size_t)i].bytes;
    }
    // The mark stays until the run reaches its end: a run stopped in the configuration stage
    // leaves the old flash and settings to put back.
    return 0;
}

} // namespace updt

int UPDTDoPatch(QUORFISDirectory dir)
{
    return updt::DoPatch(&UPDTRunPlan(), dir);
}

namespace updt {

int PlanRewrite(QUORFISDirectory dir, UPDT_PLAN *pPlan, std::vector<RewriteSource> *pSources, bool bBackupTaken)
{
    if (PlanLayout(dir, pPlan) != 0)
        return -1;
    pSources->assign(UPDT_MAX_PARTITIONS, RewriteSource{});
    return PlanSources(*pPlan, dir, *pSources, bBackupTaken);
}

} // namespace updt
