// Which build issues the appliance's system calls:
//
//  - the build for the unit (QUOR_TARGET_UNIT, set by cmake/powerpc-linux-gnu.cmake) issues
//    them: the unit's kernel implements 401 and 405;
//  - the host build for the simulated unit (QUOR_SIM_KERNEL_CALLS) issues them only on
//    x86_64 and aarch64, where 401 and 405 are unassigned: inside the simulated unit the
//    seccomp supervisor answers them, outside it the kernel fails them with ENOSYS;
//  - every other build (a 32-bit host, where 405 is clock_adjtime64) never issues them and
//    fails with ENOSYS, the "call does not exist" failure the callers tolerate.
#include "kernel/kernel_call.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(QUOR_TARGET_UNIT)
#define QUOR_ISSUE_KERNEL_CALLS 1
#elif defined(QUOR_SIM_KERNEL_CALLS) && (defined(__x86_64__) || defined(__aarch64__))
#define QUOR_ISSUE_KERNEL_CALLS 1
#else
#define QUOR_ISSUE_KERNEL_CALLS 0
#endif

namespace quor::kernel {

long call(long nr, long arg)
{
#if QUOR_ISSUE_KERNEL_CALLS
    return syscall(nr, arg);
#else
    (void)nr;
    (void)arg;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace quor::kernel
