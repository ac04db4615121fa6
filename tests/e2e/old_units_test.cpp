// Whole updates of units installed with older builds: each profile carries the settings files of
// its era, the normal package is applied to it, and the settings files afterwards are compared
// with the ones the migrations must leave (tests/e2e/old_units/<profile>/), also when the update
// is tried a second time after a failed flash rewrite. The run report names what changed.
#include "support/sim_unit.h"
#include "support/temp_dir.h"

#include "launcher/config_diff.h"
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using quor::test::SimRun;
using quor::test::SimUnit;
namespace fs = std::filesystem;

namespace {

const std::string kUpdater = std::string(QUOR_BUILD_DIR) + "/updater/updater";
const std::string kExpected = std::string(QUOR_SOURCE_DIR) + "/tests/e2e/old_units";
const std::string kPackageDir = "/volume1/upd@te";

// Where the migrations write, as the unit sees it.
const char *const kSettingsDirs[] = {"/etc",          "/etc.defaults",        "/usr/quor/etc", "/var/services",
                                     "/var/packages", "/volume1/s@vedconfig", "/writeable"};

using Files = std::map<std::string, std::string>; // unit path -> contents

std::string ReadHostFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Regular files below unit directories, by unit path.
Files UnitFiles(const SimUnit &unit)
{
    Files files;
    for (const char *dir : kSettingsDirs) {
        fs::path host = unit.HostPath(dir);
        std::error_code ec;
        if (!fs::is_directory(host, ec))
            continue;
        for (auto it = fs::recursive_directory_iterator(host, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file() && !it->is_symlink())
                files[std::string(dir) + "/" + fs::relative(it->path(), host).string()] = ReadHostFile(it->path());
    }
    return files;
}

// Files of an expected tree, by unit path.
Files ExpectedTree(const std::string &profile, const char *part)
{
    Files files;
    fs::path root = fs::path(kExpected) / profile / part;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file())
            files["/" + fs::relative(it->path(), root).string()] = ReadHostFile(it->path());
    return files;
}

struct Mode {
    std::string path;
    int mode; // permission bits afterwards
    int gid;  // group afterwards, -1 for any
};

struct OldUnit {
    const char *profile;
    std::vector<std::string> removed; // files the migrations remove
    std::vector<Mode> modes;
    std::vector<std::pair<std::string, std::string>> links; // path -> link target afterwards; "" for a plain file
    std::vector<std::string> blocked;                       // addresses of the auto-block list afterwards, in order
};

void PrintTo(const OldUnit &u, std::ostream *os)
{
    *os << u.profile;
}

// The unit with the normal package and this build's program in its update directory. The
// first-generation unit needs the package of its own model, which is the normal one by its
// images: its version description names that model.
std::unique_ptr<SimUnit> MakeUnit(const OldUnit &u)
{
    auto unit = std::make_unique<SimUnit>(u.profile);
    EXPECT_TRUE(unit->Ok()) << unit->Error();
    EXPECT_TRUE(unit->PutPackage("normal-update")) << unit->Error();
    EXPECT_TRUE(unit->CopyIn(kUpdater, kPackageDir + "/updater")) << unit->Error();
    std::string model = unit->ReadFile("/etc.defaults/quorinfo.conf");
    std::smatch m;
    std::string version = unit->ReadFile(kPackageDir + "/VERSION");
    if (std::regex_search(model, m, std::regex("unique=\"([^\"]*)\"")))
        version = std::regex_replace(version, std::regex("unique=\"[^\"]*\""), "unique=\"" + m[1].str() + "\"");
    EXPECT_TRUE(unit->WriteFile(kPackageDir + "/VERSION", version));
    return unit;
}

// What the files must be after a complete update: the unit's files before it, with the
// migrations' results laid over them and the removed files gone.
Files ExpectedAfter(const OldUnit &u, const Files &before)
{
    Files expected = before;
    for (const std::string &p : u.removed)
        expected.erase(p);
    for (const auto &[p, target] : u.links)
        if (!target.empty())
            expected.erase(p);
    for (const auto &[p, text] : ExpectedTree(u.profile, "after"))
        expected[p] = text;
    return expected;
}

// A leftover of a rewrite: a temporary file beside a settings file ("passwd.Ab12Cd").
bool IsLeftoverOf(const std::string &path, const Files &expected)
{
    for (const auto &[p, text] : expected)
        if (path.size() > p.size() + 1 && path.compare(0, p.size() + 1, p + ".") == 0)
            return true;
    return false;
}

void ExpectSettings(const OldUnit &u, const SimUnit &unit, const Files &before)
{
    Files expected = ExpectedAfter(u, before);
    Files after = UnitFiles(unit);
    for (const auto &[p, text] : expected) {
        auto it = after.find(p);
        if (it == after.end()) {
            ADD_FAILURE() << p << " is missing";
            continue;
        }
        EXPECT_EQ(it->second, text) << p;
    }
    for (const auto &[p, text] : after)
        if (!expected.count(p)) {
            EXPECT_FALSE(IsLeftoverOf(p, expected)) << p << " is left over";
        }
    for (const std::string &p : u.removed)
        EXPECT_FALSE(unit.Exists(p)) << p;
    for (const Mode &m : u.modes) {
        struct stat sb {};
        ASSERT_EQ(lstat(unit.HostPath(m.path).c_str(), &sb), 0) << m.path;
        EXPECT_EQ(sb.st_mode & 07777, static_cast<mode_t>(m.mode)) << m.path;
        if (m.gid >= 0) {
            EXPECT_EQ(sb.st_gid, static_cast<gid_t>(m.gid)) << m.path;
        }
    }
    for (const auto &[p, target] : u.links) {
        std::error_code ec;
        fs::path host = unit.HostPath(p);
        if (target.empty()) {
            EXPECT_FALSE(fs::is_symlink(host, ec)) << p;
        } else {
            EXPECT_EQ(fs::read_symlink(host, ec).string(), target) << p;
        }
    }
    // The auto-block list holds the time of the run: its addresses are compared, and every
    // entry must carry a time.
    if (!u.blocked.empty()) {
        std::string list = ReadHostFile(unit.HostPath("/etc/quorIPs.deny"));
        ASSERT_EQ(list.size(), 8 * u.blocked.size()) << "/etc/quorIPs.deny";
        for (size_t i = 0; i < u.blocked.size(); ++i) {
            uint32_t when = 0;
            in_addr addr{};
            std::memcpy(&when, list.data() + 8 * i, 4);
            std::memcpy(&addr.s_addr, list.data() + 8 * i + 4, 4);
            EXPECT_NE(when, 0u) << i;
            EXPECT_EQ(inet_ntoa(addr), u.blocked[i]) << i;
        }
    }
}

// Settings files the report covers (the others are the test's own view of the unit).
bool InReport(const std::string &p)
{
    for (const char *dir : {"/etc/", "/etc.defaults/", "/usr/quor/etc/", "/volume1/s@vedconfig/"})
        if (p.rfind(dir, 0) == 0)
            return true;
    return p.rfind("/var/services/NetBackup/", 0) == 0 && fs::path(p).filename() == "configbackup.dss";
}

// The run report names every settings file that the update changed, and none that it left as
// it was.
void ExpectReportNamesChanges(const OldUnit &u, const SimUnit &unit, const Files &before)
{
    Files expected = ExpectedAfter(u, before);
    std::set<std::string> named;
    std::string json = unit.ReportJson();
    std::regex entry("\\{\"path\":\"([^\"]*)\",\"change\":\"([a-z]*)\"");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), entry); it != std::sregex_iterator(); ++it)
        named.insert((*it)[1].str());

    std::set<std::string> paths;
    for (const auto &[p, text] : before)
        paths.insert(p);
    for (const auto &[p, text] : expected)
        paths.insert(p);
    std::set<std::string> modeChecked;
    for (const Mode &m : u.modes)
        modeChecked.insert(m.path);
    for (const std::string &p : paths) {
        if (!InReport(p))
            continue;
        auto b = before.find(p);
        auto e = expected.find(p);
        bool changed = b == before.end() || e == expected.end() || b->second != e->second;
        if (changed) {
            EXPECT_TRUE(named.count(p)) << p << " changed but is not in the report";
        } else if (!modeChecked.count(p)) {
            EXPECT_FALSE(named.count(p)) << p << " did not change but is in the report";
        }
    }
}

