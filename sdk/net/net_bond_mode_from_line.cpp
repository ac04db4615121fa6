/*
 * Maps the first line of a bonding mode file to a mode constant by prefix match. For example,
 * "balance-alb 6\n" gives SLIB_NET_BOND_ALB, and any line without a known prefix gives
 * SLIB_NET_BOND_NONE.
 */
#include "net/net_internal.h"

#include <cstring>

namespace quor {

int NetBondModeFromLine(const char *szLine)
{
    static const struct {
        const char *szPrefix;
        int mode;
    } modes[] = {
        {"802.3ad 4", SLIB_NET_BOND_8023AD},
        {"balance-alb 6", SLIB_NET_BOND_ALB},
        {"active-backup 1", SLIB_NET_BOND_ACTIVE_BACKUP},
    };
    for (const auto &m : modes)
        if (std::strncmp(szLine, m.szPrefix, std::strlen(m.szPrefix)) == 0)
            return m.mode;
    return SLIB_NET_BOND_NONE;
}

} // namespace quor
