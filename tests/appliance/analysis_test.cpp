// The admission of a package on a unit built in a private namespace: its settings files, the
// package in "/tmp/upd" and the partitions answered by an sfdisk stand-in. Version numbers and
// model names alone are tested in tests/unit/analysis_test.cpp.
#include <quor/error.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/private_ns.h"
#include "updater/analysis/analysis.h"
#include "updater/analysis/analysis_internal.h"
#include "updater/run/run_state.h"

namespace {

using Keys = std::map<std::string, std::string>;

// The mode is set after writing, so 0200 applies even to a file that already existed; failures are
// ignored.
void WriteText(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// The whole file, or "" when it cannot be opened.
std::string ReadText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One key="value" line per key, in the map's sorted key order; values are not escaped.
void WriteKeys(const std::string &path, const Keys &keys)
{
    std::string text;
    for (const auto &[k, v] : keys)
        text += k + "=\"" + v + "\"\n";
    WriteText(path, text);
}

// Creates each component from the root down, like mkdir -p; errors such as an existing directory
// are ignored, so repeated calls do no harm.
void MakeDirs(const std::string &path)
{
    std::string cur;
    std::stringstream ss(path);
    for (std::string part; std::getline(ss, part, '/');) {
        if (part.empty())
            continue;
        cur += "/" + part;
        mkdir(cur.c_str(), 0755);
    }
}

// Puts the unit's programs in front of the host's: files of `upper` appear in `dir` through an
// overlay, the host's own programs stay visible below them.
bool OverlayPrograms(const std::string &dir, const std::map<std::string, std::string> &scripts)
{
    // The layers live under /tmp/ovl plus the target path (for /usr/bin, /tmp/ovl/usr/bin/upper),
    // so overlays of different directories never share them.
    std::string upper = "/tmp/ovl" + dir + "/upper", work = "/tmp/ovl" + dir + "/work";
    MakeDirs(upper);
    MakeDirs(work);
    for (const auto &[name, text] : scripts)
        WriteText(upper + "/" + name, "#!/bin/sh\n" + text, 0755);
    std::string options = "lowerdir=" + dir + ",upperdir=" + upper + ",workdir=" + work;
    // False when the overlay cannot be mounted here; Build then returns false and the test is
    // skipped.
    return mount("overlay", dir.c_str(), "overlay", 0, options.c_str()) == 0;
}

struct Partition {
    // start is the first sector and sectors the count.
    unsigned long start;
    long long sectors;
};

// A single-disk unit (no RAID) with an installed system, a package in /tmp/upd and the disk's
// partitions 1 and 3 answered by the sfdisk stand-in.
struct Unit {
    // Installed 2.1.s.500 and package 2.2.s.501 of the same model: a newer build that the analysis
    // accepts with 0.
    Keys installed = {{"majorversion", "2"}, {"minorversion", "1"}, {"buildphase", "s"}, {"buildnumber", "500"}};
    Keys package = {{"majorversion", "2"},
                    {"minorversion", "2"},
                    {"buildphase", "s"},
                    {"buildnumber", "501"},
                    {"unique", "quorvane_powerpc_q90r+_1hd"},
                    {"extractsize", "1000"}};
    std::string installedUnique = "quorvane_powerpc_q90r+_1hd";
    // With 512-byte sectors, as the space test's comments count them, 1445661 sectors is far more
    // room than the 1000-byte package needs.
    Partition hda1 = {63, 1445661};
    Partition hda3 = {63, 1000};
    Keys settings = {{"defaultfs", "ext3"}};

    // Builds the unit inside the private namespace; false when the host cannot.
    bool Build() const
    {
        MakeDirs("/etc.defaults");
        MakeDirs("/var/log");
        MakeDirs("/tmp/upd");
        WriteKeys("/etc.defaults/VERSION", installed);
        Keys defaults = {{"unique", installedUnique}, {"supportraid", "no"}, {"defaultfs", "ext2"}};
        // An empty installedUnique leaves the key out entirely, which the "installed unique
        // missing" case relies on.
        if (installedUnique.empty())
            defaults.erase("unique");
        WriteKeys("/etc.defaults/quorinfo.conf", defaults);
        // The unit's own settings; "defaultfs" here differs from the factory value written just
        // above.
        WriteKeys("/etc/quorinfo.conf", settings);
        WriteKeys("/tmp/upd/VERSION", package);
        // The analysis finds the package through the run state's update directory, so it is set
        // before each run.
        std::snprintf(UPDTRunState().szUpdateDir, sizeof(UPDTRunState().szUpdateDir), "%s", "/tmp/upd");
        char szLines[512];
        std::snprintf(szLines, sizeof(szLines),
                      "case \"$3\" in\n"
                      "-N1) echo '/dev/hda1 %lu %llu %lld 83 Linux' ;;\n"
                      "-N3) echo '/dev/hda3 %lu %llu %lld 83 Linux' ;;\n"
                      "esac\n",
                      hda1.start, hda1.start + hda1.sectors - 1, hda1.sectors, hda3.start,
                      hda3.start + hda3.sectors - 1, hda3.sectors);
        return OverlayPrograms("/usr/bin", {{"get_key_value", "echo no\n"}}) &&
               OverlayPrograms("/usr/sbin", {{"sfdisk", szLines}});
    }
};

// "/etc.defaults" is private too: on the host it does not exist, and tests running side by side
// must not share one.
const std::vector<std::string> kDirs = {"/etc", "/etc.defaults", "/var"};

// Runs body on the unit, built in a private namespace.
void OnUnit(const Unit &unit, const std::function<void()> &body)
{
    // Every unit is built from scratch inside its own private run, so no case sees another's
    // files.
    quor::test::RunPrivate(kDirs, [&] {
        if (!unit.Build()) {
            // GTEST_SKIP returns from this lambda, so body never runs on a half-built unit.
            GTEST_SKIP() << "no overlay mounts here";
        }
        body();
    });
}

// Runs the analysis on the unit and checks its result, then whatever more says.
void Analyze(const Unit &unit, int want, const std::function<void()> &more = {})
{
    OnUnit(unit, [&] {
        // want is the whole analysis's return value; more runs afterwards in the same namespace,
        // where the files and flags it reads are still there.
        EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), want);
        if (more)
            more();
    });
}

} // namespace

