/*
 * Reads a bonding interface's live state from sysfs into a caller's record. The slave names come
 * from SLIBNetLinkAggrPhyGet and go in through SLIBNetLinkAggrOptSlaveAdd, so they end up sorted
 * and unique. The mode comes next, and the partner flag is set only for 802.3ad. Returns 0, or -1
 * with the error set.
 */
#include <quor/error.h>
#include <quor/list.h>
#include <quor/net.h>

#include <cstring>
#include <string>
#include <syslog.h>

#include "net/net_internal.h"
#include "internal/owned.h"

extern "C" int SLIBNetLinkAggrGet(const char *szBond, PSLIBNETLINKAGGR pAggr)
{
    if (!quor::NetIfNameValid(szBond) || !pAggr) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // Zeroing every byte, padding included, lets SLIBNetLinkAggrSet compare a fetched record with
    // memcmp.
    std::memset(pAggr, 0, sizeof(*pAggr));
    std::strncpy(pAggr->szName, szBond, sizeof(pAggr->szName) - 1);

    quor::Owned<SLIBSZLIST, SLIBSzListFree> list(PslSLIBSzListAlloc(0));
    if (!list)
        return -1;
    int n = SLIBNetLinkAggrPhyGet(szBond, quor::inout_ptr(list));
    if (n < 0)
        return -1;
    // A bond with no slaves returns here, with its mode and partner flag still zeroed.
    if (n == 0)
        return 0;
    for (int i = 0; i < n; ++i)
        if (SLIBNetLinkAggrOptSlaveAdd(pAggr, SzSLIBSzListGet(list.get(), i)) != 0)
            return -1;

    std::string line;
    std::string path = std::string("/sys/class/net/") + szBond + "/bonding/mode";
    if (quor::NetReadFirstLine(path.c_str(), line) != 0)
        return -1;
    pAggr->mode = quor::NetBondModeFromLine(line.c_str());
    if (pAggr->mode == SLIB_NET_BOND_NONE) {
        // Strips the trailing line end for the log; an empty or all line-end text becomes empty,
        // since npos + 1 wraps to 0.
        line.erase(line.find_last_not_of("\r\n") + 1);
        syslog(LOG_ERR, "%s:%d Non-supported bonding mode [%s]", QUOR_FILE, __LINE__, line.c_str());
    }

    if (pAggr->mode == SLIB_NET_BOND_8023AD) {
        // Without a partner the switch does not speak LACP: the caller may then fall back.
        std::string state = std::string("/proc/net/bonding/") + "/" + szBond;
        // A missing state file only means no partner: the call itself succeeds.
        bool partner =
            quor::NetReadFirstLine(state.c_str(), line, false) == 0 && quor::NetBondPartnerPresent(line.c_str());
        pAggr->noLacpPartner = partner ? 0 : 1;
    }
    return 0;
}
