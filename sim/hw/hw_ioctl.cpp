/*
 * Answers selected md and network ioctls of a traced process from the simulated hardware
 * description. HwTrappedRequests lists the six request codes. HwAnswerIoctl dispatches one trapped
 * call: it reads arguments from and writes results into the target's memory with ReadTarget and
 * WriteTarget, and uses TargetFd to get its own descriptor for the target's fd. Each path returns
 * Answered with *err set (0 on success), or Pass when the call is left unanswered. An MTU change
 * returns Watched and is only recorded in *detail.
 */
#include "hw/hw.h"

#include "internal/owned.h"
#include "common/target.h"
#include "raid/md_ioctl.h"

#include <cerrno>
#include <cstring>
#include <linux/ethtool.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quor::sim {

namespace {

// The appliance kernel's md rebuild-state call, as the library issues it.
constexpr uint32_t kMdRebuildStatus = QUOR_MD_GET_REBUILD_STATUS;

// The array whose device node the descriptor is, seen through the process's own root.
const MdArray *ArrayOf(const HwConfig &hw, pid_t pid, int fd)
{
    // The array is found by matching the device and inode of a duplicate of the target's
    // descriptor against each /dev/mdN seen through the target's own root. The match therefore
    // holds whatever path the target opened the node by.
    quor::UniqueFd dup(TargetFd(pid, fd));
    struct stat sb;
    if (dup.get() < 0 || fstat(dup.get(), &sb) != 0)
        return nullptr;
    for (const MdArray &a : hw.arrays) {
        std::string path = "/proc/" + std::to_string(pid) + "/root/dev/md" + std::to_string(a.number);
        struct stat node;
        if (stat(path.c_str(), &node) == 0 && node.st_dev == sb.st_dev && node.st_ino == sb.st_ino)
            return &a;
    }
    return nullptr;
}

HwVerdict AnswerMd(const MdArray &a, pid_t pid, uint32_t request, uint64_t arg, int *err, std::string *detail)
{
    *detail += " md" + std::to_string(a.number);
    if (request == static_cast<uint32_t>(GET_ARRAY_INFO)) {
        *detail += " array info";
        // A configured errno fails the call with that error and writes nothing to the target.
        if (a.infoErrno) {
            *err = a.infoErrno;
            return HwVerdict::Answered;
        }
        // Version fields are fixed; the member counts come from the state strings. For example,
        // states "in_sync", "spare" and "faulty" give active 1, working 2, failed 1 and spare 1. A
        // state holding both "in_sync" and "faulty" counts as both active and failed.
        mdu_array_info_t info{};
        info.major_version = 0;
        info.minor_version = 90;
        info.level = a.level;
        info.size = static_cast<int>(a.sizeKiB);
        info.nr_disks = static_cast<int>(a.members.size());
        info.raid_disks = a.raidDisks;
        info.md_minor = a.number;
        for (const MdMember &m : a.members) {
            bool insync = m.state.find("in_sync") != std::string::npos;
            info.active_disks += insync;
            info.working_disks += m.state.find("faulty") == std::string::npos;
            info.failed_disks += m.state.find("faulty") != std::string::npos;
            info.spare_disks += !insync && m.state.find("spare") != std::string::npos;
        }
        // A failed write into the target still answers the call, with EFAULT.
        if (!WriteTarget(pid, arg, &info, sizeof info))
            *err = EFAULT;
    } else if (request == static_cast<uint32_t>(BLKGETSIZE64)) {
        *detail += " size";
        uint64_t bytes = a.bytes;
        if (!WriteTarget(pid, arg, &bytes, sizeof bytes))
            *err = EFAULT;
    } else {
        *detail += " rebuild state";
        quor::MdRebuildWords words{{a.rebuild[0], a.rebuild[1], a.rebuild[2]}};
        if (!WriteTarget(pid, arg, &words, sizeof words))
            *err = EFAULT;
    }
    return HwVerdict::Answered;
}

const LinkInfo *LinkOf(const HwConfig &hw, const ifreq &ifr)
{
    // ifr_name need not be NUL-terminated, so its length is bounded by IFNAMSIZ.
    std::string name(ifr.ifr_name, strnlen(ifr.ifr_name, IFNAMSIZ));
    auto it = hw.links.find(name);
    return it == hw.links.end() ? nullptr : &it->second;
}

// The interface's real flags with the bonding role a bonding driver would have added.
HwVerdict AnswerFlags(const HwConfig &hw, pid_t pid, int fd, uint64_t arg, int *err, std::string *detail)
{
    ifreq ifr{};
    // Unreadable arguments and interfaces without a bond role pass unanswered.
    if (!ReadTarget(pid, arg, &ifr, sizeof ifr))
        return HwVerdict::Pass;
    const LinkInfo *link = LinkOf(hw, ifr);
    if (!link || link->bond.empty())
        return HwVerdict::Pass;
    quor::UniqueFd sock(TargetFd(pid, fd));
    // The real flags are read on a duplicate of the target's socket. A failure of that read is
    // answered with its errno, or with EBADF when the descriptor could not be duplicated.
    if (sock.get() < 0 || ioctl(sock.get(), SIOCGIFFLAGS, &ifr) != 0) {
        *err = sock.get() < 0 ? EBADF : errno;
        return HwVerdict::Answered;
    }
    // Any bond value other than "master" marks the interface a slave.
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | (link->bond == "master" ? IFF_MASTER : IFF_SLAVE));
    *detail += std::string(" flags ") + ifr.ifr_name + " " + link->bond;
    if (!WriteTarget(pid, arg, &ifr, sizeof ifr))
        *err = EFAULT;
    return HwVerdict::Answered;
}

