#include "updater/migrate/update_config_internal.h"

#include <quor/net.h>

// The current build no longer offers adaptive load balancing; active-backup keeps the unit
// reachable over the same members.
extern "C" int RemoveALB(void)
{
    SLIBNETLINKAGGR aggr;
    if (SLIBNetLinkAggrGet("bond0", &aggr) != 0 || aggr.mode != SLIB_NET_BOND_ALB)
        return 0;
    aggr.mode = SLIB_NET_BOND_ACTIVE_BACKUP;
    return SLIBNetLinkAggrSet(&aggr) == 0 ? 0 : -1;
}
