// quor-bond-probe: the link aggregation calls of the system library, as a migration makes
// them, on a unit; one "key=value" line per result.
//   quor-bond-probe get BOND...          the running bonds' records (keys "BOND.name", ...)
//   quor-bond-probe phy BOND             its member names
//   quor-bond-probe set BOND MODE [M..]  apply a record of that mode and those members
//   quor-bond-probe again BOND           read the record and apply it unchanged
#include <quor/error.h>
#include <quor/list.h>
#include <quor/net.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Print(const std::string &prefix, const char *op, int rc, const SLIBNETLINKAGGR *p)
{
    const char *pre = prefix.c_str();
    std::printf("%s%s_rc=%d\n", pre, op, rc);
    if (rc < 0) {
        std::printf("%s%s_error=0x%04X\n", pre, op, SLIBErrorGet());
        return;
    }
    if (!p)
        return;
    std::string slaves;
    for (int i = 0; i < p->slaveCount; ++i)
        slaves += std::string(i ? " " : "") + p->szSlaves[i];
    std::printf("%sname=%s\n%smode=%d\n%sno_lacp_partner=%d\n%sslave_count=%d\n%sslaves=%s\n", pre, p->szName, pre,
                p->mode, pre, p->noLacpPartner, pre, p->slaveCount, pre, slaves.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: quor-bond-probe get|phy|set|again BOND [MODE MEMBER...]\n");
        return 2;
    }
    std::string op = argv[1];
    const char *bond = argv[2];
    SLIBNETLINKAGGR aggr;
    std::memset(&aggr, 0, sizeof aggr);
    if (op == "get") {
        for (int i = 2; i < argc; ++i) {
            std::memset(&aggr, 0, sizeof aggr);
            Print(argc > 3 ? std::string(argv[i]) + "." : "", "get", SLIBNetLinkAggrGet(argv[i], &aggr), &aggr);
        }
    } else if (op == "phy") {
        PSLIBSZLIST list = PslSLIBSzListAlloc(0);
        int n = SLIBNetLinkAggrPhyGet(bond, &list);
        std::printf("phy_rc=%d\n", n);
        for (int i = 0; i < n; ++i)
            std::printf("phy_%d=%s\n", i, SzSLIBSzListGet(list, i));
        SLIBSzListFree(list);
    } else if (op == "set" && argc >= 4) {
        std::snprintf(aggr.szName, sizeof aggr.szName, "%s", bond);
        aggr.mode = std::atoi(argv[3]);
        for (int i = 4; i < argc; ++i)
            if (SLIBNetLinkAggrOptSlaveAdd(&aggr, argv[i]) != 0)
                Print("", "add", -1, nullptr);
        Print("", "set", SLIBNetLinkAggrSet(&aggr), nullptr);
    } else if (op == "again") {
        int rc = SLIBNetLinkAggrGet(bond, &aggr);
        Print("", "get", rc, &aggr);
        if (rc == 0)
            Print("", "set", SLIBNetLinkAggrSet(&aggr), nullptr);
    } else {
        std::fprintf(stderr, "unknown operation %s\n", op.c_str());
        return 2;
    }
    return 0;
}
