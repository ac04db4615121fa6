// Admission of a package on the simulated unit, with the real update program: every refusal
// of the analysis with its run error number, log line and last progress record; the room
// check on single-disk and RAID units; the eth0 MTU lowered for the run and put back; the
// interface enumeration a bonded unit gives the analysis.
#include "support/sim_unit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sys/stat.h>
#include <sstream>
#include <string>
#include <vector>

using quor::test::SimRun;
using quor::test::SimUnit;

namespace {

// These are paths in the build tree: the updater under test and the probe, whose key=value output
// is read back with Facts.
const std::string kUpdater = std::string(QUOR_BUILD_DIR) + "/updater/updater";
const std::string kProbe = std::string(QUOR_BUILD_DIR) + "/sim/quor-hw-probe";
// The package is unpacked in this directory inside the unit; VERSION and the copied updater both
// live here.
const std::string kPackageDir = "/volume1/upd@te";

// Skips the test, with the reason as its message, whenever SimUnit::Unavailable() returns a
// non-empty string.
#define SKIP_WITHOUT_UNITS()                                                                                           \
    do {                                                                                                               \
        if (!SimUnit::Unavailable().empty())                                                                           \
            GTEST_SKIP() << SimUnit::Unavailable();                                                                    \
    } while (0)

using Keys = std::map<std::string, std::string>;

// The package's version description of the normal unit's package, with changes.
std::string VersionText(const Keys &changes)
{
    // The baseline package is build 903, above the installed 890 that the refusal log lines
    // report, with 204800 as its extract size.
    Keys keys = {{"unique", "quorvane_powerpc_q92_1hd"},
                 {"majorversion", "2"},
                 {"minorversion", "3"},
                 {"buildphase", "1"},
                 {"buildnumber", "903"},
                 {"extractsize", "204800"}};
    // A change of "<absent>" drops the key and any other value replaces or adds it; for example,
    // {"buildnumber","<absent>"} leaves five keys.
    for (const auto &[k, v] : changes) {
        if (v == "<absent>")
            keys.erase(k);
        else
            keys[k] = v;
    }
    std::string text;
    // std::map iterates in key order, so the lines come out sorted, each written as key="value"
    // with no escaping of quotes inside the value.
    for (const auto &[k, v] : keys)
        text += k + "=\"" + v + "\"\n";
    return text;
}

// Splits the probe output at the first '=' of each line. Lines without one are skipped, a repeated
// key keeps its last value, and "a=b=c" gives a -> "b=c".
std::map<std::string, std::string> Facts(const std::string &out)
{
    std::map<std::string, std::string> facts;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return facts;
}

// A normal unit with the normal package unpacked and its VERSION replaced.
struct Admission {
    SimUnit unit;
    // Every admission case starts from the "normal" unit, with settings added for that case.
    explicit Admission(const std::vector<std::string> &settings = {}) : unit("normal", settings) {}

