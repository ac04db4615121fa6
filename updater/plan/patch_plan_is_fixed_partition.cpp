#include "updater/plan/patch_plan.h"

#include <strings.h>

// Partitions whose place and size the layout never changes and which never give blocks.
int IsFixedPartition(const char *szPartName)
{
    if (!szPartName)
        return 0;
    static const char *const fixed[] = {"quorcfg", "vendor", "RedBoot Config", "FIS Directory"};
    for (const char *name : fixed)
        if (strcasecmp(szPartName, name) == 0)
            return 1;
    return 0;
}
