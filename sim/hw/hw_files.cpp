/*
 * Builds the files a unit sees for its simulated storage and bonds by mounting over parts of its
 * root. HwMountSystemFiles replaces the unit's /sys/block with a tmpfs holding one entry per md
 * array. It also layers a bonding directory onto each bond's network device directory.
 * HwMountProcNet does the same for the process's /proc net bonding files. Layer keeps the real
 * entries reachable through symlinks into bind mounts under /dev/.quor-hw, and each replaced or
 * layered directory ends read-only. Any failure stops at once with a message in *error, and mounts
 * made before it stay in place.
 */
#include "hw/hw.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include "internal/owned.h"

namespace quor::sim {

namespace {

// Where the real directories hidden by a layer stay reachable, inside the unit's /dev.
constexpr char kAside[] = "/dev/.quor-hw";

// Always returns false so callers can return it directly; it appends the text for the current
// errno when errno is non-zero.
bool Fail(std::string *error, const std::string &what)
{
    *error = what + (errno ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
}

// An existing directory counts as success, so several layers can share the aside parent directory.
bool MakeDir(const std::string &path, std::string *error)
{
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return Fail(error, "mkdir " + path);
    return true;
}

bool Write(const std::string &path, const std::string &text, std::string *error)
{
    if (!WriteFile(path, text, 0644))
        return Fail(error, "write " + path);
    return true;
}

// The size limit and the nosuid, nodev and noexec flags bound what the overlay can hold and do.
bool Tmpfs(const std::string &target, std::string *error)
{
    if (mount("tmpfs", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=755,size=256k") != 0)
        return Fail(error, "mount tmpfs on " + target);
    return true;
}

// A bind remount changes only this mount's flags, so target must be a mount point, as the tmpfs
// laid on it is.
bool ReadOnly(const std::string &target, std::string *error)
{
    if (mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
              nullptr) != 0)
        return Fail(error, "read-only " + target);
    return true;
}

// Lays a fresh tmpfs over dir (a path below root) that keeps every entry of the real dir as a
// link into an aside mount named `aside`, so files can be added beside the real ones.
bool Layer(const std::string &root, const std::string &dir, const std::string &aside, std::string *error)
{
    std::string unitAside = std::string(kAside) + "/" + aside;
    std::string hostAside = root + unitAside;
    if (!MakeDir(root + kAside, error) || !MakeDir(hostAside, error))
        return false;
    // The bind must come before the tmpfs: once the tmpfs covers dir, its real entries can no
    // longer be reached by that path.
    if (mount(dir.c_str(), hostAside.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return Fail(error, "bind " + dir);
    if (!Tmpfs(dir, error))
        return false;
    quor::Owned<DIR, closedir> d(opendir(hostAside.c_str()));
    quor::UniqueFd dirFd(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!d || !dirFd)
        return Fail(error, (d ? "open " + dir : "list " + hostAside));
    bool ok = true;
    while (dirent *e = readdir(d.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // The link text is the aside path as seen from inside the unit's root, so it resolves
        // there rather than on the host.
        if (symlinkat((unitAside + "/" + e->d_name).c_str(), dirFd.get(), e->d_name) != 0) {
            ok = Fail(error, std::string("link ") + e->d_name);
            break;
        }
    }
    return ok;
}

// The /dev node is an ordinary empty file, not a device. The ioctl side finds the array by that
// file's device and inode, so identity is all it needs. Without O_TRUNC an existing file is kept
// as it is.
bool ArrayFiles(const MdArray &a, const std::string &root, std::string *error)
{
    std::string node = root + "/dev/md" + std::to_string(a.number);
    int fd = open(node.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0)
        return Fail(error, "create " + node);
    close(fd);
    std::string dir = root + "/sys/block/md" + std::to_string(a.number);
    if (!MakeDir(dir, error) || !MakeDir(dir + "/md", error))
        return false;
    // Each member becomes md/dev-NAME holding state and slot files, each value followed by a
    // newline.
    for (const MdMember &m : a.members) {
        std::string member = dir + "/md/dev-" + m.name;
        if (!MakeDir(member, error) || !Write(member + "/state", m.state + "\n", error) ||
            !Write(member + "/slot", m.slot + "\n", error))
            return false;
    }
    return true;
}

} // namespace

bool HwMountSystemFiles(const HwConfig &hw, const std::string &root, std::string *error)
{
    if (!hw.arrays.empty()) {
        // The unit's block devices are its md arrays alone.
        std::string block = root + "/sys/block";
        if (!Tmpfs(block, error))
            return false;
        for (const MdArray &a : hw.arrays)
            if (!ArrayFiles(a, root, error))
                return false;
        if (!ReadOnly(block, error))
            return false;
    }
    for (const BondFiles &b : hw.bonds) {
        char real[PATH_MAX];
        std::string link = root + "/sys/class/net/" + b.name;
        // realpath follows the class entry to the device directory, so the layer lands on the
        // directory the entry points to.
        if (!realpath(link.c_str(), real))
            return Fail(error, "bond interface " + b.name);
        std::string dir = real;
        // The aside name carries the bond name so that bonds do not share one aside directory. An
        // empty slave list yields an empty file rather than a lone newline.
        if (!Layer(root, dir, "sys-" + b.name, error) || !MakeDir(dir + "/bonding", error) ||
            !Write(dir + "/bonding/mode", b.mode + "\n", error) ||
            !Write(dir + "/bonding/slaves", b.slaves.empty() ? std::string() : b.slaves + "\n", error) ||
            !ReadOnly(dir, error))
            return false;
    }
    return true;
}

bool HwMountProcNet(const HwConfig &hw, const std::string &root, std::string *error)
{
    if (hw.bonds.empty())
        return true;
    // The path uses this process's own pid under root, so the net directory layered is that of the
    // process doing the mounting.
    std::string dir = root + "/proc/" + std::to_string(getpid()) + "/net";
    if (!Layer(root, dir, "proc-net", error) || !MakeDir(dir + "/bonding", error))
        return false;
    for (const BondFiles &b : hw.bonds) {
        // Without a partner the file holds only the driver header line; with one, only the partner
        // line.
        std::string text =
            b.partner.empty() ? "Ethernet Channel Bonding Driver\n" : "\tPartner Mac Address: " + b.partner + "\n";
        if (!Write(dir + "/bonding/" + b.name, text, error))
            return false;
    }
    return ReadOnly(dir, error);
}

} // namespace quor::sim