    // A unit given an md array is a RAID unit.
    bool Prepare(const Keys &version, bool raid = false)
    {
        // VERSION is written after the package is in place, so the run reads the replaced text. If
        // any step fails, Prepare returns false and the caller reports unit.Error().
        if (!unit.Ok() || !unit.PutPackage("normal-update") ||
            !unit.WriteFile(kPackageDir + "/VERSION", VersionText(version)))
            return false;
        if (!raid)
            return true;
        // A RAID unit is made by flipping supportraid in the defaults file. The 16 is the length
        // of supportraid="no"; if that text is missing, the file is written back unchanged.
        std::string defaults = unit.ReadFile("/etc.defaults/quorinfo.conf");
        size_t at = defaults.find("supportraid=\"no\"");
        if (at != std::string::npos)
            defaults.replace(at, 16, "supportraid=\"yes\"");
        return unit.WriteFile("/etc.defaults/quorinfo.conf", defaults);
    }
    // Runs the updater at its copied path, so PutUpdater must have been called first.
    SimRun Run() { return unit.Run({kPackageDir + "/updater"}); }
    bool UpdateLogHas(const std::string &text) const
    {
        return unit.ReadFile("/var/log/quorupdate.log").find(text) != std::string::npos;
    }
};

bool HasArray(const std::vector<std::string> &settings)
{
    // rfind with position 0 can only match at the start, so this tests for any setting that begins
    // with md0_.
    for (const std::string &s : settings)
        if (s.rfind("md0_", 0) == 0)
            return true;
    return false;
}

// The program is copied in with the package: it takes its update directory from its own path.
bool PutUpdater(SimUnit &unit)
{
    return unit.CopyIn(kUpdater, kPackageDir + "/updater");
}

// One refused package: the unit settings and VERSION changes that cause the refusal, and what the
// run must show.
struct Refusal {
    const char *what;
    std::vector<std::string> settings; // of the unit
    Keys version;                      // changes of the package's VERSION
    // The expected exit status; the same number appears in the syslog and update log lines and,
    // negated, in the last progress record.
    int error;
    const char *logLine; // a system log line of the refusal ("" for none)
};

// gtest prints a parameter through this overload, so each failure names its case by the what text.
void PrintTo(const Refusal &r, std::ostream *os)
{
    *os << r.what;
}

class AdmissionRefusal : public ::testing::TestWithParam<Refusal> {};

} // namespace

TEST_P(AdmissionRefusal, RunEndsWithItsNumberLogLineAndProgress)
{
    SKIP_WITHOUT_UNITS();
    const Refusal &r = GetParam();
    Admission a(r.settings);
    ASSERT_TRUE(a.Prepare(r.version, HasArray(r.settings))) << a.unit.Error();
    ASSERT_TRUE(PutUpdater(a.unit));
    SimRun run = a.Run();
    // A non-empty setupError means the run never started, and the checks that follow would then
    // say nothing.
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, r.error) << run.err;
    // An empty logLine, as for the missing unique key, skips only this specific check; the generic
    // analysis line is still required.
    if (*r.logLine) {
        EXPECT_TRUE(a.unit.SyslogHas(r.logLine)) << r.logLine;
    }
    EXPECT_TRUE(a.unit.SyslogHas("fail to analyze, error = " + std::to_string(r.error)));
    ASSERT_FALSE(run.progress.empty());
    // The last progress record must be phase 'A' with the negated error, for example ('A', -10)
    // for a same-build refusal.
    EXPECT_EQ(run.progress.back(), std::make_pair('A', -r.error));
    EXPECT_TRUE(a.UpdateLogHas("Failed to accomplish the update! (errno = " + std::to_string(r.error) + ")"));
    // A refused run must never reach the upgrade line of the update log.
    EXPECT_FALSE(a.UpdateLogHas("Upgrade from version"));
}

