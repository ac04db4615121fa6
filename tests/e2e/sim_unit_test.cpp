// The simulated unit itself: what a program sees in it on each profile, the kernel calls the
// supervisor answers, the flash devices, the syslog capture, the stand-ins, and that nothing
// of a unit is left behind.
#include "support/sim_unit.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using quor::test::ProcessesIn;
using quor::test::SimRun;
using quor::test::SimUnit;

namespace {

// A program run inside the units whose output lines have the form key=value; Facts reads them.
const std::string kProbe = std::string(QUOR_BUILD_DIR) + "/sim/quor-sim-probe";

// Splits the output into lines and maps the text before the first '=' to the rest of the line:
// "a=b=c" gives key "a" and value "b=c". Lines without '=' are dropped, and a repeated key keeps
// its last value.
std::map<std::string, std::string> Facts(const std::string &out)
{
    std::map<std::string, std::string> facts;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return facts;
}

// Skips the test with the reason SimUnit::Unavailable gives whenever that text is not empty; the
// do/while(0) lets the macro stand as one statement ending in a semicolon.
#define SKIP_WITHOUT_UNITS()                                                                                           \
    do {                                                                                                               \
        if (!SimUnit::Unavailable().empty())                                                                           \
            GTEST_SKIP() << SimUnit::Unavailable();                                                                    \
    } while (0)

// A profile name and settings for the SimUnit constructor, together with the probe facts expected
// back; every string is compared verbatim with the probe's output.
struct ProfileCase {
    const char *profile;
    std::vector<std::string> settings;
    const char *uptime;
    const char *hwVersion;
    const char *reserve; // what 405 answers
    const char *probe;   // what 401 answers
    const char *initrd;
    // The number of flash devices the probe reports; compared only when flash is available.
    int mtdDevices;
    const char *bond0;
};

// Lets gtest print a case in failure messages as the profile followed by its settings, separated
// by spaces.
void PrintTo(const ProfileCase &c, std::ostream *os)
{
    *os << c.profile;
    for (const std::string &s : c.settings)
        *os << " " << s;
}

class SimProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(SimProfile, ProbeSeesTheUnitOfItsProfile)
{
    SKIP_WITHOUT_UNITS();
    const ProfileCase &c = GetParam();
    SimUnit unit(c.profile, c.settings);
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    // The probe is started with no timeout argument, so the call's default applies.
    SimRun run = unit.Run({kProbe});
    ASSERT_EQ(run.setupError, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto f = Facts(run.out);
    EXPECT_EQ(f["uptime"], c.uptime);
    EXPECT_EQ(f["hw_version"], c.hwVersion);
    EXPECT_EQ(f["flash_buffer_reserve"], c.reserve);
    EXPECT_EQ(f["layout_probe"], c.probe);
    EXPECT_EQ(f["child_flash_buffer_reserve"], c.reserve) << "a child started with system() stays under the filter";
    EXPECT_EQ(f["initrd"], c.initrd);
    EXPECT_EQ(f["pid"].empty(), false);
    EXPECT_NE(f["eth0"], "absent");
    EXPECT_EQ(f["bond0"], c.bond0);
    EXPECT_EQ(f["lo"], "up mtu 65536");
    // The device count is left out when FlashUnavailable returns text, so the other facts are
    // still checked on hosts without flash.
    if (SimUnit::FlashUnavailable().empty()) {
        EXPECT_EQ(f["mtd_devices"], std::to_string(c.mtdDevices));
    }

    // The syslog line arrives as sent, format characters and tab included.
    bool found = false;
    // Only messages with the probe's tag and priority 3 count, and |= lets any one of them satisfy
    // the check.
    for (const auto &m : unit.Syslog()) {
        if (m.tag == "quor-sim-probe" && m.priority == 3)
            found |= m.text.find("probe message with %s and a tab\tinside") != std::string::npos;
    }
    EXPECT_TRUE(found) << unit.ReportJson();

    // The journal must hold exactly one entry, equal to these four strings, with "two words" kept
    // as a single element.
    auto journal = unit.Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0],
              (std::vector<std::string>{"/usr/quor/bin/quorindex", "/usr/quor/bin/quorindex", "-probe", "two words"}));
}

