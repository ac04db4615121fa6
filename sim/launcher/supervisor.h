// The kernel-call supervisor: the unit's programs run under a seccomp filter that hands the
// appliance's own calls to the launcher (user notification), which answers them as the
// profile says: the flash driver buffer and flash layout probe system calls, the three MSys
// driver ioctls on the flash devices (forwarded to the flash driver's control socket) and the
// hardware calls of hw/. Their numbers are the project's own (quor/kernel.h, mtd/mtd.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hw/hw.h"
#include "launcher/settings_trap.h"

namespace quor::sim {

// Installs the filter on the calling thread (inherited by every child and kept across exec);
// returns the listener descriptor, or -1 with errno. With trapSettings the calls that may
// change a file are handed over too (launcher/settings_trap.h).
int InstallKernelCallFilter(bool trapSettings = false);

struct KernelAnswers {
    int flashBufferErrno = 0;     // 405: 0 answers success
    int layoutProbeErrno = 0;     // 401: 0 answers with the layout words
    uint32_t layoutWords[6] = {}; // 401: the 24 bytes written into the caller's buffer
    std::string flashControl;     // the flash driver's control socket ("" when none)
    dev_t mtd0Dev = 0;            // identity of the unit's /dev/mtd0 (st_dev, st_ino)
    ino_t mtd0Ino = 0;
    std::vector<std::pair<dev_t, ino_t>> flashDevices; // every flash device of the unit
    HwConfig hw;                                       // md arrays, link speeds and bonding roles of the profile
    SettingsTrap settings;                             // numbering and faults of the settings operations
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

    // One trapped call on its way to its answer (handlers in supervisor.cpp).
    struct Call {
        const uint64_t *args = nullptr;
        KernelCallRecord rec;
        int err = 0;        // errno answered
        bool pass = false;  // the host kernel answers instead
        bool record = true; // an appliance call, for the report
    };

private:
    int fd_;
    KernelAnswers answers_;
    std::vector<KernelCallRecord> calls_;
    SettingsTrapper settings_;
};

} // namespace quor::sim