// The installed build is 890, so 890 and 889 are refused with 10, while 891 is accepted further
// down. The room cases need extractsize plus 10240 KiB: 712654 + 10240 = 722894 against 722893
// available. An sfdisk size of 20478 sectors halves to 10239 KiB, against the 10240 needed with
// extractsize 0.
INSTANTIATE_TEST_SUITE_P(
    Refusals, AdmissionRefusal,
    ::testing::Values(
        Refusal{"same build", {}, {{"buildnumber", "890"}}, 10, "orgBuildNumber = 890, newBuildNumber=890"},
        Refusal{"older build", {}, {{"buildnumber", "889"}}, 10, "orgBuildNumber = 890, newBuildNumber=889"},
        Refusal{"package major 1", {}, {{"majorversion", "1"}}, 13, "orgMajorVersion=2"},
        Refusal{"installed major 1", {"majorversion=1"}, {}, 13, "orgMajorVersion=1"},
        Refusal{"another model",
                {},
                {{"unique", "quorvane_powerpc_q90r+_1hd"}},
                12,
                "szOrgCompany = [quorvane_powerpc_q92_1hd], szNewCompany=[quorvane_powerpc_q90r+_1hd]"},
        Refusal{"package unique missing", {}, {{"unique", "<absent>"}}, 9, ""},
        Refusal{"package build missing", {}, {{"buildnumber", "<absent>"}}, 7, "fail to read new build number"},
        Refusal{"package extract size missing", {}, {{"extractsize", "<absent>"}}, 7, "fail to get patch size"},
        Refusal{"package build zero", {}, {{"buildnumber", "0"}}, 7, "buildnumber or major version == 0"},
        Refusal{"installed build zero", {"buildnumber=0"}, {}, 6, "buildnumber or major version == 0"},
        Refusal{"room for the archive",
                {},
                {{"extractsize", "712654"}},
                16,
                "System Partition is not sufficient. (722893 < 722894)"},
        Refusal{"room of 10239 KiB for nothing",
                {"sfdisk_hda1=/dev/hda1 63 20540 20478 83 Linux"},
                {{"extractsize", "0"}},
                16,
                "System Partition is not sufficient. (10239 < 10240)"},
        Refusal{"resizeable single disk, one KiB short",
                {"sfdisk_hda1=/dev/hda1 63 162 100 83 Linux", "sfdisk_hda3=/dev/hda3 1333332 1863413 530082 83 Linux"},
                {{"extractsize", "351192"}},
                16,
                "System Partition is not sufficient. (361431 < 361432)"},
        Refusal{"RAID array not running",
                {"md0_level=1", "md0_errno=19"},
                {},
                16,
                "Failed to get RAID info, err=0, errno=0x600"}));

// Exit 7 must also follow when VERSION is empty or is a directory, and each case gets a fresh
// unit.
TEST(AdmissionVersionFile, EmptyOrDirectoryIsRefusedWithSeven)
{
    SKIP_WITHOUT_UNITS();
    for (bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "directory" : "empty");
        Admission a;
        ASSERT_TRUE(a.Prepare({})) << a.unit.Error();
        ASSERT_TRUE(PutUpdater(a.unit));
        // HostPath maps the unit path to the host file, so VERSION can be removed and replaced
        // from outside the unit.
        std::string host = a.unit.HostPath(kPackageDir + "/VERSION");
        ASSERT_EQ(std::remove(host.c_str()), 0);
        if (directory)
            ASSERT_EQ(mkdir(host.c_str(), 0755), 0);
        else
            ASSERT_TRUE(a.unit.WriteFile(kPackageDir + "/VERSION", ""));
        SimRun run = a.Run();
        EXPECT_EQ(run.exitStatus, 7);
        EXPECT_TRUE(a.unit.SyslogHas("the file [" + kPackageDir + "/VERSION]"));
        ASSERT_FALSE(run.progress.empty());
        EXPECT_EQ(run.progress.back(), std::make_pair('A', -7));
    }
}

namespace {

// A package the analysis must accept, with the update log line that proves it.
struct Accepted {
    const char *what;
    std::vector<std::string> settings;
    Keys version;
    const char *upgrade; // the update log line
};

void PrintTo(const Accepted &a, std::ostream *os)
{
    *os << a.what;
}

class AdmissionAccepted : public ::testing::TestWithParam<Accepted> {};

} // namespace

TEST_P(AdmissionAccepted, AnalysisPassesAndLogsTheUpgrade)
{
    SKIP_WITHOUT_UNITS();
    const Accepted &c = GetParam();
    Admission a(c.settings);
    ASSERT_TRUE(a.Prepare(c.version, HasArray(c.settings))) << a.unit.Error();
    ASSERT_TRUE(PutUpdater(a.unit));
    SimRun run = a.Run();
    ASSERT_EQ(run.setupError, "");
    EXPECT_FALSE(a.unit.SyslogHas("fail to analyze")) << run.err;
    EXPECT_TRUE(a.UpdateLogHas(c.upgrade)) << a.unit.ReadFile("/var/log/quorupdate.log");
    // The analysis must report ('A', 100) at some point, but that record need not be the last one.
    bool sawAnalysisDone = false;
    for (const auto &p : run.progress)
        sawAnalysisDone |= p == std::make_pair('A', 100);
    EXPECT_TRUE(sawAnalysisDone);
}

