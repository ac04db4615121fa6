#include "mtd/mtd.h"
#include "mtd/mtd_fd.h"

#include <fcntl.h>

extern "C" int QUORMTDMSysFormat(const char *szDev, uint32_t ulUnits, const uint32_t pulCounts[QUOR_MSYS_PARTITIONS])
{
    quor::UniqueFd fd(open(szDev, O_RDWR | O_CLOEXEC));
    if (!fd.ok())
        return -1;
    // As the unit's driver takes them: the unit count by value, the counts by address, both
    // under a request that encodes one 32-bit word.
    if (ioctl(fd.get(), QUOR_MSYS_FORMAT, static_cast<unsigned long>(ulUnits)) != 0)
        return -2;
    if (ioctl(fd.get(), QUOR_MSYS_PARTITION, pulCounts) != 0)
        return -3;
    return 0;
}
