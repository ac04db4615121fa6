// All or nothing for the settings: a run that ends with the old flash puts back the settings it
// recorded before its first change, byte for byte; a run killed half way is finished by the next
// one from its checked backup before the new package is judged; a backup that does not match
// its mark is never restored.
#include "support/sim_unit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using quor::test::SimRun;
using quor::test::SimUnit;
namespace fs = std::filesystem;

namespace {

const std::string kUpdater = std::string(QUOR_BUILD_DIR) + "/updater/updater";
const std::string kPackageDir = "/volume1/upd@te";

// Everything a migration may change, as the unit sees it: type, mode, owner, group and contents
// or link target of each entry. "/etc/alternatives" is the host's, mounted into the unit.
const char *const kSettingsDirs[] = {"/etc",          "/etc.defaults", "/usr/quor/etc",
                                     "/var/packages", "/var/services", "/writeable"};

using Tree = std::map<std::string, std::string>;

std::string ReadHost(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Tree SettingsTree(const SimUnit &unit)
{
    Tree tree;
    for (const char *dir : kSettingsDirs) {
        fs::path host = unit.HostPath(dir);
        std::error_code ec;
        if (!fs::is_directory(host, ec))
            continue;
        for (auto it = fs::recursive_directory_iterator(host, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::string rel = fs::relative(it->path(), host).string();
            if (std::string(dir) == "/etc" && rel.rfind("alternatives", 0) == 0) {
                it.disable_recursion_pending();
                continue;
            }
            struct stat st {};
            if (lstat(it->path().c_str(), &st) != 0)
                continue;
            std::ostringstream e;
            e << std::oct << (st.st_mode & 0177777) << std::dec << " " << st.st_uid << ":" << st.st_gid << " ";
            if (S_ISREG(st.st_mode)) {
                std::string text = ReadHost(it->path());
                // The time a password was set is that of the run that set it.
                for (size_t at = 0; (at = text.find("LCT-", at)) != text.npos; at += 4)
                    text.replace(at + 4, std::min<size_t>(8, text.size() - at - 4), "*");
                e << text;
            } else if (S_ISLNK(st.st_mode))
                e << "-> " << fs::read_symlink(it->path(), ec).string();
            tree[std::string(dir) + "/" + rel] = e.str();
        }
    }
    return tree;
}

// The differences, one line each, for a readable failure.
std::string Diff(const Tree &want, const Tree &have)
{
    std::string out;
    for (const auto &[p, v] : want) {
        auto it = have.find(p);
        if (it == have.end())
            out += "missing " + p + "\n";
        else if (it->second != v)
            out += "differs " + p + "\n";
    }
    for (const auto &[p, v] : have)
        if (!want.count(p))
            out += "added " + p + "\n";
    return out;
}

bool Usable(std::string *why)
{
    *why = SimUnit::Unavailable();
    if (why->empty())
        *why = SimUnit::FlashUnavailable();
    return why->empty();
}

// The first-generation unit with the package of its own model and an empty "/writeable/logs".
std::unique_ptr<SimUnit> Old105()
{
    auto unit = std::make_unique<SimUnit>("old-105");
    EXPECT_TRUE(unit->Ok()) << unit->Error();
    EXPECT_TRUE(unit->PutPackage("normal-update")) << unit->Error();
    EXPECT_TRUE(unit->CopyIn(kUpdater, kPackageDir + "/updater")) << unit->Error();
    std::string version = unit->ReadFile(kPackageDir + "/VERSION");
    std::string model = unit->ReadFile("/etc.defaults/quorinfo.conf");
    auto key = [](const std::string &text) {
        size_t at = text.find("unique=\"");
        return at == text.npos ? std::string() : text.substr(at, text.find('"', at + 8) - at + 1);
    };
    std::string have = key(version), want = key(model);
    EXPECT_FALSE(have.empty() || want.empty());
    version.replace(version.find(have), have.size(), want);
    EXPECT_TRUE(unit->WriteFile(kPackageDir + "/VERSION", version));
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(unit->HostPath("/writeable/logs"), ec))
        fs::remove_all(e.path(), ec);
    return unit;
}

} // namespace

// Step 7 on a first-generation unit with nothing under "/writeable/logs": nothing to copy from
// there, and the update completes.
TEST(SettingsRestore, Old105WithEmptyLogsUpdates)
{
    std::string why;
    if (!Usable(&why))
        GTEST_SKIP() << why;
    auto unit = Old105();
    SimRun run = unit->Run({kPackageDir + "/updater"}, 300);
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, 0) << unit->ReportJson();
    EXPECT_FALSE(unit->Exists("/etc/rc"));
    EXPECT_TRUE(unit->Exists("/volume1/s@vedconfig/quorinfo.conf"));
    EXPECT_FALSE(unit->Exists(kPackageDir + "/b@ckup"));
}