INSTANTIATE_TEST_SUITE_P(Accepted, AdmissionAccepted,
                         ::testing::Values(Accepted{"one build higher",
                                                    {},
                                                    {{"buildnumber", "891"}},
                                                    "Upgrade from version 2.3.0.890 to version 2.3.1.891"},
                                           Accepted{"model in other letter case",
                                                    {},
                                                    {{"unique", "QUORVANE_POWERPC_Q92_1HD"}},
                                                    "Upgrade from version 2.3.0.890 to version 2.3.1.903"},
                                           Accepted{"models equal in their first 32 characters",
                                                    {"model=quorvane_powerpc_q92_1hd_0123456789_rev2"},
                                                    {{"unique", "quorvane_powerpc_q92_1hd_0123456"}},
                                                    "to version 2.3.1.903"},
                                           Accepted{"room of 10240 KiB for nothing",
                                                    {"sfdisk_hda1=/dev/hda1 63 20542 20480 83 Linux"},
                                                    {{"extractsize", "0"}},
                                                    "to version 2.3.1.903"},
                                           Accepted{"resizeable single disk counts 361431 KiB",
                                                    {"sfdisk_hda1=/dev/hda1 63 162 100 83 Linux",
                                                     "sfdisk_hda3=/dev/hda3 1333332 1863413 530082 83 Linux"},
                                                    {{"extractsize", "351191"}},
                                                    "to version 2.3.1.903"},
                                           Accepted{"RAID array of the right size",
                                                    {"md0_level=1", "md0_members=sda1 sdb1", "md0_bytes=220200960"},
                                                    {{"extractsize", "204800"}},
                                                    "to version 2.3.1.903"}));

namespace {

// The MTU changes the run made to eth0, in order, from the supervisor's record.
std::vector<std::string> Eth0MTUChanges(const SimUnit &unit)
{
    std::vector<std::string> mtus;
    // Each recorded kernel call is a list of fields, and only calls with a fourth field can hold
    // the text searched for.
    for (const auto &call : unit.KernelCalls()) {
        if (call.size() < 4)
            continue;
        // " mtu eth0 " is 10 characters, so the value starts at at + 10 and ends at the next
        // space. With no space, find returns npos and substr takes the rest of the field.
        size_t at = call[3].find(" mtu eth0 ");
        if (at != std::string::npos)
            mtus.push_back(call[3].substr(at + 10, call[3].find(' ', at + 10) - at - 10));
    }
    return mtus;
}

} // namespace

TEST(AdmissionMTU, GigabitLinkIsLoweredForTheRunAndPutBack)
{
    SKIP_WITHOUT_UNITS();
    Admission a({"if_eth0_speed=1000"});
    ASSERT_TRUE(a.Prepare({})) << a.unit.Error();
    ASSERT_TRUE(PutUpdater(a.unit));
    a.Run();
    // With speed 1000, the run sets 1500 and then 9000, in that order, and the settings file keeps
    // the 9000 key afterwards.
    EXPECT_EQ(Eth0MTUChanges(a.unit), (std::vector<std::string>{"1500", "9000"}));
    EXPECT_NE(a.unit.ReadFile("/etc/quorinfo.conf").find("eth0_mtu=\"9000\""), std::string::npos);
}

