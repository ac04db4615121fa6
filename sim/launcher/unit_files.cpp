#include "launcher/unit_files.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quor::sim {

UnitFiles::UnitFiles(const std::string &hostRoot) : root_(open(hostRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

int UnitFiles::Resolve(const std::string &path, int flags) const
{
    if (root_.get() < 0)
        return -1;
    // Absolute links and ".." stay inside the root, as they do for the unit's programs.
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    std::string relative = path.empty() || path[0] != '/' ? path : path.substr(1);
    long fd;
    do
        fd = syscall(SYS_openat2, root_.get(), relative.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

int UnitFiles::Open(const std::string &path) const
{
    // Looked at first without opening it: opening a device or a FIFO may act or block.
    quor::UniqueFd handle(Resolve(path, O_PATH));
    struct stat sb;
    if (handle.get() < 0 || fstat(handle.get(), &sb) != 0 || !S_ISREG(sb.st_mode))
        return -1;
    // Reopened through the handle: the very file looked at, whatever the unit renames meanwhile.
    std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    return open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

std::string UnitFiles::Read(const std::string &path, bool *found) const
{
    quor::UniqueFd fd(Open(path));
    if (found)
        *found = fd.get() >= 0;
    std::string text;
    char buf[65536];
    for (ssize_t n; fd.get() >= 0 && ((n = read(fd.get(), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR));)
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    return text;
}

long long UnitFiles::Size(const std::string &path) const
{
    quor::UniqueFd fd(Open(path));
    struct stat sb;
    return fd.get() >= 0 && fstat(fd.get(), &sb) == 0 ? static_cast<long long>(sb.st_size) : 0;
}

std::string UnitFiles::DirectoryHandle(const std::string &path, quor::UniqueFd *holder) const
{
    holder->reset(Resolve(path, O_PATH | O_DIRECTORY));
    return holder->get() < 0 ? "" : "/proc/self/fd/" + std::to_string(holder->get());
}

} // namespace quor::sim
