#include "updater/msys/msys.h"
#include "updater/flash/flash_internal.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <string>

namespace updt {

// Writes one MSys partition from its source as "dd" would, without a shell: the whole file,
// or the first llLimit bytes of a backup. The driver needs no erase before a write.
int MSysWritePartition(const std::string &source, int index, int64_t llLimit)
{
    char szDevice[16];
    snprintf(szDevice, sizeof szDevice, "/dev/mtd%d", index);
    struct stat st;
    if (stat(source.c_str(), &st) != 0) {
        syslog(LOG_ERR, "%s(%d): [%s] does not exist", __func__, __LINE__, source.c_str());
        return -1;
    }
    int64_t bytes = llLimit >= 0 && llLimit < st.st_size ? llLimit : st.st_size;
    if (bytes == 0)
        return 0; // nothing to copy, as dd of an empty file
    return CopyToDevice(source.c_str(), szDevice, -1, UPDT_MSYS_UNIT_SIZE, bytes, false);
}

} // namespace updt

namespace {

bool FileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The package's image of the row as it was read and checked; the file may have changed since.
const std::vector<unsigned char> *PackageImage(const UPDT_PATCH_INFO &row)
{
    return row.szFileName ? updt::PackageImage(row.szFileName) : nullptr;
}

constexpr char kFunc[] = "UPDTMSysDoPatch";

// A plan with a negative balance: every partition must come back from the package or from its
// backup, then the driver lays the flash out again. Logs under the run's name. 0 or -1.
int Repartition(QUORFISDirectory dir, int rows, int *pfRepartitioned)
{
    syslog(LOG_ERR, "%s(%d): NEED RE-PARTITION!!", kFunc, __LINE__);
    // A repartition empties every partition: each must come back from the package or from
    // its backup, so both are checked before the flash is formatted.
    for (int i = 0; i < rows; ++i) {
        if (PackageImage(UPDTRunPlan().rows[i]))
            continue;
        char name[QUOR_FIS_NAME_SIZE + 1];
        QUORFISEntryName(QUORFISDirEntry(dir, i), name);
        if (gblGroupUpdate || !updt::IsSafePartitionName(name) || !FileExists(updt::BackupPath(name))) {
            syslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist", kFunc, __LINE__,
                   UPDTRunPlan().rows[i].szFileName);
            return -1;
        }
    }
    if (ErrUPDTAdjustPartitionSize(UPDTRunPlan().rows, rows) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to resize", kFunc, __LINE__);
        return -1;
    }
    uint32_t counts[UPDT_MSYS_PARTITIONS] = {};
    for (int i = 0; i < rows; ++i)
        counts[i] = (UPDTRunPlan().rows[i].ulSize + UPDT_MSYS_UNIT_SIZE - 1) / UPDT_MSYS_UNIT_SIZE;
    // Set before the driver is asked: a format that fails half-way needs the old
    // partitioning put back just as one that succeeded.
    *pfRepartitioned = 1;
    if (UPDTMSysFormat(counts, UPDT_MSYS_PARTITIONS) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to resize", kFunc, __LINE__);
        return -1;
    }
    return 0;
}

} // namespace

int UPDTMSysDoPatch(QUORFISDirectory dir, int *pfRepartitioned)
{
    if (!dir.pRaw || dir.nEntries <= 0 || !pfRepartitioned) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    int rows = dir.nEntries < UPDT_MSYS_PARTITIONS ? dir.nEntries : UPDT_MSYS_PARTITIONS;
    for (int i = 0; i < rows; ++i)
        if (!UPDTRunPlan().rows[i].szPartName)
            rows = i;

    if (HasNegativeBalance(UPDTRunPlan().rows, rows) && Repartition(dir, rows, pfRepartitioned) != 0)
        return -1;

    int progress = 65;
    for (int i = 0; i < rows; ++i, progress += 5) {
        const UPDT_PATCH_INFO &row = UPDTRunPlan().rows[i];
        if (!*pfRepartitioned && !row.fNeedUpdate) {
            syslog(LOG_ERR, "%s: skip updating [%s]", __func__, row.szPartName);
            continue;
        }
        // What is written from the package is what its digests were checked on, whatever the
        // file holds now; a row the package does not carry comes back from its backup.
        const std::vector<unsigned char> *image = PackageImage(row);
        std::string source = std::string(UPDTRunState().szUpdateDir) + "/" + (image ? row.szFileName : "");
        int64_t limit = -1;
        if (!image) {
            char name[QUOR_FIS_NAME_SIZE + 1];
            const unsigned char *entry = QUORFISDirEntry(dir, i);
            QUORFISEntryName(entry, name);
            source = updt::BackupPath(name);
            // Only the data the partition held: the rest of it was empty, and a partition that
            // gave units is shorter than its backup.
            limit = QUORFISGetU32(entry, QUOR_FIS_OFF_DATA_LENGTH);
        }
        char szCmd[2 * UPDT_DIR_MAX + 64];
        snprintf(szCmd, sizeof szCmd, "/bin/dd if=\"%s\" of=\"/dev/mtd%d\" bs=16384", source.c_str(), i);
        syslog(LOG_ERR, "szCmd=[%s]", szCmd);
        char szDevice[16];
        snprintf(szDevice, sizeof szDevice, "/dev/mtd%d", i);
        const int rc = !image ? updt::MSysWritePartition(source, i, limit)
                       : image->empty()
                           ? 0 // nothing to copy, as dd of an empty file
                           : updt::CopyToDevice(*image, row.szFileName, szDevice, UPDT_MSYS_UNIT_SIZE, false);
        if (rc != 0)
            return -1;
        UPDTSetProgress('P', progress);
        syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, row.szPartName);
    }
    // The mark stays until the run reaches its end: a run stopped in the configuration stage
    // leaves the old flash and settings to put back.
    return 0;
}