TEST(AdmissionMTU, SlowerLinkKeepsItsMTUAndGetsItsKeyBack)
{
    SKIP_WITHOUT_UNITS();
    Admission a({"if_eth0_speed=100"});
    ASSERT_TRUE(a.Prepare({})) << a.unit.Error();
    ASSERT_TRUE(PutUpdater(a.unit));
    a.Run();
    // No MTU call is made at speed 100, yet the eth0_mtu key must still be in the settings file
    // after the run.
    EXPECT_TRUE(Eth0MTUChanges(a.unit).empty());
    EXPECT_NE(a.unit.ReadFile("/etc/quorinfo.conf").find("eth0_mtu=\"9000\""), std::string::npos);
}

TEST(AdmissionMTU, OldInstalledBuildLeavesTheMTUAlone)
{
    SKIP_WITHOUT_UNITS();
    // Up to build 350 the flash driver buffer is not reserved and the MTU not lowered.
    Admission a({"if_eth0_speed=1000", "buildnumber=350"});
    ASSERT_TRUE(a.Prepare({})) << a.unit.Error();
    ASSERT_TRUE(PutUpdater(a.unit));
    a.Run();
    EXPECT_TRUE(Eth0MTUChanges(a.unit).empty());
    // No kernel call may carry "405" as its third field for this build; calls with two or fewer
    // fields compare as empty.
    for (const auto &call : a.unit.KernelCalls())
        EXPECT_NE(call.size() > 2 ? call[2] : "", "405");
}

TEST(AdmissionBond, Bond0IsTheOnlyUpInterfaceThatIsNotASlave)
{
    SKIP_WITHOUT_UNITS();
    // eth0 and eth1 are slaves of bond0. Each expected fact is a count followed by that many
    // interface names.
    SimUnit unit("normal", {"if_eth1=veth 1500 up", "if_bond0=ifb 1500 up", "if_eth0_bond=slave", "if_eth1_bond=slave",
                            "if_bond0_bond=master"});
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    SimRun run = unit.Run({kProbe});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto facts = Facts(run.out);
    EXPECT_EQ(facts["if_kind2"], "1 bond0");
    EXPECT_EQ(facts["if_kind1"], "2 eth0 eth1");
    EXPECT_EQ(facts["if_kind3"], "3 bond0 eth0 eth1");
}

TEST(AdmissionRaid, ArrayInformationFromTheUnit)
{
    SKIP_WITHOUT_UNITS();
    // 740229120 bytes is exactly 722880 KiB, which matches md0_size_kib. sdb1 is marked spare, and
    // the expected member list puts it first.
    SimUnit unit("normal", {"md0_level=1", "md0_members=sda1 sdb1", "md0_size_kib=722880", "md0_bytes=740229120",
                            "md0_state_sdb1=spare", "md0_rebuild=1 7 100"});
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    SimRun run = unit.Run({kProbe});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto facts = Facts(run.out);
    EXPECT_EQ(facts["raid_result"], "1");
    EXPECT_EQ(facts["raid_level"], "2");
    EXPECT_EQ(facts["raid_status"], "2"); // one of two disks in sync: degraded
    EXPECT_EQ(facts["raid_bytes"], "740229120");
    EXPECT_EQ(facts["raid_info_bytes"], "740229120");
    EXPECT_EQ(facts["raid_rebuild"], "1 7 100");
    EXPECT_EQ(facts["raid_members"], "/dev/sdb1:4 /dev/sda1:0");
    EXPECT_EQ(facts["hda1"], "1445787 63 83");
}

