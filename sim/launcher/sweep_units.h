// What the sweeps share: a fresh unit with the package and the update program in place, one
// update run on it, and cases run side by side by worker processes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/run.h"
#include "launcher/state.h"

namespace quor::sim {

extern const char kSweepPackageDir[]; // "/volume1/upd@te"

// A temporary directory "quor-TAG-XXXXXX" under TMPDIR, removed with all it holds when the
// holder goes; Path() is "" when none could be made.
class SweepTempDir {
public:
    explicit SweepTempDir(const std::string &tag);
    ~SweepTempDir();
    SweepTempDir(const SweepTempDir &) = delete;
    SweepTempDir &operator=(const SweepTempDir &) = delete;
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

struct SweepUnit {
    std::string profile, package, updater;
    // The package's version description names the unit's own model ("unique"), as the package
    // of its model would: an older unit of another model is updated with the same images.
    bool matchModel = false;
};

// A fresh unit of the profile in state, with the package unpacked and the program beside it.
bool PrepareSweepUnit(const Tools &tools, const SweepUnit &u, const std::string &state, std::string *error);

// One run of the update program on the unit; its exit status as RunUnit gives it.
int RunSweepUpdate(const Tools &tools, const std::vector<std::string> &args, const std::string &state,
                   const std::vector<std::string> &flashFaults, const SettingsTrap &trap, RunReport *report);

// Runs cases 0..count-1 in jobs worker processes (worker w takes every jobs-th case from w,
// in state directory top/wN); each case's one-line result goes back to collect(index, line).
// A case's line must not hold a newline.
void RunCasesSideBySide(int jobs, size_t count, const std::string &top,
                        const std::function<std::string(size_t, const std::string &state)> &runCase,
                        const std::function<void(size_t, const std::string &)> &collect);

} // namespace quor::sim