namespace {

// flag is expected to be 1 for installed builds up to maxBuild inclusive and 0 above it.
struct BoundFlag {
    const char *name;
    int *flag;
    int maxBuild;
};

// The flags that follow from the installed build alone, with their bounds.
const BoundFlag kBoundFlags[] = {
    {"gblRemoveRcAtalk", &gblRemoveRcAtalk, 107},
    {"gblRemovePapdConf", &gblRemovePapdConf, 210},
    {"gblAddFtpAccount", &gblAddFtpAccount, 229},
    {"gblRemoveProfile", &gblRemoveProfile, 250},
    {"gblRemoveJumboFrameScript", &gblRemoveJumboFrameScript, 251},
    {"gblConvertMTUValue", &gblConvertMTUValue, 308},
    {"gblFixFTPPassivePortRange", &gblFixFTPPassivePortRange, 659},
    {"gblDropMediaServerDB", &gblDropMediaServerDB, 867},
    {"gblUpdateRsyncdConf", &gblUpdateRsyncdConf, 483},
    {"gblMoveMTUValue", &gblMoveMTUValue, 547},
    {"gblUpdateRsyncdSecrets", &gblUpdateRsyncdSecrets, 552},
    {"gblUpdateSmmspGroup", &gblUpdateSmmspGroup, 555},
    {"gblConvertUSBBackup", &gblConvertUSBBackup, 681},
    {"gblFixPhotoAttrDirMode", &gblFixPhotoAttrDirMode, 702},
    {"gblRewritePasswdHome", &gblRewritePasswdHome, 770},
    {"gblCreateUserConfigFile", &gblCreateUserConfigFile, 770},
    {"gblCreateMailUsers", &gblCreateMailUsers, 775},
    {"gblConvertNetBackup", &gblConvertNetBackup, 770},
    {"gblConvertCodepage", &gblConvertCodepage, 807},
    {"gblConvertFTPWriteOnly", &gblConvertFTPWriteOnly, 867},
    {"gblDumpDatabases", &gblDumpDatabases, 882},
    {"gblRemoveALB", &gblRemoveALB, 886},
    {"gblConvertFTPBlockIP", &gblConvertFTPBlockIP, 886},
    {"gblRelinkSqueezeErrmsg", &gblRelinkSqueezeErrmsg, 887},
    {"gblRemoveEventTestKey", &gblRemoveEventTestKey, 902},
};

void ClearFlags()
{
    for (const BoundFlag &f : kBoundFlags)
        *f.flag = 0;
    // Every flag the analysis may set is reset, so a value left by an earlier case never counts.
    gnDatabaseUpgradeMask = 0;
    gblCopyBond0MTU = 0;
    gblRestrictPasswordFiles = 0;
    gblWriteablePartition = 0;
    gblRecoverFISDirectory = 0;
    // Starts at 1, so a 0 afterwards shows the analysis cleared it.
    gblReserveMtdBuffer = 1;
}

// Expects exactly the first table's flags of an installed build.
void ExpectFlagsOfBuild(int build, int mask)
{
    // For build 250, gblRemoveProfile (bound 250) is expected 1 and gblRemovePapdConf (bound 210)
    // 0.
    for (const BoundFlag &f : kBoundFlags)
        EXPECT_EQ(*f.flag, build <= f.maxBuild ? 1 : 0) << f.name << " for build " << build;
    // The mask is checked separately: its expected values come from the cases table, not from
    // kBoundFlags.
    EXPECT_EQ(gnDatabaseUpgradeMask, mask) << "build " << build;
    EXPECT_EQ(gblCopyBond0MTU, 0);
    EXPECT_EQ(gblRestrictPasswordFiles, 0);
}

} // namespace

