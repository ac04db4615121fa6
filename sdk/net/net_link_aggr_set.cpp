#include <quor/error.h>
#include <quor/net.h>
#include <quor/proc.h>

#include <cstring>
#include <syslog.h>

#include "net/net_internal.h"

namespace {

const char kRcNetwork[] = "/etc/rc.network";

void RcNetwork(const char *szAction)
{
    int rc = SLIBProcExec(kRcNetwork, szAction, nullptr, nullptr, nullptr);
    if (rc != 0)
        syslog(LOG_ERR, "%s:%d %s %s returned %d", QUOR_FILE, __LINE__, kRcNetwork, szAction, rc);
}

// The record as Get fills it: every byte after a name's terminator zero, so that records
// from Get and from a caller compare byte for byte.
bool Normalize(const SLIBNETLINKAGGR &in, SLIBNETLINKAGGR &out)
{
    std::memset(&out, 0, sizeof(out));
    if (!quor::NetIfNameValid(in.szName) || in.mode < 0 || in.mode > SLIB_NET_BOND_ACTIVE_BACKUP || in.slaveCount < 0 ||
        in.slaveCount > SLIB_NET_MAX_SLAVES)
        return false;
    std::memcpy(out.szName, in.szName, std::strlen(in.szName));
    out.mode = in.mode;
    out.noLacpPartner = in.noLacpPartner;
    out.slaveCount = in.slaveCount;
    for (int i = 0; i < in.slaveCount; ++i) {
        size_t len = strnlen(in.szSlaves[i], SLIB_NET_IFNAME_MAX);
        if (len == SLIB_NET_IFNAME_MAX)
            return false;
        std::memcpy(out.szSlaves[i], in.szSlaves[i], len);
    }
    return true;
}

} // namespace

extern "C" int SLIBNetLinkAggrSet(const SLIBNETLINKAGGR *pAggr)
{
    SLIBNETLINKAGGR aggr;
    if (!pAggr || !Normalize(*pAggr, aggr)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    SLIBNETLINKAGGR current;
    bool haveCurrent = SLIBNetLinkAggrGet(aggr.szName, &current) == 0;
    if (haveCurrent && std::memcmp(&current, &aggr, sizeof(aggr)) == 0)
        return 0;
    if (aggr.mode == SLIB_NET_BOND_NONE && aggr.slaveCount == 0 && haveCurrent) {
        aggr.slaveCount = current.slaveCount;
        std::memcpy(aggr.szSlaves, current.szSlaves, sizeof(aggr.szSlaves));
    }

    // A record that cannot be applied is refused before the network goes down for nothing.
    bool usable = aggr.mode == SLIB_NET_BOND_NONE ? aggr.slaveCount >= 1 : aggr.slaveCount >= 2;
    for (int i = 0; i < aggr.slaveCount; ++i)
        usable = usable && quor::NetIfNameValid(aggr.szSlaves[i]);
    if (!usable) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }

    RcNetwork("stop");
    int rc;
    {
        // One change for the whole step: when creating the new bond fails after the old one was
        // dissolved, the old bond's files come back too, not the dissolved state in between.
        quor::NetIfcfgChange change;
        if (aggr.mode == SLIB_NET_BOND_NONE) {
            rc = quor::NetBondDissolve(aggr, change);
        } else {
            if (haveCurrent && current.slaveCount > 0 && quor::NetBondDissolve(current, change) != 0) {
                syslog(LOG_ERR, "%s:%d Failed to remove bond [%s](0x%04X)", QUOR_FILE, __LINE__, current.szName,
                       SLIBErrorGet());
                // Whatever was half done is undone; the new bond starts from the files as they were.
                change.restore();
            }
            rc = quor::NetBondCreate(aggr, change);
        }
        if (rc == 0) {
            change.drop();
        } else {
            int code = SLIBErrorGet();
            change.restore();
            syslog(LOG_ERR, "%s:%d Failed to set link aggregation of [%s](0x%04X)", QUOR_FILE, __LINE__, aggr.szName,
                   code);
        }
    }
    if (rc == 0) {
        RcNetwork("start");
        return 0;
    }
    // The caller is told why the change failed, not how the restart went.
    int code = SLIBErrorGet();
    const char *file = SLIBErrorGetFile();
    int line = SLIBErrorGetLine();
    RcNetwork("start");
    SLIBErrorSet(code, file, line);
    return -1;
}