class OldUnitUpdate : public ::testing::TestWithParam<OldUnit> {
protected:
    void SetUp() override
    {
        if (!SimUnit::Unavailable().empty())
            GTEST_SKIP() << SimUnit::Unavailable();
        if (!SimUnit::FlashUnavailable().empty())
            GTEST_SKIP() << SimUnit::FlashUnavailable();
    }
};

TEST_P(OldUnitUpdate, LeavesTheSettingsOfTheNewBuild)
{
    const OldUnit &u = GetParam();
    auto unit = MakeUnit(u);
    Files before = UnitFiles(*unit);
    SimRun run = unit->Run({kPackageDir + "/updater"});
    ASSERT_EQ(run.setupError, "");
    ASSERT_EQ(run.exitStatus, 0) << unit->ReportJson();
    ExpectSettings(u, *unit, before);
    ExpectReportNamesChanges(u, *unit, before);
}

// The migrations before the flash are not undone when the rewrite fails; the update tried again
// meets their results and must come to the same files.
TEST_P(OldUnitUpdate, SecondRunAfterAFailedRewriteLeavesTheSameSettings)
{
    const OldUnit &u = GetParam();
    auto unit = MakeUnit(u);
    Files before = UnitFiles(*unit);
    unit->SetFlashFaults({"fault fail write mtd1 1 EIO 3"}); // every attempt at the kernel
    SimRun failed = unit->Run({kPackageDir + "/updater"});
    ASSERT_EQ(failed.setupError, "");
    ASSERT_EQ(failed.exitStatus, 20) << unit->ReportJson();
    EXPECT_FALSE(unit->SyslogHas("UPDTRollBack() fail"));

    unit->SetFlashFaults({});
    SimRun again = unit->Run({kPackageDir + "/updater"});
    ASSERT_EQ(again.setupError, "");
    ASSERT_EQ(again.exitStatus, 0) << unit->ReportJson();
    ExpectSettings(u, *unit, before);
}

