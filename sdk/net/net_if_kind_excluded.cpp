/*
 * Maps an interface kind to the flags that disqualify it. Loopback and point-to-point are excluded
 * for every valid kind, plus master or slave for two kinds. Kinds 0 and 4 are invalid.
 */
#include "net/net_internal.h"

#include <net/if.h>

namespace quor {

int NetIfKindExcluded(int kind)
{
    switch (kind) {
    case 0:
    case 4:
        return -1;
    case SLIB_NET_IF_NO_MASTER:
        return IFF_LOOPBACK | IFF_POINTOPOINT | IFF_MASTER; // 0x418
    case SLIB_NET_IF_NO_SLAVE:
        return IFF_LOOPBACK | IFF_POINTOPOINT | IFF_SLAVE; // 0x818
    default:
        return IFF_LOOPBACK | IFF_POINTOPOINT; // 0x18
    }
}

} // namespace quor