namespace {

// Writes text at offset of a file of the unit, leaving a hole (NUL bytes, no line end) before it.
bool WriteAt(SimUnit &unit, const std::string &path, long long offset, const std::string &text, bool truncate)
{
    std::string host = unit.HostPath(path);
    // "w" creates or empties the file. "r+" needs the file to exist and keeps its contents, so a
    // later call can add text past what is already there.
    FILE *f = std::fopen(host.c_str(), truncate ? "w" : "r+");
    if (!f)
        return false;
    // Seeking past the end and then writing leaves the gap unwritten, and it reads back as NUL
    // bytes. The file is closed even when the seek or the write failed.
    bool ok = fseeko(f, offset, SEEK_SET) == 0 && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

// Descriptions no package should have, each of them hundreds of MB or GB: the run refuses them
// as unreadable (7) in the memory it needs for a description of a few bytes, measured inside
// the unit.
TEST(AdmissionVersionFile, HostileDescriptionsAreRefusedInBoundedMemory)
{
    SKIP_WITHOUT_UNITS();
    long baseKib = 0;
    {
        Admission a;
        ASSERT_TRUE(a.Prepare({})) << a.unit.Error();
        ASSERT_TRUE(PutUpdater(a.unit));
        ASSERT_TRUE(WriteAt(a.unit, kPackageDir + "/VERSION", 0, "x\n", true));
        // GNU time prints the peak resident size in KiB to stderr after the program's own output,
        // and rfind takes that last occurrence.
        SimRun run = a.unit.Run({"/usr/bin/time", "-f", "maxrss=%M", kPackageDir + "/updater"});
        ASSERT_EQ(run.setupError, "");
        size_t at = run.err.rfind("maxrss=");
        ASSERT_NE(at, std::string::npos) << run.err;
        baseKib = std::stol(run.err.substr(at + 7));
        std::printf("peak memory with a description of 2 bytes: %ld KiB\n", baseKib);
    }
    const std::string keys = VersionText({});
    // 300LL << 20 is 314572800 bytes. (4LL << 30) - 1 puts a single newline as the last byte,
    // making the file exactly 4 GiB after the keys Prepare wrote, since that case does not
    // truncate.
    const struct {
        const char *what;
        long long offset; // of the text after the hole
        std::string text;
        bool truncate;
    } cases[] = {
        {"300 MB line before the keys", 300LL << 20, "\n" + keys, true},
        {"hole of 4 GiB after the keys", (4LL << 30) - 1, "\n", false},
        {"unique of 300 MB", 300LL << 20, "\"\n" + keys, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Admission a;
        ASSERT_TRUE(a.Prepare({})) << a.unit.Error();
        ASSERT_TRUE(PutUpdater(a.unit));
        std::string path = kPackageDir + "/VERSION";
        // The unique case is picked by the prefix of its what text. The opening quote goes at
        // offset 0 and the closing quote, with the keys, after the hole, so one value spans 300
        // MB. Renaming that case changes which branch it takes.
        if (std::string(c.what).rfind("unique", 0) == 0) {
            ASSERT_TRUE(WriteAt(a.unit, path, 0, "unique=\"", true));
            ASSERT_TRUE(WriteAt(a.unit, path, c.offset, c.text, false));
        } else {
            ASSERT_TRUE(WriteAt(a.unit, path, c.offset, c.text, c.truncate));
        }
        SimRun run = a.unit.Run({"/usr/bin/time", "-f", "maxrss=%M", kPackageDir + "/updater"});
        ASSERT_EQ(run.setupError, "");
        EXPECT_EQ(run.exitStatus, 7) << run.err;
        EXPECT_TRUE(a.unit.SyslogHas("the file [" + path + "]"));
        size_t at = run.err.rfind("maxrss=");
        ASSERT_NE(at, std::string::npos) << run.err;
        long kib = std::stol(run.err.substr(at + 7));
        std::printf("peak memory, %s: %ld KiB\n", c.what, kib);
        // The first bound allows at most 1 MiB above the 2-byte baseline; the second caps the peak
        // at 8 MiB whatever the baseline.
        EXPECT_LT(kib, baseKib + 1024) << "peak memory in KiB";
        // What stays is the program itself and the settings snapshot (the unit's trees, a few
        // hundred KiB), held while it is compared and put back.
        EXPECT_LT(kib, 8 * 1024) << "peak memory in KiB";
    }
}