TEST(AnalysisFlags, EachFlagFollowsItsBound)
{
    // A network namespace of its own: no interface is up, so no bond needs its own MTU key.
    quor::test::RunPrivate(kDirs, [] {
        // Network isolation on top of the private directories, inside this test only.
        if (unshare(CLONE_NEWNET) != 0) {
            GTEST_SKIP() << "no network namespace";
        }
        struct {
            int build, mask;
        } cases[] = {{107, 0}, {210, 0}, {308, 0}, {400, 0}, {401, 3}, {424, 3}, {425, 2},
                     {481, 2}, {482, 0}, {659, 0}, {865, 0}, {887, 0}, {902, 0}, {903, 0}};
        for (auto c : cases) {
            // Cleared before each case so the expectations hold for this build alone.
            ClearFlags();
            UPDTSetMigrationFlags(c.build);
            ExpectFlagsOfBuild(c.build, c.mask);
        }
        ClearFlags();
        // 903 is above the largest bound (902), so every flag must stay 0.
        UPDTSetMigrationFlags(903);
        for (const BoundFlag &f : kBoundFlags)
            EXPECT_EQ(*f.flag, 0) << f.name;
    });
}

TEST(AnalysisRefusals, VersionFileAndVersions)
{
    struct Case {
        const char *what;
        // change edits a fresh Unit before it is built, so each case alters only the files it
        // names.
        void (*change)(Unit &);
        int want;
    } cases[] = {
        {"accepted", [](Unit &) {}, 0},
        {"same build", [](Unit &u) { u.package["buildnumber"] = "500"; }, 10},
        {"older build", [](Unit &u) { u.package["buildnumber"] = "499"; }, 10},
        {"installed major 1", [](Unit &u) { u.installed["majorversion"] = "1"; }, 13},
        {"package major 1", [](Unit &u) { u.package["majorversion"] = "1"; }, 13},
        {"installed unique missing", [](Unit &u) { u.installedUnique.clear(); }, 8},
        {"installed major missing", [](Unit &u) { u.installed.erase("majorversion"); }, 6},
        {"installed build not a number", [](Unit &u) { u.installed["buildnumber"] = "x1"; }, 6},
        {"installed major too long", [](Unit &u) { u.installed["majorversion"] = "00002"; }, 6},
        {"installed phase too long", [](Unit &u) { u.installed["buildphase"] = std::string(17, 'b'); }, 6},
        {"package unique missing", [](Unit &u) { u.package.erase("unique"); }, 9},
        {"package unique too long", [](Unit &u) { u.package["unique"] = std::string(33, 'q'); }, 9},
        {"package minor missing", [](Unit &u) { u.package.erase("minorversion"); }, 7},
        {"package extract size missing", [](Unit &u) { u.package.erase("extractsize"); }, 7},
        {"package build zero", [](Unit &u) { u.package["buildnumber"] = "0"; }, 7},
        {"other model", [](Unit &u) { u.package["unique"] = "marpeco_powerpc_1hd"; }, 12},
        {"empty model", [](Unit &u) { u.package["unique"] = ""; }, 12},
        {"model in other case", [](Unit &u) { u.package["unique"] = "QUORVANE_POWERPC_Q90R+_1HD"; }, 0},
        {"installed model longer, same first 32",
         [](Unit &u) {
             // The installed model is 37 characters, the package's 32 capital M, yet they match:
             // only the first 32 count, case ignored, while the 33-character package model is
             // refused with 9.
             u.installedUnique = std::string(32, 'm') + "_rev2";
             u.package["unique"] = std::string(32, 'M');
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new Unit per case, so changes never accumulate.
        Unit unit;
        c.change(unit);
        Analyze(unit, c.want);
    }
}

TEST(AnalysisRefusals, VersionFileMustBeAReadableNonEmptyFile)
{
    struct Case {
        const char *what;
        void (*spoil)();
    } cases[] = {
        {"missing", [] { unlink("/tmp/upd/VERSION"); }},
        {"empty", [] { WriteText("/tmp/upd/VERSION", ""); }},
        {"directory",
         [] {
             unlink("/tmp/upd/VERSION");
             mkdir("/tmp/upd/VERSION", 0755);
         }},
        {"not owner-readable", [] { chmod("/tmp/upd/VERSION", 0200); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Unit unit;
        unit.installedUnique.clear(); // would give 8 if the version file were looked at later
        OnUnit(unit, [&] {
            // spoil runs after Build, so it damages the version file Build just wrote.
            c.spoil();
            EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), 7);
        });
    }
}

// Descriptions no real package has: they are refused as unreadable (7) after reading a few KiB
// at most, whatever their size, and an extract size must be a plain decimal number.
TEST(AnalysisRefusals, HostileDescriptionsAreUnreadable)
{
    struct Case {
        const char *what;
        std::function<void()> spoil;
        int want;
    } cases[] = {
        {"long line before the keys",
         [] { WriteText("/tmp/upd/VERSION", std::string(4097, 'x') + "\n" + ReadText("/tmp/upd/VERSION")); }, 7},
        {"line at the bound",
         [] { WriteText("/tmp/upd/VERSION", std::string(4096, 'x') + "\n" + ReadText("/tmp/upd/VERSION")); }, 0},
        {"hole of 4 GiB after the keys", [] { ASSERT_EQ(truncate("/tmp/upd/VERSION", 4LL << 30), 0); }, 7},
        {"many short lines",
         [] {
             std::string text = ReadText("/tmp/upd/VERSION");
             for (int i = 0; i < 5000; ++i)
                 text += "k=v\n";
             WriteText("/tmp/upd/VERSION", text);
         },
         7},
        {"unique of 300 KB",
         [] {
             WriteText("/tmp/upd/VERSION",
                       "unique=\"" + std::string(300000, 'q') + "\"\n" + ReadText("/tmp/upd/VERSION"));
         },
         7},
    };
    // The first two cases bracket the line limit: a 4096-character line before the keys still
    // passes with 0, one of 4097 is refused with 7.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Unit unit;
        OnUnit(unit, [&] {
            // The 4 GiB case grows the file sparsely with truncate, so the description is large on
            // paper but cheap on disk.
            c.spoil();
            EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), c.want);
        });
    }
    // A sign, a blank, a unit, hex, an exponent or nothing at all each gives 7; only plain decimal
    // digits pass.
    for (const char *size : {"-1", "abc", "1e12", "0x7fffffff", " 5", "+5", "5 KiB", ""}) {
        SCOPED_TRACE(std::string("extractsize [") + size + "]");
        Unit unit;
        unit.package["extractsize"] = size;
        Analyze(unit, 7);
    }
    Unit unit;
    // Leading zeros are still plain decimal: "01000" reads as 1000 and is accepted.
    unit.package["extractsize"] = "01000";
    Analyze(unit, 0);
}