// Removed on every update.
std::vector<std::string> With(std::vector<std::string> more)
{
    more.insert(more.end(), {"/usr/quor/etc/manutil.conf", "/usr/quor/etc/php.ini"});
    return more;
}

// The rsyncd files of the builds up to 483 and 552: the configuration 0644, the secrets 0640 for
// root and group 25.
const std::vector<Mode> kRsyncdModes = {{"/etc/rsyncd.conf", 0644, -1}, {"/etc/rsyncd.secrets", 0640, 25}};

std::vector<Mode> Plus(std::vector<Mode> a, const std::vector<Mode> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const char kErrmsg[] = "/var/packages/SqueezeCenter/target/MySQL/errmsg.sys";

INSTANTIATE_TEST_SUITE_P(
    Builds, OldUnitUpdate,
    ::testing::Values(
        // The first flash layout: its writable area is saved, its start-up files and the
        // services of the time go.
        OldUnit{"old-105",
                With({"/etc/rc", "/etc/fstab", "/etc/profile", "/usr/quor/etc/rc.atalk", "/usr/quor/etc/papd.conf",
                      "/usr/quor/etc/rc.d/S78JumboFrame.sh"}),
                kRsyncdModes,
                {},
                {}},
        // A network backup target's configuration backup moves into a new "@app".
        OldUnit{"old-300",
                With({"/var/services/NetBackup/nas2/configbackup.dss"}),
                Plus(kRsyncdModes, {{"/var/services/NetBackup/nas2/@app", 0755, -1}}),
                {},
                {}},
        // The USB backup job becomes a local backup set run by the same schedule; the share
        // marked "ftp write only" gets the three FTP options. The job named no shares, that is
        // every share: the set lists the ordinary ones (the USB share is not one), although
        // this build has no "/etc/quoruser.conf" yet for the share database's lookups.
        OldUnit{"old-450", With({"/var/services/NetBackup/offsite/configbackup.dss"}), kRsyncdModes, {}, {}},
        // The network backup sets list their shares; the bond leaves adaptive load balancing.
        OldUnit{"old-770",
                With({"/var/services/NetBackup/nas7/configbackup.dss"}),
                {{"/var/services/NetBackup/nas7/@app", 0755, -1}},
                {},
                {}},
        // The media server's own copy of its message file becomes a link to the system's; the
        // addresses blocked for FTP move to the auto-block list, sorted.
        OldUnit{"old-866",
                With({}),
                {},
                {{kErrmsg, "/usr/quor/mysql/share/mysql/english/errmsg.sys"}},
                {"192.168.1.61", "192.168.1.77"}},
        OldUnit{"old-902", With({}), {}, {{kErrmsg, ""}}, {}}),
    [](const auto &info) {
        std::string name = info.param.profile;
        return name.replace(name.find('-'), 1, "_");
    });

// ---- A failed configuration step --------------------------------------------------------------

// A removal the migration counts that fails (here a directory where the old build's file was)
// makes the configuration step fail: the run ends with 17 at stage 'C' and the old flash images
// are put back, nothing is staged; the other migrations of the run are undone with it.
TEST(OldUnitConfigFailure, EndsWith17AndRollsTheFlashBack)
{
    if (!SimUnit::Unavailable().empty())
        GTEST_SKIP() << SimUnit::Unavailable();
    if (!SimUnit::FlashUnavailable().empty())
        GTEST_SKIP() << SimUnit::FlashUnavailable();
    auto unit = MakeUnit(OldUnit{"old-902", {}, {}, {}, {}});
    std::error_code ec;
    fs::remove(unit->HostPath("/usr/quor/etc/manutil.conf"), ec);
    ASSERT_TRUE(unit->WriteFile("/usr/quor/etc/manutil.conf/keep", "x\n"));
    std::string flash = unit->FlashImage();
    ASSERT_FALSE(flash.empty());
    const Files before = UnitFiles(*unit);

    SimRun run = unit->Run({kPackageDir + "/updater"});
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, 17) << unit->ReportJson();
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), std::make_pair('C', -17));
    EXPECT_TRUE(unit->SyslogHas("Failed to update [/usr/quor/etc/manutil.conf]"));
    EXPECT_FALSE(unit->SyslogHas("UPDTRollBack() fail"));
    EXPECT_TRUE(unit->FlashImage() == flash) << "the old flash is not back";
    EXPECT_TRUE(unit->Exists(kPackageDir + "/hda1.tgz"));
    EXPECT_FALSE(unit->Exists("/volume1/QuorUpgrade.tar.gz"));
    EXPECT_FALSE(unit->Exists(kPackageDir + "/b@ckup"));

    Files after = UnitFiles(*unit);
    EXPECT_TRUE(after == before) << "the settings differ from those before the run";
    EXPECT_EQ(after["/usr/quor/etc/manutil.conf/keep"], "x\n");
}