// A configuration step that fails ends the run with 17: the flash is rolled back and every
// setting the earlier steps removed, changed or made is as it was, owner and mode included.
TEST(SettingsRestore, Old105FailedConfigurationLeavesOldFlashAndSettings)
{
    std::string why;
    if (!Usable(&why))
        GTEST_SKIP() << why;
    auto unit = Old105();
    std::error_code ec;
    fs::remove(unit->HostPath("/usr/quor/etc/manutil.conf"), ec);
    ASSERT_TRUE(unit->WriteFile("/usr/quor/etc/manutil.conf/keep", "x\n"));
    const Tree before = SettingsTree(*unit);
    const std::string flash = unit->FlashImage();
    ASSERT_FALSE(flash.empty());

    SimRun run = unit->Run({kPackageDir + "/updater"}, 300);
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, 17) << unit->ReportJson();
    // The steps before the failing one did run.
    EXPECT_TRUE(unit->SyslogHas("Failed to update [/usr/quor/etc/manutil.conf]"));
    EXPECT_TRUE(unit->Exists("/volume1/s@vedconfig/quorinfo.conf"));
    EXPECT_TRUE(unit->FlashImage() == flash) << "the old flash is not back";
    EXPECT_EQ(Diff(before, SettingsTree(*unit)), "");
    EXPECT_TRUE(unit->SyslogHas("settings restored from"));
    EXPECT_NE(
        unit->ReadFile("/var/log/quorupdate.log").find("The settings were restored as they were before the update."),
        std::string::npos);
    EXPECT_FALSE(unit->Exists(kPackageDir + "/b@ckup"));
}

namespace {

// A unit of build 229 with its own "ftp" account. The database start of the configuration stage
// kills the update the first time it runs: the unit is then left with the new flash and the
// settings its pre-flash steps changed.
std::unique_ptr<SimUnit> Build229WithFtp(bool killOnce)
{
    auto unit = std::make_unique<SimUnit>("normal", std::vector<std::string>{"buildnumber=229"});
    EXPECT_TRUE(unit->Ok()) << unit->Error();
    EXPECT_TRUE(unit->PutPackage("normal-update")) << unit->Error();
    EXPECT_TRUE(unit->CopyIn(kUpdater, kPackageDir + "/updater")) << unit->Error();
    std::string passwd = unit->ReadFile("/etc/passwd");
    std::string shadow = unit->ReadFile("/etc/shadow");
    EXPECT_TRUE(unit->WriteFile("/etc/passwd", passwd + "ftp:x:1030:100:Ftp fan:/volume1/ftp:/bin/sh\n"));
    EXPECT_TRUE(
        unit->WriteFile("/etc/shadow", shadow + "ftp:$1$abcdefgh$0123456789abcdefghijkl:14000:0:99999:7:::\n", 0600));
    EXPECT_TRUE(unit->WriteFile("/usr/quor/etc/private/smbpasswd",
                                "ftp:1030:0123456789ABCDEF0123456789ABCDEF:0123456789ABCDEF0123456789ABCDEF:"
                                "[U          ]:LCT-00000000:\n",
                                0600));
    EXPECT_TRUE(unit->WriteFile("/usr/quor/etc/rc.d/S20pgsql.sh",
                                "#!/bin/sh\n[ -e /volume1/killed ] && exit 0\n: > /volume1/killed\nkill -9 $PPID\n",
                                0755));
    if (!killOnce) {
        EXPECT_TRUE(unit->WriteFile("/volume1/killed", ""));
    }
    return unit;
}

} // namespace

// Killed in the configuration stage, then run again: the second run puts the old flash and
// settings back first, and ends exactly as one clean run. A third run on the migrated unit adds
// nothing either: no "ftp2".
TEST(SettingsRestore, KilledInConfigurationThenRetriedConvergesOnTheCleanRun)
{
    std::string why;
    if (!Usable(&why))
        GTEST_SKIP() << why;
    auto clean = Build229WithFtp(false);
    SimRun run = clean->Run({kPackageDir + "/updater"}, 300);
    ASSERT_EQ(run.exitStatus, 0) << clean->ReportJson();
    const Tree cleanTree = SettingsTree(*clean);
    EXPECT_NE(clean->ReadFile("/etc/passwd").find("\nftp1:"), std::string::npos);

    auto unit = Build229WithFtp(true);
    run = unit->Run({kPackageDir + "/updater"}, 300);
    ASSERT_EQ(run.signal, 9) << unit->ReportJson();
    EXPECT_TRUE(unit->Exists(kPackageDir + "/b@ckup/flash.begun"));

    run = unit->Run({kPackageDir + "/updater"}, 300);
    EXPECT_EQ(run.exitStatus, 0) << unit->ReportJson();
    EXPECT_TRUE(unit->SyslogHas("settings restored from"));
    EXPECT_EQ(Diff(cleanTree, SettingsTree(*unit)), "");
    EXPECT_TRUE(unit->FlashImage() == clean->FlashImage());

    // The complete run staged the system archive; the administrator unpacks the package again.
    ASSERT_TRUE(unit->PutPackage("normal-update")) << unit->Error();
    ASSERT_TRUE(unit->CopyIn(kUpdater, kPackageDir + "/updater")) << unit->Error();
    run = unit->Run({kPackageDir + "/updater"}, 300);
    EXPECT_EQ(run.exitStatus, 0) << unit->ReportJson();
    EXPECT_EQ(unit->ReadFile("/etc/passwd").find("\nftp2:"), std::string::npos);
    EXPECT_EQ(Diff(cleanTree, SettingsTree(*unit)), "");
}