TEST(AnalysisSpace, TenMiBBeyondTheArchive)
{
    Unit unit;
    // With no archive size only the 10 MiB margin has to fit, so the partition size alone decides.
    unit.package["extractsize"] = "0";
    unit.hda1.sectors = 20478; // 10239 KiB
    Analyze(unit, 16, [] {
        EXPECT_NE(ReadText("/tmp/update.message")
                      .find("extramsg=\"System volume is insufficient to extract upgrade "
                            "patch, please backup all files and restore to factory "
                            "default.\""),
                  std::string::npos);
        EXPECT_EQ(gblFixFTPPassivePortRange, 0) << "no flag before the space check passed";
    });
    // 20478 sectors is 10239 KiB, one KiB short of 10240, and gives 16; 20480 sectors is exactly
    // 10240 KiB and passes.
    unit.hda1.sectors = 20480; // 10240 KiB
    Analyze(unit, 0);

    // Sizes whose room check would wrap past the top of the range are refused, not admitted.
    unit.hda1.sectors = 2000000000;
    // The first is INT64_MAX and the second INT64_MAX - 10239, so adding the 10240 KiB margin
    // passes INT64_MAX; the third does not fit in 64 bits.
    for (const char *huge : {"9223372036854775807", "9223372036854765568", "99999999999999999999999"}) {
        unit.package["extractsize"] = huge;
        Analyze(unit, 16);
    }
    OnUnit(unit, [] {
        EXPECT_EQ(IsSystemPartitionSufficient(INT64_MAX), 0);
        // Adding 10240 gives exactly INT64_MAX with no wrap, yet it is still far beyond the
        // partition.
        EXPECT_EQ(IsSystemPartitionSufficient(INT64_MAX - 10240), 0);
        // A negative size is refused, not read as small.
        EXPECT_EQ(IsSystemPartitionSufficient(-1), 0);
    });
}

