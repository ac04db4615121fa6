#include "updater/msys/msys.h"
#include "updater/flash/flash_internal.h"

#include "mtd/mtd.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>

int UPDTMSysGetPartitionInfo(void *pEntries)
{
    updt::Fd fd(open("/dev/mtd0", O_RDWR | O_CLOEXEC));
    if (fd.fd < 0) {
        syslog(LOG_ERR, "%s(%d): fail to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    // The driver fills 8 pairs (size, data length) although its request encodes 4 bytes.
    uint32_t table[2 * UPDT_MSYS_PARTITIONS] = {};
    if (ioctl(fd.fd, QUOR_MSYS_GET_TABLE, table) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition information, errno = %d", __func__,
               __LINE__, errno);
        return -1;
    }
    uint32_t base = 0;
    for (int i = 0; i < UPDT_MSYS_PARTITIONS; ++i) {
        unsigned char *entry = static_cast<unsigned char *>(pEntries) + i * UPDT_FIS_ENTRY_SIZE;
        // A junior plan has fewer rows; such a unit is not provided for and its backup refuses
        // the nameless entries.
        const char *name = i < UPDT_MAX_PARTITIONS && gPatchInfo[i].szPartName ? gPatchInfo[i].szPartName : "";
        memcpy(entry, name, strnlen(name, UPDT_FIS_NAME_SIZE));
        QUORFISSetU32(entry, QUOR_FIS_OFF_FLASH_BASE, base);
        QUORFISSetU32(entry, QUOR_FIS_OFF_SIZE, table[2 * i]);
        QUORFISSetU32(entry, QUOR_FIS_OFF_DATA_LENGTH, table[2 * i + 1]);
        base += table[2 * i];
    }
    return UPDT_MSYS_PARTITIONS;
}
