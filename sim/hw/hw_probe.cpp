// quor-hw-probe: what the system library learns of a unit's storage and network, one
// "key=value" line per fact, so that a test can check the simulated hardware in one run.
#include <quor/error.h>
#include <quor/net.h>
#include <quor/raid.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Prints the result code and, when it is not 1, the library's error code as four hex digits. The
// info block is freed only after a successful get.
void Raid(const char *szPath)
{
    PSLIBRAIDINFO p = nullptr;
    int rc = SLIBRaidInfoGet(szPath, &p);
    std::printf("raid_result=%d\n", rc);
    if (rc != 1) {
        std::printf("raid_error=0x%04X\n", SLIBErrorGet());
        return;
    }
    std::printf("raid_level=%d\nraid_status=%d\nraid_disks=%d\nraid_bytes=%llu\nraid_info_bytes=%llu\n", p->level,
                p->status, p->raidDisks, static_cast<unsigned long long>(p->cbSize),
                static_cast<unsigned long long>(p->cbSizeArrayInfo));
    std::printf("raid_rebuild=%d %d %d\n", p->rebuild.state, p->rebuild.progress[0], p->rebuild.progress[1]);
    std::string members;
    // Members print as space-separated "path:state" pairs in list order.
    for (PSLIBRAIDDISK d = p->pDiskList; d; d = d->pNext)
        members += std::string(members.empty() ? "" : " ") + d->szPath + ":" + std::to_string(d->state);
    std::printf("raid_members=%s\n", members.c_str());
    SLIBRaidInfoFree(p);
}

// At most eight records are fetched, and the returned count drives the loop, so a negative count
// prints no names.
void Interfaces(int kind)
{
    SLIBNETIFINFO rec[8];
    int n = SLIBNetGetInterfaceInfo(rec, 8, kind);
    std::string names;
    for (int i = 0; i < n; ++i)
        names += std::string(i ? " " : "") + rec[i].szName;
    std::printf("if_kind%d=%d %s\n", kind, n, names.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    std::printf("support_raid=%d\n", SLIBConfSupportRAID());
    // An optional first argument replaces the default array path.
    Raid(argc > 1 ? argv[1] : "/dev/md0");
    for (int disk = 1; disk <= 3; ++disk) {
        unsigned long start = 0;
        int id = 0;
        // Partitions 1 to 3 of the one disk path print as sectors, start and hex id.
        long long sectors = RCPartitionConfigs(disk, "/dev/hda", &start, &id);
        std::printf("hda%d=%lld %lu %x\n", disk, sectors, start, static_cast<unsigned>(id));
    }
    for (int kind : {1, 2, 3})
        Interfaces(kind);
    for (const char *szIf : {"eth0", "eth1", "bond0"}) {
        // Fixed starting values mean a field the call leaves alone prints as that value.
        SLIBNETETHINFO eth = {0, -1, -1};
        int rc = SLIBNetGetEthInfo(&eth, szIf);
        std::printf("eth_%s=%d %d %d %d\n", szIf, rc, eth.speed, eth.duplex, eth.mtu);
    }
    return 0;
}