TEST(AnalysisSpace, ResizeableSingleDiskCountsTheEnlargedPartition)
{
    Unit unit;
    unit.hda1.sectors = 100; // whatever partition 1 holds now
    // Partition 3 starts at 1333332 and is 530082 sectors long; the analysis counts partition 1 as
    // enlarged over it.
    unit.hda3 = {1333332, 530082};
    // Extract size plus the 10240 margin equals 361431 exactly; the two checks below show that
    // fits and one more does not.
    unit.package["extractsize"] = std::to_string(361431 - 10240);
    Analyze(unit, 0, [] {
        EXPECT_EQ(IsSystemPartitionResizeable(), 1);
        EXPECT_EQ(IsSystemPartitionSufficient(361431 - 10240), 1);
        EXPECT_EQ(IsSystemPartitionSufficient(361431 - 10240 + 1), 0);
    });

    struct Case {
        Partition hda3;
        int want;
    } cases[] = {{{1333331, 530082}, 0}, {{1333332, 273042}, 1}, {{1333332, 273043}, 0}};
    for (const Case &c : cases) {
        // The same unit is reused; only hda3 changes per case.
        unit.hda3 = c.hda3;
        OnUnit(unit, [&] { EXPECT_EQ(IsSystemPartitionResizeable(), c.want); });
    }
}

TEST(AnalysisFlags, SetFromTheInstalledBuildUnlessInRamdiskMode)
{
    Unit unit;
    // Build 401 puts the mask at 3 as in the flag table, and 401 is within
    // gblFixFTPPassivePortRange's bound of 659.
    unit.installed["buildnumber"] = "401";
    Analyze(unit, 0, [] {
        EXPECT_EQ(gnDatabaseUpgradeMask, 3);
        EXPECT_EQ(gblFixFTPPassivePortRange, 1);
        EXPECT_EQ(gblReserveMtdBuffer, 1);
        // Each version is written major.minor.phase.build: 2.1.s.401 to 2.2.s.501.
        EXPECT_NE(ReadText("/var/log/quorupdate.log").find("\tUpgrade from version 2.1.s.401 to version 2.2.s.501\n"),
                  std::string::npos);
    });

    unit.installed["buildnumber"] = "284";
    OnUnit(unit, [] {
        // Set after Build and before the analysis; build 284 is within bounds such as
        // gblConvertMTUValue's 308, so all flags at 0 show that ramdisk mode skips them.
        gblRamdiskRoot = 1;
        gblJuniorModel = 1;
        EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), 0);
        for (const BoundFlag &f : kBoundFlags)
            EXPECT_EQ(*f.flag, 0) << f.name;
        EXPECT_EQ(gblRecoverFISDirectory, 1);
        EXPECT_EQ(gblReserveMtdBuffer, 0);
    });
}

