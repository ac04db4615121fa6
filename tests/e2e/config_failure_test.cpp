// A configuration update that fails after the flash was written: the run ends with 17, the old
// images are written back from "b@ckup", which then goes, the settings are put back as they were
// before the run, and nothing is staged for the next boot.
#include "support/sim_unit.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using quor::test::SimRun;
using quor::test::SimUnit;

namespace {

const std::string kUpdater = std::string(QUOR_BUILD_DIR) + "/updater/updater";
const std::string kPackageDir = "/volume1/upd@te";

std::string LastLine(const std::string &text)
{
    std::istringstream in(text);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            last = line;
    return last;
}

struct FailingStep {
    const char *name;
    std::vector<std::string> settings;
    // Files put into the unit that make one counting step fail.
    std::vector<std::pair<std::string, std::string>> files;
    const char *stepMessage; // the step's own failure line in the system log
};

void PrintTo(const FailingStep &c, std::ostream *os)
{
    *os << c.name;
}

// An installed build of 229 adds the FTP accounts. A user's own "ftp" account with ftp1 to
// ftp127 all taken leaves no name for its copy, so the step fails before it writes anything.
std::string PasswdWithoutAFreeFtpName()
{
    std::string passwd = "root:x:0:0:root:/root:/bin/sh\n"
                         "nobody:x:65534:65534:nobody:/nonexistent:/bin/false\n"
                         "ftp:x:1030:100:Ftp fan:/volume1/ftp:/bin/sh\n";
    for (int i = 1; i <= 127; ++i)
        passwd += "ftp" + std::to_string(i) + ":x:" + std::to_string(1030 + i) + ":100::/volume1/h:/bin/sh\n";
    return passwd;
}

class ConfigFailure : public ::testing::TestWithParam<FailingStep> {};

} // namespace

TEST_P(ConfigFailure, EndsWith17AndTheOldFlash)
{
    if (!SimUnit::Unavailable().empty())
        GTEST_SKIP() << SimUnit::Unavailable();
    if (!SimUnit::FlashUnavailable().empty())
        GTEST_SKIP() << SimUnit::FlashUnavailable();
    const FailingStep &c = GetParam();

    SimUnit unit("normal", c.settings);
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    ASSERT_TRUE(unit.PutPackage("normal-update", kPackageDir)) << unit.Error();
    ASSERT_TRUE(unit.CopyIn(kUpdater, kPackageDir + "/updater")) << unit.Error();
    for (const auto &[path, content] : c.files)
        ASSERT_TRUE(unit.WriteFile(path, content)) << unit.Error();
    const std::string passwd = unit.ReadFile("/etc/passwd");
    const std::string flashBefore = unit.FlashImage();
    ASSERT_FALSE(flashBefore.empty());

    SimRun run = unit.Run({kPackageDir + "/updater"}, 300);
    ASSERT_EQ(run.setupError, "");
    EXPECT_EQ(run.exitStatus, 17) << unit.ReportJson();

    // The administration pages see the configuration stage fail with 17.
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), std::make_pair('C', -17));
    EXPECT_EQ(unit.ReadFile("/tmp/update.progress").substr(0, 5), "C:-17");
    EXPECT_TRUE(unit.SyslogHas(c.stepMessage)) << c.stepMessage;
    EXPECT_TRUE(unit.SyslogHas("Turn on the reinstall library flag...!!"));
    EXPECT_FALSE(unit.SyslogHas("UPDTRollBack() fail"));
    EXPECT_FALSE(unit.SyslogHas("Congratulation!!"));
    const std::string lastLogLine = LastLine(unit.ReadFile("/var/log/quorupdate.log"));
    EXPECT_TRUE(lastLogLine.ends_with("\tFailed to accomplish the update! (errno = 17)")) << lastLogLine;

    // The rewrite was undone byte for byte (the rollback wrote the kernel partition back, so
    // the equality is not that of an untouched flash) and its backup removed afterwards.
    EXPECT_TRUE(unit.SyslogHas("QUORMTDErasePartition(/dev/mtd1)"));
    EXPECT_TRUE(unit.FlashImage() == flashBefore) << "the flash differs from the one before the run";
    EXPECT_FALSE(unit.Exists(kPackageDir + "/b@ckup"));
    EXPECT_TRUE(unit.SyslogHas("szCmd=[/bin/rm -rf " + kPackageDir + "/b@ckup]"));

    // Nothing is staged for a boot into the new system.
    EXPECT_TRUE(unit.Exists(kPackageDir + "/hda1.tgz"));
    EXPECT_FALSE(unit.Exists("/volume1/QuorUpgrade.tar.gz"));
    EXPECT_FALSE(unit.Exists("/.NormalShutdown"));

    // The configuration steps that ran before and after the failing one are undone with it.
    EXPECT_EQ(unit.ReadFile("/etc/passwd"), passwd);
    EXPECT_TRUE(unit.SyslogHas("settings restored from"));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ConfigFailure,
    ::testing::Values(FailingStep{"ftp_accounts",
                                  {"buildnumber=229"},
                                  {{"/etc/passwd", PasswdWithoutAFreeFtpName()}},
                                  "Failed to add ftp user/group."},
                      // "manutil.conf" is removed on every update; a directory in its place cannot be.
                      FailingStep{"manutil_removal",
                                  {},
                                  {{"/usr/quor/etc/manutil.conf/kept", "x\n"}},
                                  "Failed to update [/usr/quor/etc/manutil.conf], errno=(21)"}),
    [](const auto &info) { return std::string(info.param.name); });