// The name joins profile and index because "normal" appears twice: the cases become normal0,
// junior1, msys2, ramdisk3 and normal4. The last case sets uptime=0 and expects the probe to read
// "1".
INSTANTIATE_TEST_SUITE_P(
    Profiles, SimProfile,
    ::testing::Values(
        ProfileCase{"normal", {}, "120", "QV-Q92-1.2", "0 errno 0", "0 errno 0 word0 0x0", "yes", 8, "down mtu 1500"},
        ProfileCase{
            "junior", {"uptime=301"}, "301", "QV-Q90J-1.0-j", "0 errno 0", "0 errno 0 word0 0x0", "yes", 6, "absent"},
        ProfileCase{"msys", {}, "120", "QV-Q93-1.0", "0 errno 0", "0 errno 0 word0 0x1", "yes", 8, "down mtu 1500"},
        ProfileCase{"ramdisk",
                    {"flash_buffer_errno=38", "layout_probe_errno=38"},
                    "120",
                    "QV-Q92-1.2",
                    "-1 errno 38",
                    "-1 errno 38 word0 0xDEADBEEF",
                    "no",
                    8,
                    "down mtu 1500"},
        ProfileCase{"normal",
                    {"flash_buffer_errno=12", "uptime=0"},
                    "1",
                    "QV-Q92-1.2",
                    "-1 errno 12",
                    "0 errno 0 word0 0x0",
                    "yes",
                    8,
                    "down mtu 1500"}),
    [](const auto &info) { return std::string(info.param.profile) + std::to_string(info.index); });

TEST(SimUnit, ProgressRecordsAreSeenAsTheAdministrationPagesReadThem)
{
    SKIP_WITHOUT_UNITS();
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    // Each record overwrites the start of the last one; the reader sees stage and number.
    SimRun run =
        unit.Run({"/bin/sh", "-c",
                  "for r in 'A:0:' 'A:10:' 'P:60:' 'R:0:'; do printf '%s      ' \"$r\" 1<>/tmp/update.progress;"
                  " sleep 0.3; done; exit 7"});
    // The shell opens the file with 1<>, read-write and without truncating, so each record
    // overwrites the start of the previous one and the trailing spaces cover what is left of it;
    // each record stays for 0.3 s before the next one.
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, 7);
    std::vector<std::pair<char, int>> want = {{'A', 0}, {'A', 10}, {'P', 60}, {'R', 0}};
    EXPECT_EQ(run.progress, want);
    // The report turns the exit status 7 of this run into the message key checked here.
    EXPECT_EQ(nlohmann::json::parse(unit.ReportJson())["exit"]["message_key"], "error_read_patch_ver");
}

TEST(SimUnit, TimeoutStopsTheUnit)
{
    SKIP_WITHOUT_UNITS();
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    // A 1 s timeout on a 30 s sleep: the run must be marked timed out, with exit status -1 and
    // launcher status 124.
    SimRun run = unit.Run({"/bin/sleep", "30"}, 1);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitStatus, -1);
    EXPECT_EQ(run.launcherStatus, 124);
}

TEST(SimUnit, FlashcpWritesAPartitionOfTheFlashImage)
{
    SKIP_WITHOUT_UNITS();
    if (!SimUnit::FlashUnavailable().empty())
        GTEST_SKIP() << SimUnit::FlashUnavailable();
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    // Filling with i * 7 + 3, wrapped to a byte, gives no long runs of one value: i = 0 gives 3, i
    // = 1 gives 10, i = 40 gives 283, which wraps to 27.
    std::string data(5000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + 3);
    ASSERT_TRUE(unit.WriteFile("/tmp/vendor.bin", data));
    SimRun run = unit.Run({"/usr/sbin/flashcp", "/tmp/vendor.bin", "/dev/mtd4"});
    ASSERT_EQ(run.setupError, "");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    // mtd4 ("vendor") is the 64 KiB block at 0xFFF80000 of the flash at 0xFF800000.
    std::string image = unit.FlashImage();
    // The image covers 0x800000 bytes (8 MiB) from 0xFF800000, so the vendor block at 0xFFF80000
    // starts at offset 0x780000.
    ASSERT_EQ(image.size(), 0x800000u);
    EXPECT_EQ(image.substr(0x780000, data.size()), data);
    // The 0x10000 - 5000 = 60536 bytes of the block after the data must read 0xFF: erased, but
    // never written.
    EXPECT_EQ(image.substr(0x780000 + data.size(), 0x10000 - data.size()), std::string(0x10000 - data.size(), '\xFF'));
    nlohmann::json report = nlohmann::json::parse(unit.ReportJson());
    auto flash = report["flash"];
    // The report lists the flash as an array of objects; find_if picks the one whose "device" is
    // "mtd4".
    auto vendor = std::find_if(flash.begin(), flash.end(), [](const auto &p) { return p["device"] == "mtd4"; });
    ASSERT_NE(vendor, flash.end()) << report;
    EXPECT_EQ((*vendor)["name"], "vendor");
    EXPECT_EQ((*vendor)["present"], true);
    EXPECT_EQ((*vendor)["changed"], true);
    // The whole 64 KiB block was erased, yet only the 5000 bytes of the file were written.
    EXPECT_EQ((*vendor)["bytes_erased"], 65536);
    EXPECT_EQ((*vendor)["bytes_written"], 5000);
}