// ---- A full disk --------------------------------------------------------------------------------

// The regular files below a host directory, named as below unitDir.
Files FilesBelow(const fs::path &host, const std::string &unitDir)
{
    Files files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(host, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), host).string();
        if (it->is_regular_file() && !it->is_symlink() && rel.rfind("alternatives/", 0) != 0)
            files[unitDir + "/" + rel] = ReadHostFile(it->path());
    }
    return files;
}

// With no room left in /etc every rewrite of a settings file fails: the step fails as it would
// on any write error (the FTP port fix stops the run before the flash, the others only log),
// and every file is still whole, with no temporary file left beside it. /etc is a full tmpfs
// for the run, copied out to /volume1/etc-after when the program has ended.
TEST(OldUnitFullDisk, EverySettingsFileStaysWhole)
{
    if (!SimUnit::Unavailable().empty())
        GTEST_SKIP() << SimUnit::Unavailable();
    if (!SimUnit::FlashUnavailable().empty())
        GTEST_SKIP() << SimUnit::FlashUnavailable();
    struct {
        const char *profile;
        int exitStatus;
        const char *logLine;
    } cases[] = {
        {"old-450", 21, "QUORINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[50127]) fail"},
        // The first settings write that fails stops the run before the flash.
        {"old-770", 21, "a settings file could not be written, the update stops before the flash"},
    };
    const std::string script = "cp -a /etc /tmp/etc.orig && mount -t tmpfs -o size=4m,mode=755 quor-full /etc && "
                               "cp -a /tmp/etc.orig/. /etc/ && { dd if=/dev/zero of=/etc/.fill bs=4k 2>/dev/null; " +
                               kPackageDir +
                               "/updater; rc=$?; rm -f /etc/.fill; mkdir -p /volume1/etc-after && "
                               "cp -a /etc/. /volume1/etc-after/; exit $rc; }";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.profile);
        auto unit = MakeUnit(OldUnit{c.profile, {}, {}, {}, {}});
        Files before = FilesBelow(unit->HostPath("/etc"), "/etc");
        SimRun run = unit->Run({"/bin/sh", "-c", script});
        ASSERT_EQ(run.setupError, "");
        EXPECT_EQ(run.exitStatus, c.exitStatus) << unit->ReportJson();
        EXPECT_TRUE(unit->SyslogHas(c.logLine)) << unit->ReportJson();
        ASSERT_TRUE(unit->Exists("/volume1/etc-after/quorinfo.conf"));
        EXPECT_EQ(FilesBelow(unit->HostPath("/volume1/etc-after"), "/etc"), before);
    }
}

