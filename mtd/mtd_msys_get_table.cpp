#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <fcntl.h>

extern "C" int QUORMTDMSysGetTable(const char *szDev, uint32_t pulTable[2 * QUOR_MSYS_PARTITIONS])
{
    quor::UniqueFd fd(open(szDev, O_RDWR | O_CLOEXEC));
    if (!fd.ok())
        return -1;
    // The driver fills 8 pairs (size, data length) although its request encodes 4 bytes.
    uint32_t table[2 * QUOR_MSYS_PARTITIONS] = {};
    if (ioctl(fd.get(), QUOR_MSYS_GET_TABLE, table) != 0)
        return -2;
    for (int i = 0; i < 2 * QUOR_MSYS_PARTITIONS; ++i)
        pulTable[i] = table[i];
    return 0;
}
