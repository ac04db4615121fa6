// Whole update runs of the real program on the simulated unit: what the administration pages,
// the update log, the system log and the unit's files show afterwards.
#include "support/sim_unit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using quor::test::SimRun;
using quor::test::SimUnit;

namespace {

// ---- Fault wrapper -------------------------------------------------------------------------
// Started in the unit with QUOR_E2E_FAULT set, this test program makes one system call fail
// for the program named by its arguments and then becomes that program: "fchdir" fails every
// fchdir, "open-dot" fails the run's opening of its start directory (the only open with
// exactly O_RDONLY | O_DIRECTORY | O_CLOEXEC).

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#else
constexpr unsigned kArch = 0; // fault runs are skipped elsewhere
#endif

bool FailSyscall(int nr, bool matchOpenFlags)
{
    constexpr unsigned kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    constexpr unsigned kArg2 = offsetof(seccomp_data, args) + 2 * sizeof(__u64); // low half
    std::vector<sock_filter> f = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 0),
    };
    if (matchOpenFlags) {
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArg2));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFlags, 0, 0));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    // Every comparison that fails jumps to the final ALLOW.
    for (size_t i = 0; i < f.size(); ++i)
        if (BPF_CLASS(f[i].code) == BPF_JMP)
            f[i].jf = static_cast<__u8>(f.size() - 1 - i - 1);
    sock_fprog prog = {static_cast<unsigned short>(f.size()), f.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

[[noreturn]] void ExecWithFault(const std::string &fault)
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string a; std::getline(in, a, '\0');)
        args.push_back(a);
    std::vector<char *> argv;
    for (size_t i = 1; i < args.size(); ++i)
        argv.push_back(args[i].data());
    argv.push_back(nullptr);
    unsetenv("QUOR_E2E_FAULT");
    bool ok = fault == "fchdir" ? FailSyscall(SYS_fchdir, false) : FailSyscall(SYS_openat, true);
    if (ok && argv[0])
        execv(argv[0], argv.data());
    _exit(126);
}

[[maybe_unused]] const bool kIsFaultWrapper = [] {
    if (const char *fault = getenv("QUOR_E2E_FAULT"))
        ExecWithFault(fault);
    return false;
}();

// ---- Units ---------------------------------------------------------------------------------

const std::string kUpdater = std::string(QUOR_BUILD_DIR) + "/updater/updater";
const std::string kSelf = std::string(QUOR_BUILD_DIR) + "/tests/e2e_run";
const std::string kStandin = std::string(QUOR_BUILD_DIR) + "/sim/quor-standin";
const std::string kPackageDir = "/volume1/upd@te";

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The texts of the update log without their time stamps; every line must carry one.
std::vector<std::string> LogTexts(const std::string &log)
{
    std::vector<std::string> texts;
    for (const std::string &line : Lines(log)) {
        size_t tab = line.find('\t');
        EXPECT_EQ(tab, 19u) << line; // "%Y/%m/%d %H:%M:%S"
        EXPECT_EQ(line.substr(4, 1) + line.substr(7, 1) + line.substr(13, 1), "//:") << line;
        texts.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    }
    return texts;
}

// A unit with the package unpacked in its update directory and this build's program beside it.
std::unique_ptr<SimUnit> MakeUnit(const std::string &profile, const std::vector<std::string> &settings = {},
                                  const std::string &package = "normal-update", const std::string &dir = kPackageDir)
{
    auto unit = std::make_unique<SimUnit>(profile, settings);
    EXPECT_TRUE(unit->Ok()) << unit->Error();
    EXPECT_TRUE(unit->PutPackage(package, dir)) << unit->Error();
    EXPECT_TRUE(unit->CopyIn(kUpdater, dir + "/updater")) << unit->Error();
    return unit;
}

// The reader samples the file, so it sees some of the records: their stages come in order, each
// stage's numbers are percentages, and the last record is the stage letter with the negated run
// error number.
void ExpectProgress(const SimRun &run, char stage, int error)
{
    ASSERT_FALSE(run.progress.empty());
    const std::string order = "APCR";
    for (size_t i = 0; i + 1 < run.progress.size(); ++i) {
        auto [s, v] = run.progress[i];
        EXPECT_NE(order.find(s), std::string::npos) << s;
        EXPECT_TRUE(v >= 0 && v <= 100) << s << ":" << v;
        if (i > 0) {
            EXPECT_GE(order.find(s), order.find(run.progress[i - 1].first)) << s << ":" << v;
        }
    }
    EXPECT_EQ(run.progress.back(), std::make_pair(stage, -error));
}

