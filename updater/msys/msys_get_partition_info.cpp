/*
 * Turns the MSys driver's partition table into 8 FIS-style entries, so the plan, the backup and
 * the extent checks can read it as they would a FIS directory.
 */
#include "updater/msys/msys.h"
#include "updater/plan/patch_plan.h"

#include "mtd/mtd.h"

#include <syslog.h>

#include <cerrno>
#include <cstring>

int UPDTMSysGetPartitionInfo(unsigned char *pEntries)
{
    // The driver gives two words per partition: its size, then its data length.
    uint32_t table[2 * UPDT_MSYS_PARTITIONS] = {};
    int got = QUORMTDMSysGetTable("/dev/mtd0", table);
    if (got == -1) {
        syslog(LOG_ERR, "%s(%d): fail to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    if (got != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition information, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    uint32_t base = 0;
    for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
        QUORFISEntry entry;
        memset(&entry, 0, sizeof entry);
        // A junior plan has fewer rows; such a unit is not provided for and its backup refuses
        // the nameless entries.
        const char *name = i < UPDT_MAX_PARTITIONS && UPDTRunPlan().rows[i].szPartName ? UPDTRunPlan().rows[i].szPartName : "";
        // The cleared entry supplies the terminating zeros when the name is shorter than the
        // field.
        memcpy(entry.szName, name, strnlen(name, QUOR_FIS_NAME_SIZE));
        entry.ulFlashBase = base;
        entry.ulSize = table[2 * i];
        entry.ulDataLength = table[2 * i + 1];
        QUORFISEntryEncode(&entry, pEntries + i * QUOR_FIS_ENTRY_SIZE);
        // Partitions lie back to back, so each base is the sum of the sizes before it. Sizes
        // 0x20000 and 0x40000 give bases 0 and 0x20000.
        base += table[2 * i];
    }
    return UPDT_MSYS_PARTITIONS;
}
