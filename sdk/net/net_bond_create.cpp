#include <quor/error.h>
#include <quor/file.h>
#include <quor/hash.h>

#include <cstring>
#include <string>
#include <strings.h>

#include "net/net_internal.h"

namespace quor {

namespace {

// The options of each bonding mode, quotes included (the network scripts read them as one
// shell word).
const char *BondingOpts(int mode)
{
    switch (mode) {
    case SLIB_NET_BOND_8023AD:
        return "\"mode=4 use_carrier=0 miimon=100 updelay=100 lacp_rate=fast\"";
    case SLIB_NET_BOND_ALB:
        return "\"mode=balance-alb use_carrier=0 miimon=100 updelay=100\"";
    case SLIB_NET_BOND_ACTIVE_BACKUP:
        return "\"mode=active-backup use_carrier=0 miimon=100 updelay=100 primary=eth0\"";
    default:
        return nullptr;
    }
}

struct Hashes {
    PSLIBSZHASH values = PshSLIBSzHashAlloc(0);
    PSLIBSZHASH drop = PshSLIBSzHashAlloc(0);
    Hashes() = default;
    Hashes(const Hashes &) = delete;
    Hashes &operator=(const Hashes &) = delete;
    ~Hashes()
    {
        SLIBSzHashFree(values);
        SLIBSzHashFree(drop);
    }
    bool ok() const { return values && drop; }
    int set(const char *key, const char *value) { return SLIBSzHashSetValue(&values, key, value) < 0 ? -1 : 0; }
    int remove(const char *key) { return SLIBSzHashSetValue(&drop, key, "") < 0 ? -1 : 0; }
};

// "BOOTPROTO" of an interface file as it should stay: its own value when "static" or "dhcp"
// (any case), else "dhcp". Empty on a read error (code set).
std::string NetBootProto(const std::string &path)
{
    char value[16] = "";
    int r = SLIBFileGetKeyValue(path.c_str(), "BOOTPROTO", value, sizeof(value), 0);
    if (r < 0 && SLIBErrorGet() != QUOR_ERR_BUFFER_TOO_SMALL)
        return "";
    if (r > 0 && (strcasecmp(value, "static") == 0 || strcasecmp(value, "dhcp") == 0))
        return value;
    return "dhcp";
}

// Between least and SLIB_NET_MAX_SLAVES members, each with a valid interface name.
bool NetBondMembersValid(const SLIBNETLINKAGGR &aggr, int least)
{
    if (aggr.slaveCount < least || aggr.slaveCount > SLIB_NET_MAX_SLAVES)
        return false;
    for (int i = 0; i < aggr.slaveCount; ++i)
        if (!NetIfNameValid(aggr.szSlaves[i]))
            return false;
    return true;
}

// One member of the bond: a slave of it, or (bond NULL) a stand-alone interface.
int NetBondMemberConf(const char *szMember, const char *szBond, NetIfcfgChange &change)
{
    std::string path = NetIfcfgPath(szMember);
    if (change.save(path) != 0)
        return -1;
    Hashes h;
    if (!h.ok())
        return -1;
    int rc = h.set("DEVICE", szMember);
    if (szBond) {
        rc |= h.set("BOOTPROTO", "none") | h.set("USERCTL", "no") | h.set("MASTER", szBond) | h.set("SLAVE", "yes");
        for (const char *key : {"IPADDR", "NETMASK", "NETWORK", "BROADCAST"})
            rc |= h.remove(key);
    } else {
        std::string proto = NetBootProto(path);
        if (proto.empty())
            return -1;
        rc |= h.set("BOOTPROTO", proto.c_str());
        for (const char *key : {"USERCTL", "BONDING_OPTS", "MASTER", "SLAVE"})
            rc |= h.remove(key);
    }
    if (rc != 0)
        return -1;
    return change.setKeys(path, h.values, h.drop);
}

} // namespace

int NetBondCreate(const SLIBNETLINKAGGR &aggr, NetIfcfgChange &change)
{
    const char *opts = BondingOpts(aggr.mode);
    if (!opts || !NetBondMembersValid(aggr, 2)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // The bond takes over the first member's address settings.
    std::string bond = NetIfcfgPath(aggr.szName);
    if (change.copy(NetIfcfgPath(aggr.szSlaves[0]), bond) != 0)
        return -1;
    std::string proto = NetBootProto(bond);
    if (proto.empty())
        return -1;
    Hashes h;
    if (!h.ok())
        return -1;
    int rc = h.set("BOOTPROTO", proto.c_str()) | h.set("DEVICE", aggr.szName) | h.set("ONBOOT", "yes") |
             h.set("USERCTL", "no") | h.set("BONDING_OPTS", opts) | h.remove("MASTER") | h.remove("SLAVE");
    if (rc != 0 || change.setKeys(bond, h.values, h.drop) != 0)
        return -1;
    for (int i = 0; i < aggr.slaveCount; ++i)
        if (NetBondMemberConf(aggr.szSlaves[i], aggr.szName, change) != 0)
            return -1;
    return 0;
}

int NetBondDissolve(const SLIBNETLINKAGGR &aggr, NetIfcfgChange &change)
{
    if (!NetIfNameValid(aggr.szName) || !NetBondMembersValid(aggr, 1)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // The first member gets the bond's address settings back.
    std::string bond = NetIfcfgPath(aggr.szName);
    if (change.copy(bond, NetIfcfgPath(aggr.szSlaves[0])) != 0) {
        QUOR_ERR(QUOR_ERR_COMMAND_FAILED);
        return -1;
    }
    for (int i = 0; i < aggr.slaveCount; ++i)
        if (NetBondMemberConf(aggr.szSlaves[i], nullptr, change) != 0)
            return -1;
    return change.remove(bond);
}

} // namespace quor
