// The kernel-call supervisor: the unit's programs run under a seccomp filter that hands the
// appliance's own calls to the launcher (user notification), which answers them as the
// profile says: system call 405 (flash driver buffer), 401 (flash layout probe), and the three
// MSys driver ioctls on the flash devices, forwarded to the flash driver's control socket.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw/hw.h"

namespace quor::sim {

// MSys driver requests, low 32 bits of the ioctl request as the unit's program passes them.
constexpr uint32_t kMSysTable = 0x40044D1A;
constexpr uint32_t kMSysFormat = 0x80044D18;
constexpr uint32_t kMSysPartition = 0x80044D19;
// The same requests in the host's own encoding, as a program built for the host issues them
// (the same numbers on a 32-bit PowerPC host).
constexpr uint32_t kMSysTableHost = _IOR('M', 0x1A, uint32_t);
constexpr uint32_t kMSysFormatHost = _IOW('M', 0x18, uint32_t);
constexpr uint32_t kMSysPartitionHost = _IOW('M', 0x19, uint32_t);

// Installs the filter on the calling thread (inherited by every child and kept across exec);
// returns the listener descriptor, or -1 with errno.
int InstallKernelCallFilter();

struct KernelAnswers {
    int flashBufferErrno = 0;     // 405: 0 answers success
    int layoutProbeErrno = 0;     // 401: 0 answers with the layout words
    uint32_t layoutWords[6] = {}; // 401: the 24 bytes written into the caller's buffer
    std::string flashControl;     // the flash driver's control socket ("" when none)
    dev_t mtd0Dev = 0;            // identity of the unit's /dev/mtd0 (st_dev, st_ino)
    ino_t mtd0Ino = 0;
    std::vector<std::pair<dev_t, ino_t>> flashDevices; // every flash device of the unit
    HwConfig hw;                  // md arrays, link speeds and bonding roles of the profile
};

// One answered call, for the report: call name, arguments, result.
struct KernelCallRecord {
    long long ms = 0;
    pid_t pid = 0;
    std::string call;   // "405", "401", "ioctl"
    std::string detail; // arguments
    int error = 0;      // errno answered, 0 for success
};

class Supervisor {
public:
    Supervisor(int listener, KernelAnswers answers);
    ~Supervisor();
    int Fd() const { return fd_; }
    // Receives and answers one notification; false when the listener is gone.
    bool HandleOne(long long ms);
    const std::vector<KernelCallRecord> &Calls() const { return calls_; }

private:
    int fd_;
    KernelAnswers answers_;
    std::vector<KernelCallRecord> calls_;
};

} // namespace quor::sim
