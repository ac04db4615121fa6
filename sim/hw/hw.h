// Storage and network hardware of a simulated unit, as its profile describes it:
//
//   md<N>_level="1"            an md array /dev/md<N> exists (md level: 0, 1, 5, 6, -1 linear)
//   md<N>_raid_disks="2"       its number of RAID disks
//   md<N>_size_kib="722880"    size of the array information, KiB
//   md<N>_bytes="740229120"    size of the block device, bytes
//   md<N>_errno="19"           the array information call fails with this errno (19: not running)
//   md<N>_rebuild="1 5 100"    the three words of the rebuild-state call (default 0 0 0)
//   md<N>_members="sda1 sdb1"  member names: /sys/block/md<N>/md/dev-<name>/
//   md<N>_state_<name>="in_sync"   that member's "state" file (default in_sync)
//   md<N>_slot_<name>="0"          its "slot" file (default: its position, or none for a spare)
//   if_<name>_speed="1000"     the link's speed as ETHTOOL_GSET reports it (absent: the kernel's)
//   if_<name>_duplex="full"    full or half (default full)
//   if_<name>_bond="master"    master or slave: the interface flag a bonding driver would set
//   bond_<name>_mode="802.3ad 4"       /sys/class/net/<name>/bonding/mode
//   bond_<name>_slaves="eth0 eth1"     /sys/class/net/<name>/bonding/slaves
//   bond_<name>_partner="00:11:32:aa:bb:cc"  first line of /proc/net/bonding/<name>
//
// The unit has no md or bonding driver: the launcher lays these files over /sys and /proc, and
// its supervisor answers the md calls, the link settings call and the interface flags call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/settings.h"

namespace quor::sim {

struct MdMember {
    std::string name, state, slot;
};

struct MdArray {
    int number = 0;
    int level = 1;
    int raidDisks = 2;
    long long sizeKiB = 0;
    unsigned long long bytes = 0;
    int infoErrno = 0;
    uint32_t rebuild[3] = {};
    std::vector<MdMember> members;
};

struct LinkInfo {
    int speed = 0; // 0: the kernel answers
    bool fullDuplex = true;
    std::string bond; // "master", "slave" or ""
};

struct BondFiles {
    std::string name, mode, slaves, partner;
};

struct HwConfig {
    std::vector<MdArray> arrays;
    std::map<std::string, LinkInfo> links;
    std::vector<BondFiles> bonds;

    static HwConfig FromSettings(const Settings &s);
    bool Empty() const { return arrays.empty() && links.empty() && bonds.empty(); }
};

// ioctl requests (low 32 bits, host encoding) whose answers the supervisor may give.
std::vector<uint32_t> HwTrappedRequests();
bool HwIsTrapped(uint32_t request);

// Pass: the kernel answers, and the call is not the appliance's. Watched: the kernel answers,
// and the call goes into the run's record (an MTU change). Answered: *err is the answer.
enum class HwVerdict { Pass, Watched, Answered };

// Answers an ioctl of process pid on its descriptor fd when the profile says how; otherwise
// the kernel answers. *err is the errno answered, 0 for success.
HwVerdict HwAnswerIoctl(const HwConfig &hw, pid_t pid, int fd, uint32_t request, uint64_t arg, int *err,
                        std::string *detail);

// In the unit's mount namespace, once its /dev, /sys and interfaces exist: the md device
// nodes, the md member directories under /sys/block and the bonding files under /sys/class/net.
// False with *error set.
bool HwMountSystemFiles(const HwConfig &hw, const std::string &root, std::string *error);

// In the program's own process before it starts: "/proc/net" is per process, so the bonding
// files of /proc/net/bonding are laid over this process's own view of it.
bool HwMountProcNet(const HwConfig &hw, const std::string &root, std::string *error);

} // namespace quor::sim
