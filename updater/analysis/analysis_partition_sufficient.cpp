#include "updater/analysis/analysis.h"

#include <quor/error.h>
#include <quor/raid.h>

#include <syslog.h>

extern "C" int IsSystemPartitionSufficient(int64_t kbNeed)
{
    unsigned long kbCapacity;
    if (SLIBConfSupportRAID()) {
        PSLIBRAIDINFO pInfo = nullptr;
        int rc = SLIBRaidInfoGet("/dev/md0", &pInfo);
        if (rc != 1) {
            syslog(LOG_ERR, "%s:%d Failed to get RAID info, err=%d, errno=0x%X", QUOR_FILE, __LINE__, rc,
                   SLIBErrorGet());
            return 0;
        }
        kbCapacity = static_cast<uint32_t>(pInfo->cbSize / 1024);
        SLIBRaidInfoFree(pInfo);
    } else {
        int64_t sectors = RCPartitionConfigs(1, "/dev/hda", nullptr, nullptr);
        if (sectors < 0) {
            syslog(LOG_ERR, "%s:%d RCPartitionConfigs(/dev/hda1) failed", QUOR_FILE, __LINE__);
            return 0;
        }
        // The new system enlarges partition 1 of these units to this size.
        if (IsSystemPartitionResizeable() == 1)
            sectors = 722862;
        kbCapacity = static_cast<unsigned long>(sectors / 2);
    }
    // 10 MiB of room beyond the archive itself. The size comes from the package: one near the
    // top of the range must not wrap into a small number that seems to fit.
    long long kbWant = 0;
    if (kbNeed < 0 || __builtin_add_overflow(static_cast<long long>(kbNeed), 10240LL, &kbWant)) {
        syslog(LOG_ERR, "%s:%d System Partition is not sufficient. (%lu < %lld)", QUOR_FILE, __LINE__, kbCapacity,
               static_cast<long long>(kbNeed));
        return 0;
    }
    if (kbWant > static_cast<long long>(kbCapacity)) {
        syslog(LOG_ERR, "%s:%d System Partition is not sufficient. (%lu < %lld)", QUOR_FILE, __LINE__, kbCapacity,
               kbWant);
        return 0;
    }
    return 1;
}
