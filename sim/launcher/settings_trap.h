// The settings trap: every system call of the unit's programs that may change a file under the
// settings trees (create, write, truncate, rename, unlink, mkdir, rmdir, chmod, chown, symlink,
// link) is handed to the supervisor, which numbers those that do, writes each to a journal, and
// fails or kills at the Nth. It reaches the unmodified update program and every program it runs
// ("/bin/cp", "/bin/mv", the shell), which is what the settings sweep needs; the cost is a round
// trip to the launcher per trapped call, so units run without it unless asked.
#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quor::sim {

struct SettingsTrap {
    bool on = false;
    // Unit paths whose files are settings; a call on anything else passes untouched.
    std::vector<std::string> trees = DefaultTrees();
    long failAt = 0;     // fail the Nth settings operation (1-based; 0: none)
    int failErrno = 0;   // its error; 0: ENOSPC for a call that takes room, EIO for the others
    long killAt = 0;     // kill the program and its callers at the Nth (0: none)
    std::string journal; // host file, one line per operation: "N op path pid comm [verdict]"

    static std::vector<std::string> DefaultTrees();
};

// Appends to a seccomp program, right after the system call number has been loaded, the checks
// that hand the file calls to the supervisor; execution falls through to the instruction after
// them for every other call, with the number loaded again.
void AppendSettingsFilter(std::vector<sock_filter> *code, uint32_t notifyAction, uint32_t allowAction,
                          uint32_t nrOffset);

// True for the system calls AppendSettingsFilter hands over.
bool IsSettingsCall(int nr);

struct SettingsAnswer {
    bool pass = true; // the kernel carries the call out
    int err = 0;      // otherwise this error is answered
};

// Numbers the settings operations of one run and answers them.
class SettingsTrapper {
public:
    explicit SettingsTrapper(SettingsTrap trap) : trap_(std::move(trap)) {}
    SettingsAnswer Handle(pid_t pid, int nr, const uint64_t *args);
    long Count() const { return n_; }

private:
    bool Watched(const std::string &unitPath) const;
    void Journal(const std::string &line) const;

    SettingsTrap trap_;
    long n_ = 0;
};

} // namespace quor::sim