HwVerdict AnswerLinkSettings(const HwConfig &hw, pid_t pid, uint64_t arg, int *err, std::string *detail)
{
    ifreq ifr{};
    if (!ReadTarget(pid, arg, &ifr, sizeof ifr))
        return HwVerdict::Pass;
    const LinkInfo *link = LinkOf(hw, ifr);
    // ifr_data is an address in the target's memory, so the ethtool command is read from there
    // rather than dereferenced.
    uint64_t data = reinterpret_cast<uintptr_t>(ifr.ifr_data);
    ethtool_cmd cmd{};
    // Only ETHTOOL_GSET on a link with a positive configured speed is answered; every other
    // ethtool command passes.
    if (!link || link->speed <= 0 || !ReadTarget(pid, data, &cmd, sizeof cmd) || cmd.cmd != ETHTOOL_GSET)
        return HwVerdict::Pass;
    ethtool_cmd_speed_set(&cmd, static_cast<uint32_t>(link->speed));
    cmd.duplex = link->fullDuplex ? DUPLEX_FULL : DUPLEX_HALF;
    // Port and autonegotiation are fixed; only speed and duplex come from the settings.
    cmd.port = PORT_TP;
    cmd.autoneg = AUTONEG_ENABLE;
    *detail += std::string(" link ") + ifr.ifr_name + " " + std::to_string(link->speed);
    if (!WriteTarget(pid, data, &cmd, sizeof cmd))
        *err = EFAULT;
    return HwVerdict::Answered;
}

} // namespace

std::vector<uint32_t> HwTrappedRequests()
{
    return {static_cast<uint32_t>(GET_ARRAY_INFO),
            static_cast<uint32_t>(BLKGETSIZE64),
            kMdRebuildStatus,
            SIOCGIFFLAGS,
            SIOCETHTOOL,
            SIOCSIFMTU};
}

// Rebuilds the request list on each call and scans it in order.
bool HwIsTrapped(uint32_t request)
{
    for (uint32_t r : HwTrappedRequests())
        if (r == request)
            return true;
    return false;
}

HwVerdict HwAnswerIoctl(const HwConfig &hw, pid_t pid, int fd, uint32_t request, uint64_t arg, int *err,
                        std::string *detail)
{
    *err = 0;
    if (request == SIOCGIFFLAGS)
        return AnswerFlags(hw, pid, fd, arg, err, detail);
    if (request == SIOCETHTOOL)
        return AnswerLinkSettings(hw, pid, arg, err, detail);
    if (request == SIOCSIFMTU) {
        ifreq ifr{};
        if (!ReadTarget(pid, arg, &ifr, sizeof ifr))
            return HwVerdict::Pass;
        *detail += std::string(" mtu ") + std::string(ifr.ifr_name, strnlen(ifr.ifr_name, IFNAMSIZ)) + " " +
                   std::to_string(ifr.ifr_mtu);
        return HwVerdict::Watched;
    }
    // md requests on a descriptor that is no configured array node pass.
    if (request == static_cast<uint32_t>(GET_ARRAY_INFO) || request == static_cast<uint32_t>(BLKGETSIZE64) ||
        request == kMdRebuildStatus) {
        if (const MdArray *a = ArrayOf(hw, pid, fd))
            return AnswerMd(*a, pid, request, arg, err, detail);
    }
    return HwVerdict::Pass;
}

} // namespace quor::sim