TEST(AnalysisWriteable, FirstGenerationUnitsNeedDefaultfsAndRoom)
{
    Unit unit;
    // Build 250 is at gblRemoveProfile's bound, so several flags apply as well.
    unit.installed["buildnumber"] = "250";
    unit.package["unique"] = unit.installedUnique; // one of the first-generation models
    // No settings: /etc/quorinfo.conf holds no defaultfs, which the analysis must then write.
    unit.settings.clear();
    OnUnit(unit, [] {
        mkdir("/writeable", 0755);
        if (mount("tmpfs", "/writeable", "tmpfs", 0, "size=8m") != 0) {
            GTEST_SKIP() << "no tmpfs mounts";
        }
        EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), 0);
        EXPECT_EQ(gblWriteablePartition, 1);
        // The written value is the factory "ext2" that Build puts in /etc.defaults.
        EXPECT_NE(ReadText("/etc/quorinfo.conf").find("defaultfs=\"ext2\"\n"), std::string::npos);
    });
    OnUnit(unit, [&] {
        // Factory settings without defaultfs: the analysis writes "reiserfs" instead, and a 1 MiB
        // /writeable is too small and is refused with 16.
        WriteKeys("/etc.defaults/quorinfo.conf", {{"unique", unit.installedUnique}});
        mkdir("/writeable", 0755);
        if (mount("tmpfs", "/writeable", "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "no tmpfs mounts";
        }
        EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(), 16);
        EXPECT_NE(ReadText("/etc/quorinfo.conf").find("defaultfs=\"reiserfs\"\n"), std::string::npos);
    });
    // Without "/writeable" the layout check does not apply.
    Analyze(unit, 0, [] { EXPECT_EQ(gblWriteablePartition, 0); });
}

TEST(AnalysisMTU, LoweredOnlyWhenTheUnitKeepsItsOwnAndAlwaysPutBack)
{
    struct Case {
        const char *what;
        const char *support; // "supportMTU" of the factory settings, nullptr: absent
        const char *mtu;     // "eth0_mtu", nullptr: absent
        bool lowered;
    } cases[] = {
        {"jumbo frames", "yes", "9000", true},   {"support in capitals", "YES", "4000", true},
        {"no MTU support", "no", "9000", false}, {"already 1500", "yes", "1500", false},
        {"no saved MTU", "yes", nullptr, false}, {"no support key", nullptr, "9000", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        quor::test::RunPrivate(kDirs, [&] {
            // No "eth0" in a network namespace of its own: the live change fails, yet the setter
            // writes the key, which must then be put back.
            if (unshare(CLONE_NEWNET) != 0) {
                GTEST_SKIP() << "no network namespace";
            }
            MakeDirs("/etc.defaults");
            Keys defaults, settings;
            if (c.support)
                defaults["supportMTU"] = c.support;
            if (c.mtu)
                settings["eth0_mtu"] = c.mtu;
            WriteKeys("/etc.defaults/quorinfo.conf", defaults);
            WriteKeys("/etc/quorinfo.conf", settings);
            // Kept to check that restoring puts the file back byte for byte, whether or not it was
            // lowered.
            const std::string before = ReadText("/etc/quorinfo.conf");

            UPDTLowerEth0MTU();
            // "YES" lowers too, so the support value is compared ignoring case; no support key, no
            // saved MTU or one already at 1500 leaves it alone.
            EXPECT_EQ(UPDTRunState().blMTURestore, c.lowered ? 1 : 0);
            if (c.lowered) {
                // The setter rewrites the file with 1500 in place of the saved value, even though
                // the live change fails.
                EXPECT_EQ(ReadText("/etc/quorinfo.conf"), "eth0_mtu=\"1500\"\n");
                ASSERT_NE(UPDTEth0MTUBeforeRun(), nullptr);
                // The value from before the run is kept for the restore, equal to the one written
                // in settings.
                EXPECT_STREQ(UPDTEth0MTUBeforeRun(), c.mtu);
            } else {
                EXPECT_EQ(UPDTEth0MTUBeforeRun(), nullptr);
            }
            UPDTRestoreEth0MTU();
            // Restore also runs when nothing was lowered, and then must leave the file as it was.
            EXPECT_EQ(ReadText("/etc/quorinfo.conf"), before);
        });
    }
}

TEST(AnalysisSpace, RaidUnitWithoutArrayInformationIsRefused)
{
    Unit unit;
    OnUnit(unit, [] {
        // This host has no "/dev/md0" of the unit's: the size cannot be learned.
        ASSERT_TRUE(OverlayPrograms("/usr/bin", {{"get_key_value", "echo yes\n"}}));
        // Even a zero extract size is refused, since the array's size cannot be learned.
        EXPECT_EQ(IsSystemPartitionSufficient(0), 0);
    });
}
