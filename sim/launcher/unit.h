// The unit itself: the first process of its PID namespace builds the unit's root and devices,
// starts the flash driver, brings the network up and runs the program under the kernel-call
// filter; it ends when the program ends, taking every other process of the unit with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "launcher/state.h"
#include "launcher/unit_config.h"

namespace quor::sim {

struct UnitLaunch {
    StatePaths state;
    UnitConfig config;
    Tools tools;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string cwd = "/";
    std::vector<std::pair<std::string, std::string>> binds; // host path, unit path (read-only)
    int stdinFd = -1, stdoutFd = -1, stderrFd = -1;         // -1: the launcher's own
    int controlFd = -1;                                     // the unit's end of the control socket
    bool trapSettings = false;                              // hand the file calls to the supervisor too
};

// Messages on the control socket (one datagram each, text):
//   unit -> launcher: "ready", "listener" (with the filter's descriptor), "error TEXT",
//                     "exit STATUS" (the program's wait status), "done"
// Runs as the unit's first process; never returns.
[[noreturn]] void UnitInit(const UnitLaunch &launch);

} // namespace quor::sim
