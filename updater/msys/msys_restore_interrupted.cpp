#include "updater/msys/msys.h"
#include "updater/flash/flash_internal.h"
#include "updater/run/run_state.h"

#include <syslog.h>

#include <cstdio>
#include <cstring>

namespace updt {

// The MSys driver keeps each partition's data length as the end of its furthest write since
// the flash was partitioned; the next run plans with it. So a flash that differs from its
// backup in any way is partitioned again as it was and each partition gets exactly its old
// data, which gives back the old table as well as the old bytes.
int MSysRestoreInterruptedFlash(const RunMark &mark)
{
    std::string backupDir = BackupDir();
    QUORFISDirectory old = {const_cast<unsigned char *>(mark.dir.data()), UPDT_MSYS_PARTITIONS};
    if (mark.dir.size() != UPDT_MSYS_PARTITIONS * QUOR_FIS_ENTRY_SIZE ||
        ErrUPDTCheckFISExtents(old, UPDT_MSYS_UNIT_SIZE, 0, (uint64_t)UPDT_MSYS_UNITS * UPDT_MSYS_UNIT_SIZE) != 0) {
        syslog(LOG_ERR, "%s(%d): the partition table in [%s] cannot be used", __func__, __LINE__, backupDir.c_str());
        return -1;
    }

    unsigned char now[UPDT_MSYS_PARTITIONS * QUOR_FIS_ENTRY_SIZE];
    memset(now, 0, sizeof now);
    bool same = UPDTMSysGetPartitionInfo(now) == UPDT_MSYS_PARTITIONS;
    for (int i = 0; same && i < UPDT_MSYS_PARTITIONS; ++i) {
        const unsigned char *was = QUORFISDirEntry(old, i), *is = now + (size_t)i * QUOR_FIS_ENTRY_SIZE;
        char name[QUOR_FIS_NAME_SIZE + 1], dev[16];
        QUORFISEntryName(was, name);
        snprintf(dev, sizeof dev, "/dev/mtd%d", i);
        same = QUORFISGetU32(was, QUOR_FIS_OFF_SIZE) == QUORFISGetU32(is, QUOR_FIS_OFF_SIZE) &&
               QUORFISGetU32(was, QUOR_FIS_OFF_DATA_LENGTH) == QUORFISGetU32(is, QUOR_FIS_OFF_DATA_LENGTH) &&
               IsSafePartitionName(name) && DeviceHolds(BackupPath(name), dev);
    }
    if (same) {
        syslog(LOG_ERR, "%s(%d): every partition holds its old image", __func__, __LINE__);
    } else {
        if (MSysFormatAs(old, UPDT_MSYS_PARTITIONS) != 0) {
            syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
            return -1;
        }
        for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
            const unsigned char *was = QUORFISDirEntry(old, i);
            char name[QUOR_FIS_NAME_SIZE + 1], dev[16];
            QUORFISEntryName(was, name);
            snprintf(dev, sizeof dev, "/dev/mtd%d", i);
            if (!IsSafePartitionName(name)) {
                syslog(LOG_ERR, "%s(%d): refuse partition name [%s]", __func__, __LINE__, name);
                return -1;
            }
            std::string backup = BackupPath(name);
            // Bytes past the old data length are those of the fresh partition, unless the
            // backup says otherwise; then the whole image goes back.
            if (MSysWritePartition(backup, i, (int64_t)QUORFISGetU32(was, QUOR_FIS_OFF_DATA_LENGTH)) != 0)
                return -1;
            if (!DeviceHolds(backup, dev) && (MSysWritePartition(backup, i, -1) != 0 || !DeviceHolds(backup, dev))) {
                syslog(LOG_ERR, "%s(%d): [%s] differs from [%s] after the restore", __func__, __LINE__, dev,
                       backup.c_str());
                return -1;
            }
            syslog(LOG_ERR, "%s(%d): [%s] restored from [%s]", __func__, __LINE__, name, backup.c_str());
        }
    }
    return 0;
}

} // namespace updt
