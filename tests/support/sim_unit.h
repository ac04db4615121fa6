// A simulated unit for tests: a state directory made from a profile, in which command lines
// run as root, each run a fresh boot of the same unit (same files, same flash image).
//
//   quor::test::SimUnit unit("normal");
//   if (!unit.Unavailable().empty()) GTEST_SKIP() << unit.Unavailable();
//   ASSERT_TRUE(unit.PutPackage("normal-update")) << unit.Error();
//   auto run = unit.Run({"/volume1/upd@te/updater"});
//   EXPECT_EQ(run.exitStatus, 0);
//   EXPECT_EQ(unit.ReadFile("/tmp/update.progress").substr(0, 4), "R:0:");
//
// The build tree is seen in the unit at its own path (read-only), so a test program runs by its
// build path. Nothing of a unit outlives its run: no mount, process or network link, also when
// the test is killed. QUOR_SIM_KEEP=1 keeps the state directories for a look afterwards.
#pragma once

#include <string>
#include <vector>

namespace quor::test {

struct SimRun {
    int exitStatus = -1; // the program's exit status; -1 when it was killed or never ran
    int signal = 0;      // the signal that killed it
    bool timedOut = false;
    std::string setupError;                     // the unit could not be built
    int launcherStatus = -1;                    // quor-sim's own exit status
    std::string out, err;                       // the program's standard output and error
    std::vector<std::pair<char, int>> progress; // progress records seen, in order
};

struct SimSyslog {
    long long ms = 0;
    int priority = -1; // severity 0..7 (LOG_ERR is 3)
    std::string tag;
    std::string text;
};

class SimUnit {
public:
    // Why units cannot run here ("" when they can): root, namespaces, FUSE.
    static std::string Unavailable();
    // Why units have no flash devices here ("" when they have).
    static std::string FlashUnavailable();

    // settings: "key=value" over the profile's (uptime=301, buildnumber=300, ...).
    explicit SimUnit(const std::string &profile, const std::vector<std::string> &settings = {});
    ~SimUnit();
    SimUnit(const SimUnit &) = delete;
    SimUnit &operator=(const SimUnit &) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string &Error() const { return error_; }
    const std::string &StateDir() const { return dir_; }

    // Changes one setting for the following runs.
    bool Set(const std::string &key, const std::string &value);
    // A built package (sim/packages/<name>) or a directory, copied into unitDir.
    bool PutPackage(const std::string &package, const std::string &unitDir = "/volume1/upd@te");
    bool CopyIn(const std::string &hostPath, const std::string &unitPath);
    // This build's updater into the unit, as the administration pages place it: into the
    // package directory, from which it runs. False when it is not built.
    bool PutUpdater(const std::string &unitPath = "/volume1/upd@te/updater");
    bool WriteFile(const std::string &unitPath, const std::string &content, int mode = 0644);

    // Control lines for the flash driver before each following run's program starts, for fault
    // tests: "fault fail erase mtd3 1 EIO", "fault flip mtd1 1 17 3" (sim/flash/README.md).
    void SetFlashFaults(const std::vector<std::string> &lines) { flashFaults_ = lines; }

    // Runs argv as root in the unit and waits for it (at most timeoutSec).
    SimRun Run(const std::vector<std::string> &argv, int timeoutSec = 120, const std::vector<std::string> &env = {});

    // Files of the unit, also after the run.
    std::string HostPath(const std::string &unitPath) const;
    std::string ReadFile(const std::string &unitPath) const;
    bool Exists(const std::string &unitPath) const;
    std::string FlashImage() const;  // the whole flash image
    std::string FlashLayout() const; // the flash driver's partition table now
    // Records of the last run.
    std::vector<SimSyslog> Syslog() const;
    bool SyslogHas(const std::string &text) const;             // some message contains text
    std::vector<std::vector<std::string>> Journal() const;     // stand-ins: program, then argv
    std::vector<std::vector<std::string>> KernelCalls() const; // ms, pid, call, detail, errno
    std::string ReportJson() const;
    // Namespace ids ("net:[4026532...]") of the last run's unit, for leftover checks.
    std::vector<std::string> Namespaces() const;

private:
    static std::string Check(const std::vector<std::string> &args);
    std::string dir_;
    std::string error_;
    std::vector<std::string> flashFaults_;
    bool prepared_ = false;
};

// The quor-sim program of this build.
std::string SimProgram();

// Host processes ("<pid> in <namespace id>") that are in any of these namespaces (ids as
// SimUnit::Namespaces gives them), found through the /proc/<pid>/ns links of the given kinds.
std::vector<std::string> ProcessesIn(const std::vector<std::string> &namespaces,
                                     const std::vector<std::string> &kinds = {"pid", "mnt", "net"});

} // namespace quor::test