// ---- The report's diff ------------------------------------------------------------------------

// The unit may plant links, FIFOs and directories among its settings files: the report names
// a link by its text and never opens what it leads to, and a FIFO neither blocks the launcher
// nor appears.
TEST(SettingsDiff, LinksInTheUnitDoNotReachTheHostsFiles)
{
    if (!SimUnit::Unavailable().empty())
        GTEST_SKIP() << SimUnit::Unavailable();
    quor::test::TempDir host;
    host.write("secret", "a line of the host only\n");
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    SimRun run = unit.Run({"/bin/sh", "-c",
                           "ln -s " + host.file("secret") + " /etc/leak && ln -s " + host.path() +
                               " /usr/quor/etc/leakdir && mkfifo /etc/fifo && echo 'x=\"1\"' > /etc/new.conf"},
                          30);
    ASSERT_EQ(run.setupError, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::string report = unit.ReportJson();
    EXPECT_EQ(report.find("a line of the host only"), std::string::npos) << report;
    std::map<std::string, nlohmann::json> changes;
    const nlohmann::json parsed = nlohmann::json::parse(report);
    for (const auto &c : parsed["settings_changes"])
        changes[c["path"].get<std::string>()] = c;
    ASSERT_TRUE(changes.count("/etc/leak")) << report;
    EXPECT_EQ(changes["/etc/leak"]["change"], "created");
    EXPECT_EQ(changes["/etc/leak"]["binary"], true);
    ASSERT_TRUE(changes.count("/etc/new.conf")) << report;
    EXPECT_EQ(changes["/etc/new.conf"]["change"], "created");
    EXPECT_EQ(changes["/etc/new.conf"]["binary"], false);
    EXPECT_FALSE(changes.count("/etc/fifo")) << report;
    for (const auto &[path, c] : changes)
        EXPECT_NE(path.rfind("/usr/quor/etc/leakdir/", 0), 0u) << report;
}

TEST(SettingsDiff, UnifiedDiffOfTypicalChanges)
{
    using quor::sim::UnifiedDiff;
    struct {
        const char *name, *before, *after, *diff;
    } cases[] = {
        {"equal", "a\nb\n", "a\nb\n", ""},
        {"one line replaced", "a\nb\nc\n", "a\nB\nc\n", "--- x\n+++ y\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
        // Far apart: two hunks with three lines of context each.
        {"two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", "0\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n13\n",
         "--- x\n+++ y\n@@ -1,4 +1,4 @@\n-1\n+0\n 2\n 3\n 4\n@@ -9,4 +9,4 @@\n 9\n 10\n 11\n-12\n+13\n"},
        // Six unchanged lines between two changes join them into one hunk.
        {"joined hunks", "1\n2\n3\n4\n5\n6\n7\n8\n", "0\n2\n3\n4\n5\n6\n7\n9\n",
         "--- x\n+++ y\n@@ -1,8 +1,8 @@\n-1\n+0\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+9\n"},
        {"created", "", "a\nb\n", "--- x\n+++ y\n@@ -0,0 +1,2 @@\n+a\n+b\n"},
        {"removed", "a\n", "", "--- x\n+++ y\n@@ -1 +0,0 @@\n-a\n"},
        {"insert at the end", "a\nb\nc\nd\n", "a\nb\nc\nd\ne\n", "--- x\n+++ y\n@@ -2,3 +2,4 @@\n b\n c\n d\n+e\n"},
        {"missing line end", "a\nb", "a\nb\n",
         "--- x\n+++ y\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
        {"lines dropped from the middle", "k\nv1\nr\nv2\nz\n", "k\nr\nz\n",
         "--- x\n+++ y\n@@ -1,5 +1,3 @@\n k\n-v1\n r\n-v2\n z\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnifiedDiff("x", "y", c.before, c.after), c.diff) << c.name;
}

// The hunks applied to the text before give the text after, and keep to three lines of context,
// for random edits of random texts (lines from a small alphabet, so that many lines repeat).
TEST(SettingsDiff, HunksTurnTheOldTextIntoTheNew)
{
    std::mt19937 rng(20261214);
    auto text = [&](int lines) {
        std::string t;
        for (int i = 0; i < lines; ++i)
            t += std::string(1, static_cast<char>('a' + rng() % 4)) + "\n";
        return t;
    };
    for (int round = 0; round < 500; ++round) {
        std::string before = text(static_cast<int>(rng() % 30)), after = before;
        for (int e = static_cast<int>(rng() % 6); e > 0; --e) {
            size_t at = after.empty() ? 0 : (rng() % (after.size() / 2 + 1)) * 2;
            if (rng() % 2 && at < after.size())
                after.erase(at, 2);
            else
                after.insert(at, text(1));
        }
        if (rng() % 8 == 0 && !after.empty())
            after.pop_back(); // no line end at the end
        std::string diff = quor::sim::UnifiedDiff("x", "y", before, after);
        SCOPED_TRACE(before + "=>\n" + after + "diff:\n" + diff);

        // Apply: copy the old lines up to each hunk, then its context and added lines.
        std::vector<std::string> old, out;
        std::istringstream in(before);
        for (std::string l; std::getline(in, l);)
            old.push_back(l);
        std::istringstream d(diff);
        std::string line;
        std::getline(d, line);
        std::getline(d, line);
        size_t next = 0;
        std::vector<std::string> hunk; // lines of the current hunk, for its counts and context
        size_t wantOld = 0, wantNew = 0;
        auto closeHunk = [&] {
            size_t o = 0, n = 0, lead = 0, trail = 0, run = 0, longest = 0;
            bool changed = false;
            for (const std::string &h : hunk) {
                o += h[0] != '+';
                n += h[0] != '-';
                run = h[0] == ' ' ? run + 1 : 0;
                if (!changed && h[0] == ' ')
                    ++lead;
                if (h[0] != ' ')
                    changed = true;
                else if (changed)
                    longest = std::max(longest, run);
                trail = run;
            }
            EXPECT_EQ(o, wantOld);
            EXPECT_EQ(n, wantNew);
            EXPECT_LE(lead, 3u);
            EXPECT_LE(trail, 3u);
            EXPECT_LE(longest, 6u);
            hunk.clear();
        };
        std::regex header("@@ -([0-9]+)(,([0-9]+))? \\+([0-9]+)(,([0-9]+))? @@");
        while (std::getline(d, line)) {
            std::smatch m;
            if (std::regex_match(line, m, header)) {
                if (!hunk.empty())
                    closeHunk();
                size_t start = std::stoul(m[1]);
                wantOld = m[3].matched ? std::stoul(m[3]) : 1;
                wantNew = m[6].matched ? std::stoul(m[6]) : 1;
                size_t first = wantOld == 0 ? start : start - 1;
                ASSERT_GE(first, next);
                while (next < first)
                    out.push_back(old[next++]);
            } else if (line != "\\ No newline at end of file") {
                ASSERT_FALSE(line.empty());
                hunk.push_back(line);
                if (line[0] != '+')
                    ++next;
                if (line[0] != '-')
                    out.push_back(line.substr(1));
            }
        }
        if (!hunk.empty())
            closeHunk();
        while (next < old.size())
            out.push_back(old[next++]);
        std::string rebuilt;
        for (const std::string &l : out)
            rebuilt += l + "\n";
        if (!after.empty() && after.back() != '\n')
            rebuilt.pop_back();
        EXPECT_EQ(rebuilt, after);
        EXPECT_EQ(diff.empty(), before == after);
    }
}

TEST(SettingsDiff, ChangesNameTheKindOfEachFile)
{
    using namespace quor::sim;
    SettingsFile text, binary, link;
    text.text = "a=\"1\"\n";
    text.mode = 0644;
    binary.text = std::string("DSS\0\1", 5);
    binary.mode = 0644;
    link.link = true;
    link.text = "/usr/quor/x";
    SettingsFile secret = text;
    secret.mode = 0640;
    secret.gid = 25;

    SettingsFile plain = text, encoded = text;
    plain.text = "bk|bk:pass\n";
    encoded.text = "bk|Yms6cGFzcwA=\n";

    SettingsSnapshot before = {
        {"/etc/a", text}, {"/etc/b", binary}, {"/etc/s", text}, {"/etc/same", text}, {"/etc/rsyncd.secrets", plain}};
    SettingsSnapshot after = {
        {"/etc/b", link}, {"/etc/c", text}, {"/etc/s", secret}, {"/etc/same", text}, {"/etc/rsyncd.secrets", encoded}};
    auto changes = DiffSettings(before, after);
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[0].path, "/etc/a");
    EXPECT_EQ(changes[0].change, "removed");
    EXPECT_EQ(changes[0].diff, "--- /etc/a\tbefore the run\n+++ /dev/null\n@@ -1 +0,0 @@\n-a=\"1\"\n");
    EXPECT_EQ(changes[1].path, "/etc/b");
    EXPECT_EQ(changes[1].change, "changed");
    EXPECT_TRUE(changes[1].binary);
    EXPECT_EQ(changes[1].diff, "");
    EXPECT_EQ(changes[1].note, "mode 0644, owner 0:0 -> symbolic link to /usr/quor/x");
    EXPECT_EQ(changes[2].change, "created");
    EXPECT_FALSE(changes[2].binary);
    // Only the permissions changed: named, without a diff.
    // A file of secrets is named, never shown.
    EXPECT_EQ(changes[3].path, "/etc/rsyncd.secrets");
    EXPECT_TRUE(changes[3].secret);
    EXPECT_EQ(changes[3].diff, "");
    EXPECT_EQ(changes[4].path, "/etc/s");
    EXPECT_EQ(changes[4].note, "mode 0644, owner 0:0 -> mode 0640, owner 0:25");
    EXPECT_EQ(changes[4].diff, "");
}

} // namespace