namespace {

struct Retry {
    const char *name;
    // What happens to "b@ckup" between the kill and the retry (a shell command in the unit).
    const char *tamper;
    const char *version; // a replacement for the package's build number, or ""
    int exitStatus;
    enum { kOld, kAsKilled, kUpdated } flash; // after the retry
    bool backupKept;
    const char *logLine;
};

void PrintTo(const Retry &r, std::ostream *os)
{
    *os << r.name;
}

class KilledInTheFlashStage : public ::testing::TestWithParam<Retry> {};

} // namespace

// The update killed at its first write of the kernel partition (erased, half the flash new),
// then tried again. A damaged backup or a lost mark stops the retry with 20 before anything is
// erased; a refused package is refused only after the flash and settings are back.
TEST_P(KilledInTheFlashStage, RetryNeverLeavesAMixedFlashWithExit0)
{
    std::string why;
    if (!Usable(&why))
        GTEST_SKIP() << why;
    const Retry &c = GetParam();
    SimUnit unit("normal");
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    ASSERT_TRUE(unit.PutPackage("normal-update")) << unit.Error();
    ASSERT_TRUE(unit.CopyIn(kUpdater, kPackageDir + "/updater")) << unit.Error();
    const std::string flash = unit.FlashImage();
    const Tree settings = SettingsTree(unit);

    unit.SetFlashFaults({"fault kill write mtd1 1"});
    SimRun run = unit.Run({kPackageDir + "/updater"}, 300);
    ASSERT_EQ(run.signal, 9) << unit.ReportJson();
    unit.SetFlashFaults({});
    const std::string killed = unit.FlashImage();
    ASSERT_FALSE(killed == flash);

    if (*c.tamper) {
        run = unit.Run({"/bin/sh", "-c", std::string("cd ") + kPackageDir + "/b@ckup && " + c.tamper});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
    }
    if (*c.version) {
        std::string v = unit.ReadFile(kPackageDir + "/VERSION");
        size_t at = v.find("buildnumber=\"");
        ASSERT_NE(at, std::string::npos);
        v.replace(at, v.find('"', at + 13) - at + 1, std::string("buildnumber=\"") + c.version + "\"");
        ASSERT_TRUE(unit.WriteFile(kPackageDir + "/VERSION", v));
    }
    run = unit.Run({kPackageDir + "/updater"}, 300);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << unit.ReportJson();
    if (c.flash == Retry::kOld) {
        EXPECT_TRUE(unit.FlashImage() == flash) << "the old flash is not back";
        EXPECT_EQ(Diff(settings, SettingsTree(unit)), "");
    } else if (c.flash == Retry::kAsKilled) {
        EXPECT_TRUE(unit.FlashImage() == killed) << "the retry changed the flash";
    } else {
        EXPECT_TRUE(unit.SyslogHas("Congratulation!!"));
        EXPECT_FALSE(unit.FlashImage() == flash || unit.FlashImage() == killed);
    }
    EXPECT_EQ(unit.Exists(kPackageDir + "/b@ckup"), c.backupKept);
    EXPECT_NE(unit.ReadFile("/var/log/quorupdate.log").find(c.logLine), std::string::npos) << c.logLine;
}

INSTANTIATE_TEST_SUITE_P(
    Retries, KilledInTheFlashStage,
    ::testing::Values(
        Retry{"same_package", "", "", 0, Retry::kUpdated, false, "The flash of an interrupted update was restored"},
        Retry{"refused_package", "", "100", 10, Retry::kOld, false, "The flash of an interrupted update was restored"},
        Retry{"flipped_byte", "printf QUOR | dd of=mtd_RedBoot bs=1 seek=100 conv=notrunc 2>/dev/null", "", 20,
              Retry::kAsKilled, true, "does not match its mark: ["},
        Retry{"truncated_file", "truncate -s 4096 mtd_zImage", "", 20, Retry::kAsKilled, true,
              "does not match its mark: ["},
        Retry{"deleted_mark", "rm flash.begun", "", 20, Retry::kAsKilled, true, "A backup without its mark was found"},
        Retry{"deleted_backup_file", "rm 'mtd_RedBoot Config'", "", 20, Retry::kAsKilled, true,
              "does not match its mark: ["}),
    [](const auto &info) { return std::string(info.param.name); });
