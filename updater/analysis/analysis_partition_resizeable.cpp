#include "updater/analysis/analysis.h"

#include <quor/error.h>
#include <quor/raid.h>

#include <syslog.h>

extern "C" int IsSystemPartitionResizeable(void)
{
    unsigned long ulStart = 0;
    int id = 0;
    int64_t sectors = RCPartitionConfigs(3, "/dev/hda", &ulStart, &id);
    if (sectors < 0) {
        syslog(LOG_ERR, "%s:%d RCPartitionConfigs(/dev/hda3) failed", QUOR_FILE, __LINE__);
        return 0;
    }
    if (ulStart <= 1333331) {
        syslog(LOG_ERR, "%s:%d System Partition is not resizeable. (%lu)", QUOR_FILE, __LINE__, ulStart);
        return 0;
    }
    // The two data partition sizes of the single-disk layouts whose system partition the new
    // system grows.
    return sectors == 273042 || sectors == 530082 ? 1 : 0;
}