#define SKIP_WITHOUT_UNITS()                                                                                           \
    do {                                                                                                               \
        if (!SimUnit::Unavailable().empty()) {                                                                         \
            GTEST_SKIP() << SimUnit::Unavailable();                                                                    \
        }                                                                                                              \
    } while (0)

#define SKIP_WITHOUT_FLASH()                                                                                           \
    do {                                                                                                               \
        SKIP_WITHOUT_UNITS();                                                                                          \
        if (!SimUnit::FlashUnavailable().empty()) {                                                                    \
            GTEST_SKIP() << SimUnit::FlashUnavailable();                                                               \
        }                                                                                                              \
    } while (0)

} // namespace

// ---- Complete runs -------------------------------------------------------------------------

struct CompleteCase {
    const char *name;
    const char *profile;
    const char *package;
    std::vector<std::string> settings;
    std::vector<std::string> options;
    const char *classLine;
    const char *mounted; // the system partition the RAM-disk unit mounts, or nullptr
    const char *marker;  // where the normal shutdown is marked
};

void PrintTo(const CompleteCase &c, std::ostream *os)
{
    *os << c.name;
}

class CompleteRun : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteRun, EndsWithTheArchiveStagedAndShutdownMarked)
{
    SKIP_WITHOUT_FLASH();
    const CompleteCase &c = GetParam();
    auto unit = MakeUnit(c.profile, c.settings, c.package);
    std::string archive = unit->ReadFile(kPackageDir + "/hda1.tgz");
    ASSERT_FALSE(archive.empty());

    std::vector<std::string> env;
    if (c.mounted) {
        // The RAM-disk unit's mount point, and a stand-in found first that records the mount.
        ASSERT_TRUE(unit->CopyIn(kStandin, "/root/sbin/mount"));
        ASSERT_EQ(mkdir(unit->HostPath("/tmpRoot").c_str(), 0755), 0);
        env.push_back("PATH=/root/sbin:/usr/sbin:/usr/bin:/sbin:/bin");
    }

    std::vector<std::string> argv = {kPackageDir + "/updater"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    SimRun run = unit->Run(argv, 120, env);
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, 0) << unit->ReportJson();
    ExpectProgress(run, 'R', 0);
    if (c.mounted) {
        std::vector<std::string> mount = {"/root/sbin/mount", "mount", c.mounted, "/tmpRoot"};
        auto journal = unit->Journal();
        std::string seen;
        for (const auto &record : journal)
            for (const auto &field : record)
                seen += "[" + field + "]" + (&field == &record.back() ? "\n" : "");
        EXPECT_NE(std::find(journal.begin(), journal.end(), mount), journal.end()) << seen;
    }
    // The final record is shorter than the longest earlier one: its tail is only spaces.
    EXPECT_EQ(unit->ReadFile("/tmp/update.progress"), "R:0:        ");

