// One run of a unit: start it from its state directory, supervise it, collect the report.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "launcher/report.h"
#include "launcher/settings_trap.h"
#include "launcher/state.h"

namespace quor::sim {

struct RunOptions {
    std::string state;             // a prepared state directory
    std::vector<std::string> argv; // the program, as the unit sees it
    std::vector<std::string> env;  // KEY=VALUE added to the unit's environment
    std::string cwd = "/";
    std::vector<std::pair<std::string, std::string>> binds; // host path, unit path; read-only
    int timeoutMs = 0;                                      // 0: none
    bool capture = false; // program output into out/stdout and out/stderr, and the report
    int progressFd = -1;  // draw a progress bar there (a terminal), -1 for none
    // Control lines for the flash driver, applied before the unit's program starts:
    // "fault fail erase mtd3 1 EIO", "fault delay erase * 30000" (sim/flash/README.md).
    std::vector<std::string> flashFaults;
    // The file calls of the unit's programs on its settings trees, numbered in out/settings-ops
    // and failed or killed at the Nth (launcher/settings_trap.h).
    SettingsTrap settingsTrap;
};

// Runs the unit to its end. Returns the exit status quor-sim reports: the program's exit
// status, 128 + signal when it was killed, 124 on timeout, 125 when the unit could not be
// built (report->setupError says why). The report is also written to out/report.json.
int RunUnit(const Tools &tools, const RunOptions &options, RunReport *report);

// Why units cannot run here ("" when they can): root, namespaces, seccomp notification.
std::string UnitsUnavailable();

} // namespace quor::sim