TEST(SimUnit, FlashFaultsReachTheDriver)
{
    SKIP_WITHOUT_UNITS();
    if (!SimUnit::FlashUnavailable().empty())
        GTEST_SKIP() << SimUnit::FlashUnavailable();
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    ASSERT_TRUE(unit.WriteFile("/tmp/vendor.bin", std::string(100, 'x')));
    std::string before = unit.FlashImage();
    // The fault applies to the next run; flashcp must fail, and the image must equal the copy read
    // before the run, byte for byte.
    unit.SetFlashFaults({"fault fail erase mtd4 1 EIO"});
    SimRun run = unit.Run({"/usr/sbin/flashcp", "/tmp/vendor.bin", "/dev/mtd4"});
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_TRUE(unit.FlashImage() == before) << "the refused erase changed nothing";
    // The fault was for that run; the next one writes.
    unit.SetFlashFaults({});
    run = unit.Run({"/usr/sbin/flashcp", "/tmp/vendor.bin", "/dev/mtd4"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(unit.FlashImage().substr(0x780000, 100), std::string(100, 'x'));
}

TEST(SimUnit, MSysCallsReachTheFlashDriver)
{
    SKIP_WITHOUT_UNITS();
    if (!SimUnit::FlashUnavailable().empty())
        GTEST_SKIP() << SimUnit::FlashUnavailable();
    SimUnit unit("msys");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    SimRun run = unit.Run({kProbe});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Partition 0 of the profile: 0x40000 bytes holding 0x2E9C4; partition 7: 0x10000.
    EXPECT_EQ(Facts(run.out)["msys_table"], "0 errno 0 size0 262144 len0 190916 size7 65536");
    // A kernel call record is a list of strings; it counts as forwarded when it has at least five
    // fields, field 2 is "ioctl", field 3 contains the request text and field 4 is "0".
    bool forwarded = false;
    for (const auto &k : unit.KernelCalls())
        forwarded |= k.size() >= 5 && k[2] == "ioctl" && k[3].find("request=0x40044D1A table") != std::string::npos &&
                     k[4] == "0";
    EXPECT_TRUE(forwarded);
}

// ---- Nothing left behind ----

std::set<std::string> HostLinks()
{
    // The network link names of the host, read from /sys/class/net without dot entries; the set
    // taken before a unit must equal the one taken after it.
    std::set<std::string> links;
    if (DIR *d = opendir("/sys/class/net")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                links.insert(e->d_name);
        closedir(d);
    }
    return links;
}

// Returns each line of this process's mountinfo that contains dir anywhere, so any mount whose
// line mentions the unit's state directory is found.
std::vector<std::string> MountsUnder(const std::string &dir)
{
    std::vector<std::string> found;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.find(dir) != std::string::npos)
            found.push_back(line);
    return found;
}

// Tries the check up to 100 times, 50 ms apart, about 5 s in all, then once more, so that a check
// that passes only after the last pause still counts.
bool Eventually(const std::function<bool()> &check)
{
    for (int i = 0; i < 100; ++i) {
        if (check())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return check();
}

TEST(SimUnitLeftovers, NoMountProcessOrLinkAfterARun)
{
    SKIP_WITHOUT_UNITS();
    auto links = HostLinks();
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    // A daemon started in the background must not survive its unit either.
    SimRun run = unit.Run({"/bin/sh", "-c", "sleep 60 & " + kProbe + " >/dev/null"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto ns = unit.Namespaces();
    // The unit is expected to have five namespaces; once the run is over, no process may be left
    // in them, including the background sleep.
    ASSERT_EQ(ns.size(), 5u);
    EXPECT_TRUE(Eventually([&] { return ProcessesIn(ns).empty(); })) << ProcessesIn(ns)[0];
    EXPECT_EQ(MountsUnder(unit.StateDir()), std::vector<std::string>{});
    EXPECT_EQ(HostLinks(), links);
}

TEST(SimUnitLeftovers, KillingTheLauncherTakesTheUnitWithIt)
{
    SKIP_WITHOUT_UNITS();
    auto links = HostLinks();
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    // The child becomes a quor-sim launcher that runs a 60 s sleep in the unit's state; if execl
    // fails, the child exits with 127 instead of going on with a copy of the test.
    pid_t pid = fork();
    if (pid == 0) {
        // execl takes a variadic list that must end with a null pointer of type char *.
        execl(quor::test::SimProgram().c_str(), "quor-sim", "run", "--quiet", "--state", unit.StateDir().c_str(), "--",
              "/bin/sleep", "60", static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Five namespaces mean the unit is up; only then is the launcher killed, so the test kills a
    // running unit and not one still being set up.
    ASSERT_TRUE(Eventually([&] { return unit.Namespaces().size() == 5; })) << "the unit did not come up";
    auto ns = unit.Namespaces();
    EXPECT_FALSE(ProcessesIn(ns).empty());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(Eventually([&] { return ProcessesIn(ns).empty(); })) << ProcessesIn(ns)[0];
    EXPECT_EQ(MountsUnder(unit.StateDir()), std::vector<std::string>{});
    EXPECT_EQ(HostLinks(), links);
}

TEST(SimUnitLeftovers, KillingTheTestTakesTheUnitWithIt)
{
    SKIP_WITHOUT_UNITS();
    auto links = HostLinks();
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    // A test process that runs a unit and is killed in the middle of it.
    pid_t test = fork();
    // Here the killed process is not the launcher but the child running SimUnit::Run, as a test
    // process would be.
    if (test == 0) {
        unit.Run({"/bin/sleep", "60"});
        // _exit leaves the child without running the exit handlers and destructors it shares with
        // the parent's copy of the program.
        _exit(0);
    }
    ASSERT_GT(test, 0);
    ASSERT_TRUE(Eventually([&] { return unit.Namespaces().size() == 5; })) << "the unit did not come up";
    auto ns = unit.Namespaces();
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    EXPECT_TRUE(Eventually([&] { return ProcessesIn(ns).empty(); })) << ProcessesIn(ns)[0];
    EXPECT_EQ(MountsUnder(unit.StateDir()), std::vector<std::string>{});
    EXPECT_EQ(HostLinks(), links);
}

TEST(SimUnit, OneRunAtATimePerUnit)
{
    SKIP_WITHOUT_UNITS();
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    // The first child holds the unit for 3 s; the parent's run, started once the unit is up, must
    // be refused during setup.
    pid_t first = fork();
    if (first == 0) {
        unit.Run({"/bin/sleep", "3"});
        _exit(0);
    }
    ASSERT_TRUE(Eventually([&] { return unit.Namespaces().size() == 5; }));
    SimRun second = unit.Run({"/bin/true"});
    EXPECT_NE(second.setupError.find("is running already"), std::string::npos) << second.setupError;
    // The parent reaps the first child so that it does not outlive the test.
    waitpid(first, nullptr, 0);
}

// The unmodified update program of this build, started as the administration pages start it.
TEST(SimUnit, UpdaterRunsAWholeUpdate)
{
    SKIP_WITHOUT_UNITS();
    if (!SimUnit::FlashUnavailable().empty())
        GTEST_SKIP() << SimUnit::FlashUnavailable();
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    // A unit without the update program skips the test instead of failing it.
    if (!unit.PutUpdater())
        GTEST_SKIP() << unit.Error();
    ASSERT_TRUE(unit.PutPackage("normal-update")) << unit.Error();
    SimRun run = unit.Run({"/volume1/upd@te/updater"});
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, 0) << unit.ReportJson();
    // The recorded progress must start at stage A with 0 and end at stage R with 0, and the
    // progress file itself must still start with the last record.
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.front(), std::make_pair('A', 0));
    EXPECT_EQ(run.progress.back(), std::make_pair('R', 0));
    EXPECT_EQ(unit.ReadFile("/tmp/update.progress").substr(0, 4), "R:0:");
    EXPECT_TRUE(unit.SyslogHas("Congratulation!! The update has been completed!!"));
    EXPECT_TRUE(unit.Exists("/volume1/QuorUpgrade.tar.gz"));
    // Some kernel call record must have "405" in field 2 and "1" in field 3.
    bool reserved = false;
    for (const auto &k : unit.KernelCalls())
        reserved |= k.size() >= 5 && k[2] == "405" && k[3] == "1";
    EXPECT_TRUE(reserved);
}

} // namespace

// A kept state named relative to the working directory boots as a fresh one: the supervisor
// still knows the unit's /dev/mtd0 and forwards the MSys calls.
TEST(SimUnit, AKeptStateGivenRelativelyAnswersTheMSysCalls)
{
    SKIP_WITHOUT_UNITS();
    if (!SimUnit::FlashUnavailable().empty())
        GTEST_SKIP() << SimUnit::FlashUnavailable();
    // The state is named "unit" relative to the temporary directory, which becomes the working
    // directory for both commands.
    quor::test::TempDir dir;
    std::string sim = quor::test::SimProgram(), out;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    int prepared = quor::test::RunProgram({sim, "prepare", "--profile", "msys", "--state", "unit"}, &out);
    int ran = quor::test::RunProgram(
        {sim, "run", "--quiet", "--no-progress", "--state", "unit", "--bind", kProbe + ":" + kProbe, "--", kProbe},
        &out);
    // The old working directory comes back before any ASSERT can return from the test and leave
    // the process in a directory that TempDir then removes.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(prepared, 0) << out;
    EXPECT_EQ(ran, 0) << out;
    EXPECT_EQ(Facts(out)["msys_table"], "0 errno 0 size0 262144 len0 190916 size7 65536") << out;
}

// The launcher reads the files the unit's programs write; the unit may have put a link or a
// FIFO there. A link must not bring a file of the host into the report.
TEST(SimUnit, LinksInTheUnitDoNotReachTheHostsFiles)
{
    SKIP_WITHOUT_UNITS();
    quor::test::TempDir host;
    host.write("secret", "a line of the host only\n");
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    std::string secret = host.file("secret");
    // Each file the launcher reads becomes a link to a host file; the journal is first made as
    // journal.new and moved over, so it ends up as a link too.
    SimRun run =
        unit.Run({"/bin/sh", "-c",
                  "ln -sf " + secret + " /tmp/update.message && mkdir -p /var/log && ln -sf " + secret +
                      " /var/log/quorupdate.log && mkdir -p /dev/.quor-sim && ln -sf " + secret +
                      " /dev/.quor-sim/journal.new && mv -f /dev/.quor-sim/journal.new /dev/.quor-sim/journal"});
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // No part of the host file may appear in the report.
    EXPECT_EQ(unit.ReportJson().find("a line of the host only"), std::string::npos) << unit.ReportJson();
}

// A FIFO at the progress or the message file must not hold the launcher past its timeout.
TEST(SimUnit, FifosInTheUnitDoNotHoldTheLauncherPastItsTimeout)
{
    SKIP_WITHOUT_UNITS();
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    // Each FIFO gets its own child with a 2 s run; the child exits 0 only if the run timed out
    // with launcher status 124.
    for (const char *fifo : {"/tmp/update.progress", "/tmp/update.message"}) {
        pid_t child = fork();
        if (child == 0) {
            SimRun run =
                unit.Run({"/bin/sh", "-c", std::string("rm -f ") + fifo + "; mkfifo " + fifo + "; sleep 60"}, 2);
            _exit(run.timedOut && run.launcherStatus == 124 ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int status = -1;
        // Three rounds of about 5 s each give the child up to about 15 s to end before it counts
        // as held.
        bool ended = Eventually([&] { return waitpid(child, &status, WNOHANG) == child; }) ||
                     Eventually([&] { return waitpid(child, &status, WNOHANG) == child; }) ||
                     Eventually([&] { return waitpid(child, &status, WNOHANG) == child; });
        // A child still running is killed and reaped, so the next FIFO starts with no leftover
        // child.
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        EXPECT_TRUE(ended) << "a FIFO at " << fifo << " held the launcher past its 2 s timeout";
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << fifo;
    }
}