    auto log = LogTexts(unit->ReadFile("/var/log/quorupdate.log"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Start of the update...");
    EXPECT_EQ(log.back(), "Congratulation!! The update has been completed!!");
    EXPECT_TRUE(unit->SyslogHas(c.classLine));
    EXPECT_TRUE(unit->SyslogHas("Congratulation!! The update has been completed!!"));
    EXPECT_FALSE(unit->SyslogHas("Failed to accomplish the update!"));

    EXPECT_EQ(unit->ReadFile("/volume1/QuorUpgrade.tar.gz"), archive);
    EXPECT_FALSE(unit->Exists(kPackageDir + "/hda1.tgz"));
    EXPECT_FALSE(unit->Exists(kPackageDir + "/b@ckup"));
    EXPECT_TRUE(unit->Exists(c.marker));
    EXPECT_FALSE(unit->Exists("/tmp/update.message"));
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, CompleteRun,
    ::testing::Values(
        CompleteCase{"normal",
                     "normal",
                     "normal-update",
                     {},
                     {},
                     "This is not junior, gszDevMtdPartition=[/dev/mtd7]",
                     nullptr,
                     "/.NormalShutdown"},
        CompleteCase{"junior",
                     "junior",
                     "junior-update",
                     {},
                     {},
                     "This is junior, gszDevMtdPartition=[/dev/mtd5]",
                     nullptr,
                     "/.NormalShutdown"},
        CompleteCase{"ramdisk",
                     "ramdisk",
                     "normal-update",
                     {},
                     {},
                     "This is not junior",
                     "/dev/hda1",
                     "/tmpRoot/.NormalShutdown"},
        CompleteCase{"group", "normal", "normal-update", {}, {"-g"}, "This is not junior", nullptr, "/.NormalShutdown"},
        // A kernel without the flash driver buffer call is no reason to stop.
        CompleteCase{"no_call_405",
                     "normal",
                     "normal-update",
                     {"flash_buffer_errno=38"},
                     {},
                     "This is not junior",
                     nullptr,
                     "/.NormalShutdown"},
        // Units up for long that are not checked: junior units and runs from the RAM disk.
        CompleteCase{"junior_old_up_long",
                     "junior",
                     "junior-update",
                     {"uptime=301", "buildnumber=300"},
                     {},
                     "This is junior",
                     nullptr,
                     "/.NormalShutdown"},
        CompleteCase{"ramdisk_old_up_long",
                     "ramdisk",
                     "normal-update",
                     {"uptime=301", "buildnumber=300"},
                     {},
                     "This is not junior",
                     "/dev/hda1",
                     "/tmpRoot/.NormalShutdown"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UpdateRun, FlashDriverBufferIsReservedAndReleased)
{
    SKIP_WITHOUT_FLASH();
    auto unit = MakeUnit("normal");
    SimRun run = unit->Run({kPackageDir + "/updater"});
    ASSERT_EQ(run.exitStatus, 0) << unit->ReportJson();
    std::vector<std::string> calls;
    for (const auto &k : unit->KernelCalls())
        if (k.size() >= 4 && k[2] == "405")
            calls.push_back(k[3]);
    EXPECT_EQ(calls, (std::vector<std::string>{"1", "0"}));
}

// ---- Failures ------------------------------------------------------------------------------

struct FailureCase {
    const char *name;
    const char *profile;
    std::vector<std::string> settings;
    const char *fault;       // QUOR_E2E_FAULT, or nullptr
    const char *programPath; // where the program is put and started from
    int error;
    char stage;
    const char *logLine; // a system log line of this failure, or nullptr
    const char *message; // "extramsg" for the user, or nullptr
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailedRun : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedRun, ReportsItsNumberEverywhere)
{
    const FailureCase &c = GetParam();
    if (c.error == 2) {
        SKIP_WITHOUT_FLASH(); // the whole update runs before the way back fails
    } else {
        SKIP_WITHOUT_UNITS();
    }
    if (c.fault && kArch == 0)
        GTEST_SKIP() << "system call faults are injected on x86_64 only";

    auto unit = MakeUnit(c.profile, c.settings);
    std::string program = c.programPath;
    if (program != kPackageDir + "/updater") {
        ASSERT_TRUE(unit->CopyIn(kUpdater, program));
    }
    std::vector<std::string> argv = {program}, env;
    if (c.fault) {
        argv.insert(argv.begin(), kSelf);
        env.push_back(std::string("QUOR_E2E_FAULT=") + c.fault);
    }
    SimRun run = unit->Run(argv, 120, env);
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, c.error) << unit->ReportJson();
    ExpectProgress(run, c.stage, c.error);

    std::string failed = "Failed to accomplish the update! (errno = " + std::to_string(c.error) + ")";
    EXPECT_TRUE(unit->SyslogHas(failed));
    EXPECT_EQ(LogTexts(unit->ReadFile("/var/log/quorupdate.log")).back(), failed);
    if (c.logLine) {
        EXPECT_TRUE(unit->SyslogHas(c.logLine)) << unit->ReportJson();
    }
    if (c.message) {
        EXPECT_EQ(unit->ReadFile("/tmp/update.message"), std::string("extramsg=\"") + c.message + "\"\n");
    } else {
        EXPECT_FALSE(unit->Exists("/tmp/update.message"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, FailedRun,
    ::testing::Values(
        FailureCase{"start_dir_unopenable",
                    "normal",
                    {},
                    "open-dot",
                    "/volume1/upd@te/updater",
                    1,
                    'A',
                    "fail to open current directory. errno=13",
                    nullptr},
        // The update itself completed; only the way back failed.
        FailureCase{
            "start_dir_unreachable", "normal", {}, "fchdir", "/volume1/upd@te/updater", 2, 'R', nullptr, nullptr},
        // The only "/" is the first character: the directory name is empty.
        FailureCase{"program_in_root", "normal", {}, nullptr, "/updater", 3, 'A', "fail to chdir, errno = 2", nullptr},
        FailureCase{"flash_buffer_refused",
                    "normal",
                    {"flash_buffer_errno=12"},
                    nullptr,
                    "/volume1/upd@te/updater",
                    23,
                    'A',
                    "fail to malloc mtd driver buffer, error = 12",
                    "Please reboot the system and upgrade immediately."},
        FailureCase{"old_build_up_too_long",
                    "normal",
                    {"uptime=301", "buildnumber=300"},
                    nullptr,
                    "/volume1/upd@te/updater",
                    24,
                    'A',
                    nullptr,
                    "To perform upgrade task, you have to REBOOT your Harborbox first."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UpdateRun, RefusedFlashBufferIsStillReleased)
{
    SKIP_WITHOUT_UNITS();
    auto unit = MakeUnit("normal", {"flash_buffer_errno=12"});
    SimRun run = unit->Run({kPackageDir + "/updater"});
    ASSERT_EQ(run.exitStatus, 23);
    std::vector<std::string> calls;
    for (const auto &k : unit->KernelCalls())
        if (k.size() >= 4 && k[2] == "405")
            calls.push_back(k[3]);
    EXPECT_EQ(calls, (std::vector<std::string>{"1", "0"}));
}

// ---- Command line --------------------------------------------------------------------------

TEST(UpdateRun, HelpPrintsUsageAfterTheRunHasStarted)
{
    SKIP_WITHOUT_UNITS();
    auto unit = MakeUnit("normal");
    SimRun run = unit->Run({kPackageDir + "/updater", "-h"});
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, 0);
    auto out = Lines(run.out);
    ASSERT_EQ(out.size(), 4u) << run.out;
    EXPECT_NE(out[0].find("2009"), std::string::npos);
    EXPECT_EQ(out[1], "updater [-h][-g][-v vol]");
    EXPECT_EQ(out[2], " -g: for group update");
    EXPECT_EQ(out[3], " -v: specify an avaible volume for upgrade task.");
    EXPECT_EQ(unit->ReadFile("/tmp/update.progress"), "A:0:      ");
    EXPECT_EQ(LogTexts(unit->ReadFile("/var/log/quorupdate.log")), std::vector<std::string>{"Start of the update..."});
}

TEST(UpdateRun, BadOptionsEndTheRunWithoutAReport)
{
    SKIP_WITHOUT_UNITS();
    struct {
        std::vector<std::string> options;
        const char *logLine;
    } cases[] = {
        {{"-x"}, "updater: invalid option [x]"},
        {{"-g", "-v"}, "updater: invalid option for -v [mount_point]"},
    };
    for (const auto &c : cases) {
        auto unit = MakeUnit("normal");
        std::vector<std::string> argv = {kPackageDir + "/updater"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        SimRun run = unit->Run(argv);
        ASSERT_EQ(run.setupError, "");
        EXPECT_EQ(run.exitStatus, 255) << c.logLine;
        EXPECT_TRUE(unit->SyslogHas(c.logLine)) << unit->ReportJson();
        EXPECT_EQ(unit->ReadFile("/tmp/update.progress"), "A:0:      ") << c.logLine;
        EXPECT_EQ(LogTexts(unit->ReadFile("/var/log/quorupdate.log")),
                  std::vector<std::string>{"Start of the update..."});
    }
}

// Started through the search path, the program takes the volume's update directory; with -v,
// another volume's.
TEST(UpdateRun, ProgramFromTheSearchPathUsesTheVolumesUpdateDirectory)
{
    SKIP_WITHOUT_FLASH();
    auto unit = MakeUnit("normal", {}, "normal-update", "/volume2/upd@te");
    ASSERT_TRUE(unit->CopyIn(kUpdater, "/root/bin/updater"));
    SimRun run = unit->Run({"updater", "-v", "/volume2"}, 120, {"PATH=/root/bin:/usr/sbin:/usr/bin:/sbin:/bin"});
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, 0) << unit->ReportJson();
    EXPECT_TRUE(unit->Exists("/volume2/QuorUpgrade.tar.gz"));
    EXPECT_FALSE(unit->Exists("/volume2/upd@te/hda1.tgz"));
}

// ---- Update log ----------------------------------------------------------------------------

TEST(UpdateRun, UpdateLogIsEmptiedOnlyWhenLargerThanTenThousandBytes)
{
    SKIP_WITHOUT_UNITS();
    for (size_t size : {10000u, 10001u}) {
        auto unit = MakeUnit("normal");
        std::string old(size - 1, 'x');
        old += '\n';
        ASSERT_TRUE(unit->WriteFile("/var/log/quorupdate.log", old));
        SimRun run = unit->Run({kPackageDir + "/updater", "-h"});
        ASSERT_EQ(run.exitStatus, 0);
        std::string log = unit->ReadFile("/var/log/quorupdate.log");
        if (size == 10000) {
            EXPECT_EQ(log.substr(0, old.size()), old);
            EXPECT_EQ(LogTexts(log.substr(old.size())), std::vector<std::string>{"Start of the update..."});
        } else {
            EXPECT_EQ(LogTexts(log), std::vector<std::string>{"Start of the update..."});
        }
    }
}

// ---- Unsafe names --------------------------------------------------------------------------

// The update directory's name reaches the commands of the run as one argument, never as shell
// text: the run behaves as for a plain name.
TEST(UpdateRun, DirectoryNameWithShellTextRunsNothing)
{
    SKIP_WITHOUT_FLASH();
    const std::string dir = "/volume1/up'd'a\"te\"; $(touch /tmp/owned) `touch /tmp/owned`";
    auto unit = MakeUnit("normal", {}, "normal-update", dir);
    SimRun run = unit->Run({dir + "/updater"});
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, 0) << unit->ReportJson();
    EXPECT_FALSE(unit->Exists("/tmp/owned"));
    EXPECT_TRUE(unit->Exists("/volume1/QuorUpgrade.tar.gz"));
    EXPECT_FALSE(unit->Exists(dir + "/hda1.tgz"));
    EXPECT_FALSE(unit->Exists(dir + "/b@ckup"));
    EXPECT_TRUE(unit->SyslogHas("szCmd=[/bin/rm -rf " + dir + "/b@ckup]"));
}

// ---- Rollback ------------------------------------------------------------------------------

// A failed rewrite is rolled back from "b@ckup", which then goes; when the rollback fails too,
// the backup is the only copy of the old images and stays.
TEST(UpdateRun, BackupStaysOnlyWhenTheRollbackFailed)
{
    SKIP_WITHOUT_FLASH();
    struct {
        const char *fault;
        bool rollBackFails;
    } cases[] = {
        {"fault fail write mtd1 1 EIO 3", false}, // every attempt of the rewrite, not the rollback
        {"fault fail erase mtd1 1 EIO 0", true},  // every erase, the rollback's too
    };
    for (const auto &c : cases) {
        auto unit = MakeUnit("normal");
        unit->SetFlashFaults({c.fault});
        SimRun run = unit->Run({kPackageDir + "/updater"});
        ASSERT_EQ(run.setupError, "");
        EXPECT_EQ(run.exitStatus, 20) << c.fault << unit->ReportJson();
        ExpectProgress(run, 'P', 20);
        EXPECT_EQ(unit->SyslogHas("UPDTRollBack() fail"), c.rollBackFails) << c.fault;
        EXPECT_EQ(unit->Exists(kPackageDir + "/b@ckup/mtd_zImage"), c.rollBackFails) << c.fault;
        EXPECT_EQ(unit->SyslogHas("szCmd=[/bin/rm -rf " + kPackageDir + "/b@ckup]"), !c.rollBackFails) << c.fault;
        EXPECT_TRUE(unit->Exists(kPackageDir + "/hda1.tgz")) << "nothing is staged after a failure";
    }
}

// ---- Settings written before the flash -------------------------------------------------------

// The pre-flash removal of "codepage_apple" rewrites the system settings file, which other
// programs change under its lock: while another process holds that lock the key stays, rather
// than the rewrite putting back a copy older than their change.
TEST(UpdateRun, CodepageKeyIsRemovedOnlyUnderTheSettingsLock)
{
    SKIP_WITHOUT_FLASH();
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "lock held elsewhere" : "lock free");
        auto unit = MakeUnit("normal", {"buildnumber=800"});
        std::string conf = unit->ReadFile("/etc/quorinfo.conf");
        ASSERT_TRUE(unit->WriteFile("/etc/quorinfo.conf", conf + "codepage_apple=\"mac\"\n"));
        std::string script = "mkdir -p /tmp/lock && ";
        if (held)
            // Held past every settings-lock wait of the pre-flash steps (5 s each, four of them).
            script += "( flock -x /tmp/lock/lock_quorinfo sleep 40 & ) && sleep 0.5 && ";
        script += "exec " + kPackageDir + "/updater";
        SimRun run = unit->Run({"/bin/sh", "-c", script}, 180);
        ASSERT_EQ(run.setupError, "");
        EXPECT_EQ(unit->SyslogHas("codepage_apple kept"), held) << unit->ReportJson();
        EXPECT_EQ(unit->ReadFile("/etc/quorinfo.conf").find("codepage_apple") != std::string::npos, held);
    }
}
