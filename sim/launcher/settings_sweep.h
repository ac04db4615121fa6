// Settings sweep (--settings): one clean update of an older unit with every settings operation
// of it numbered (launcher/settings_trap.h: create, write, truncate, rename, unlink, mkdir, rmdir,
// chmod, chown, symlink and link under "/etc", "/etc.defaults", "/usr/quor/etc", "/writeable"
// and the network backup targets), then, for each operation taken, one run with it failed
// (ENOSPC where it takes room, EIO otherwise) and one run killed there followed by the same
// update again. Each run is judged on the flash and on those trees:
//   old  the run failed, the flash is the old one and the settings are byte for byte (contents,
//        kind, mode, owner, link target) those of the unit before the update;
//   new  the run succeeded, the flash is the new one and the settings are those of the clean run;
//   mixed anything else.
// A killed run is judged by the update that follows it. Files whose contents differ between two
// clean runs (a time stamp) are compared by kind, mode and owner only; the update log, progress
// and message files lie outside the trees.
#pragma once

#include <string>
#include <vector>

#include "launcher/state.h"

namespace quor::sim {

struct SettingsSweepOptions {
    std::string profile = "old-450";
    std::string package = "normal-update";
    std::string updater;
    std::vector<std::string> args;
    int jobs = 2;
    int stride = 0;  // take every stride-th operation; 0: chosen so that at most maxOps are taken
    int maxOps = 24; // operations taken when the stride is chosen
    int limit = 0;   // run only the first N cases (0: all)
    bool verbose = false;
};

struct SettingsCase {
    long nth = 0;
    std::string op, path; // as the clean run made it
    bool kill = false;
};

struct SettingsOutcome {
    SettingsCase c;
    std::string verdict = "mixed"; // old, new or mixed
    int exitStatus = -1;           // of the judged run
    bool consistent = false;       // the last progress record agrees with the exit status
    std::string why;               // what did not agree, or a note
};

struct SettingsSweepResult {
    long cleanOps = 0;
    int stride = 1;
    std::vector<std::string> volatileFiles;
    std::string note; // a difference between the two clean runs' operations
    std::vector<SettingsOutcome> outcomes;
    int Count(const std::string &verdict) const;
    int Inconsistent() const;
};

bool RunSettingsSweep(const Tools &tools, const SettingsSweepOptions &options, SettingsSweepResult *result,
                      std::string *error);

// The table by operation and fault, every mixed run, and a last line
// "sweep runs=N old=N new=N mixed=N inconsistent=N".
std::string FormatSettingsSweep(const SettingsSweepOptions &options, const SettingsSweepResult &result);

} // namespace quor::sim
