/*
 * Reads and writes another process's memory with process_vm_readv and process_vm_writev, where a
 * partial transfer counts as failure. It also copies one of that process's descriptors through a
 * temporary pidfd, which is closed before returning.
 */
#include "common/target.h"

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quor::sim {

bool ReadTarget(pid_t pid, uint64_t addr, void *buf, size_t len)
{
    iovec local{buf, len};
    iovec remote{reinterpret_cast<void *>(addr), len};
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(len);
}

bool WriteTarget(pid_t pid, uint64_t addr, const void *buf, size_t len)
{
    iovec local{const_cast<void *>(buf), len};
    iovec remote{reinterpret_cast<void *>(addr), len};
    return process_vm_writev(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(len);
}

int TargetFd(pid_t pid, int fd)
{
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return -1;
    // The result is the new descriptor, or -1 when pidfd_getfd fails.
    int dup = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, fd, 0));
    close(pidfd);
    return dup;
}

} // namespace quor::sim
