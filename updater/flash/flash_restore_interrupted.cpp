/*
 * Finishes a flash run that was cut short, using its decoded mark. The FIS directory saved in the
 * mark is checked against the directory device's erase size first. Every other entry the mark
 * lists as changed is then given its old geometry and, when it differs, the bytes of its backup.
 * The directory partition is held back and rewritten last, whole. Entries the run did not change
 * are only compared and logged.
 */
#include "updater/flash/flash_internal.h"
#include "updater/run/run_state.h"

#include "mtd/mtd.h"

#include <quor/error.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <memory>

namespace {

// 131072 bytes, 128 KiB per copy and verify chunk.
const int kChunk = 131072;

// Unlock, erase, write and read back, up to three times, as the rollback does.
bool WriteBackup(const std::string &backup, const char *szDevice)
{
    // The backup must be a regular file. Each attempt unlocks, erases, copies and reads back, and
    // a failed step starts the next attempt, up to UPDT_PATCH_ATTEMPTS. An empty backup counts as
    // written once the erase succeeds.
    struct stat st;
    if (stat(backup.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        syslog(LOG_ERR, "%s(%d): no backup [%s]", __func__, __LINE__, backup.c_str());
        return false;
    }
    for (int attempt = 0; attempt < UPDT_PATCH_ATTEMPTS; ++attempt) {
        if (QUORMTDUnlockPartition(szDevice) != 0) {
            syslog(LOG_ERR, "%s: unlock [%s] fail", __func__, szDevice);
            continue;
        }
        syslog(LOG_ERR, "%s:%d(%s) QUORMTDErasePartition(%s)...", QUOR_FILE, __LINE__, __func__, szDevice);
        if (QUORMTDErasePartition(szDevice) != 0) {
            syslog(LOG_ERR, "%s: QUORMTDErasePartition() fail", __func__);
            continue;
        }
        if (st.st_size == 0 || (updt::CopyToDevice(backup.c_str(), szDevice, st.st_size, kChunk, -1, false) == 0 &&
                                updt::VerifyDevice(backup.c_str(), szDevice, st.st_size, kChunk, -1, false) == 0))
            return true;
    }
    return false;
}

// Puts one partition back where the old directory had it and with the bytes of its backup.
bool RestoreEntry(const unsigned char *entry)
{
    // Order matters: the partition geometry is set first, so the erase and write land on the old
    // extent, and the directory entry is updated last.
    char name[QUOR_FIS_NAME_SIZE + 1];
    QUORFISEntryName(entry, name);
    const char *szDevice = SzUPDTGetDeviceByName(name);
    if (!szDevice || !updt::IsSafePartitionName(name)) {
        syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
        return false;
    }
    uint32_t ulBase = QUORFISGetU32(entry, QUOR_FIS_OFF_FLASH_BASE);
    uint32_t ulSize = QUORFISGetU32(entry, QUOR_FIS_OFF_SIZE);
    if (QUORMTDModifyPartitionSize(szDevice, ulBase, ulSize) != 0) {
        syslog(LOG_ERR, "%s: QUORMTDModifyPartitionSize() fail", __func__);
        return false;
    }
    std::string backup = updt::BackupPath(name);
    // When the device already holds the backup's bytes, it is not erased again.
    if (updt::DeviceHolds(backup, szDevice)) {
        syslog(LOG_ERR, "%s(%d): [%s] holds its old image", __func__, __LINE__, name);
    } else {
        if (!WriteBackup(backup, szDevice))
            return false;
        syslog(LOG_ERR, "%s(%d): [%s] restored from [%s]", __func__, __LINE__, name, backup.c_str());
    }
    QUORFISEntryUpdate update;
    memset(&update, 0, sizeof update);
    // At most QUOR_FIS_NAME_SIZE - 1 bytes are copied into the zeroed field, so the name always
    // keeps a terminating zero.
    memcpy(update.szName, name, strnlen(name, QUOR_FIS_NAME_SIZE - 1));
    update.ulFlashBase = ulBase;
    update.ulSize = ulSize;
    update.ulDataLength = QUORFISGetU32(entry, QUOR_FIS_OFF_DATA_LENGTH);
    // A directory the driver cannot update in place is written whole below.
    if (QUORMTDModifyFISEntry(gszDevMtdPartition, &update) != 0)
        syslog(LOG_ERR, "%s: QUORMTDModifyFISEntry() fail", __func__);
    // A failed entry update is only logged; the whole directory is rewritten at the end of
    // RestoreInterruptedFlash.
    return true;
}

} // namespace

namespace updt {

// Only the partitions the interrupted run named as its changes are rewritten, and only where
// they differ from their checked backup; the directory last, whole.
int RestoreInterruptedFlash(const RunMark &mark)
{
    // A view over the mark's own bytes; the entry count is the byte count divided by the entry
    // size.
    QUORFISDirectory old = {const_cast<unsigned char *>(mark.dir.data()), (int)(mark.dir.size() / QUOR_FIS_ENTRY_SIZE)};
    QUORMTDInfo info;
    if (QUORMTDGetDeviceInfo(gszDevMtdPartition, &info, sizeof info) != 0 || ErrUPDTCheckFISDirectory(old) != 0 ||
        ErrUPDTCheckFISDirectoryExtents(old, info.erasesize) != 0) {
        syslog(LOG_ERR, "%s(%d): the directory in [%s] cannot be used", __func__, __LINE__, BackupDir().c_str());
        return -1;
    }

    // Names match regardless of case.
    auto changed = [&mark](const char *name) {
        for (const auto &c : mark.changes)
            if (strcasecmp(c.c_str(), name) == 0)
                return true;
        return false;
    };
    const unsigned char *dirEntry = nullptr;
    for (int i = 0; i < old.nEntries; ++i) {
        const unsigned char *entry = QUORFISDirEntry(old, i);
        char name[QUOR_FIS_NAME_SIZE + 1];
        QUORFISEntryName(entry, name);
        const char *szDevice = SzUPDTGetDeviceByName(name);
        // The entry whose device is the directory device is deferred, so the directory is written
        // only after every other partition.
        if (szDevice && strcmp(szDevice, gszDevMtdPartition) == 0) {
            dirEntry = entry;
            continue;
        }
        // A partition the run did not list is never rewritten, even when it differs from its
        // backup.
        if (!changed(name)) {
            if (szDevice && !updt::DeviceHolds(BackupPath(name), szDevice))
                syslog(LOG_ERR, "%s(%d): [%s] differs from its backup, but the interrupted run did not change it",
                       __func__, __LINE__, name);
            continue;
        }
        // The first partition that cannot be restored stops the run before the directory is
        // touched.
        if (!RestoreEntry(entry))
            return -1;
    }
    if (!dirEntry) {
        syslog(LOG_ERR, "%s(%d): no directory partition in [%s]", __func__, __LINE__, BackupDir().c_str());
        return -1;
    }
    char name[QUOR_FIS_NAME_SIZE + 1];
    QUORFISEntryName(dirEntry, name);
    std::string backup = BackupPath(name);
    // The directory is rewritten only when it differs from its backup, and it is locked again
    // after a successful write.
    if (!updt::DeviceHolds(backup, gszDevMtdPartition)) {
        if (!WriteBackup(backup, gszDevMtdPartition))
            return -1;
        QUORMTDLockPartition(gszDevMtdPartition);
        syslog(LOG_ERR, "%s(%d): [%s] restored from [%s]", __func__, __LINE__, name, backup.c_str());
    }
    return 0;
}

} // namespace updt
