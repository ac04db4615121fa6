// Links and FIFOs that an ordinary user of the unit plants in "/tmp" before an update: the run
// (as root) must neither write or create through them nor wait on them, and must still leave
// its report files where the administration pages look.
#include "support/sim_unit.h"
#include "support/update_package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quor::test;

namespace {

struct Planted {
    const char *name;
    const char *plant;     // shell commands run as an ordinary user in the unit
    const char *untouched; // a file of root's that must keep its bytes, or nullptr
    const char *uncreated; // a path that must not come to exist, or nullptr
};

void PrintTo(const Planted &c, std::ostream *os)
{
    *os << c.name;
}

class PlantedEntries : public ::testing::TestWithParam<Planted> {};

// A unit up too long refuses the update with 24 and writes the message file, so both report
// files are written.
TEST_P(PlantedEntries, AreReplacedNeverFollowed)
{
    if (!SimUnit::Unavailable().empty())
        GTEST_SKIP() << SimUnit::Unavailable();
    const Planted &c = GetParam();
    SimUnit unit("normal", {"uptime=301", "buildnumber=300"});
    ASSERT_TRUE(unit.Ok()) << unit.Error();
    ASSERT_TRUE(unit.PutPackage("normal-update"));
    ASSERT_TRUE(unit.PutUpdater());
    ASSERT_TRUE(unit.WriteFile("/etc/quorsecret", "root only\n", 0600));
    ASSERT_TRUE(unit.WriteFile("/var/private/notes", "old notes\n", 0644));

    std::string script = std::string("chmod 0700 /var/private && chmod 1777 /tmp && "
                                     "setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh -c '") +
                         c.plant + "' && exec " + kPackageDir + "/updater";
    SimRun run = unit.Run({"/bin/sh", "-c", script}, 60);
    ASSERT_EQ(run.setupError, "");
    ASSERT_FALSE(run.timedOut) << "the run waited on a planted FIFO";
    EXPECT_EQ(run.exitStatus, 24) << run.err;

    EXPECT_EQ(unit.ReadFile("/etc/quorsecret"), "root only\n");
    EXPECT_EQ(unit.ReadFile("/var/private/notes"), "old notes\n");
    if (c.uncreated) {
        EXPECT_FALSE(unit.Exists(c.uncreated));
    }
    // The pages find the files at their paths, regular and with the run's own contents.
    EXPECT_EQ(unit.ReadFile("/tmp/update.progress").substr(0, 5), "A:-24");
    EXPECT_EQ(unit.ReadFile("/tmp/update.message"),
              "extramsg=\"To perform upgrade task, you have to REBOOT your Harborbox first.\"\n");
    EXPECT_TRUE(unit.SyslogHas("removed [/tmp/update.progress]: a "));
    EXPECT_TRUE(unit.SyslogHas("removed [/tmp/update.message]: a "));
    SimRun kinds = unit.Run({"/usr/bin/stat", "-c", "%F %u", "/tmp/update.progress", "/tmp/update.message"}, 30);
    EXPECT_EQ(kinds.out, "regular file 0\nregular file 0\n");
}

INSTANTIATE_TEST_SUITE_P(
    InTmp, PlantedEntries,
    ::testing::Values(Planted{"links_to_root_files",
                              "ln -s /etc/quorsecret /tmp/update.progress; "
                              "ln -s /var/private/notes /tmp/update.message",
                              "/etc/quorsecret", nullptr},
                      Planted{"links_to_missing_files",
                              "ln -s /etc/made_by_root /tmp/update.progress; "
                              "ln -s /etc/made_by_root2 /tmp/update.message",
                              nullptr, "/etc/made_by_root"},
                      // The launcher samples the progress file as the pages do, so a FIFO there would hold the
                      // test's own reader; the run's writer meets one at the message file.
                      Planted{"fifo", "ln -s /etc/quorsecret /tmp/update.progress; mkfifo /tmp/update.message", nullptr,
                              nullptr},
                      // The user's own files, set-id and writable by all, the progress file held under the
                      // user's exclusive lock for the whole run, and a second process that keeps putting
                      // its own message file back while the run goes on.
                      Planted{"users_own_files_replanted_during_the_run",
                              "printf \"X:99:\" > /tmp/update.progress; chmod 4777 /tmp/update.progress; "
                              "(flock -x /tmp/update.progress sleep 600 &) ; "
                              "plant() { printf \"extramsg=\\\"mine\\\"\nother=\\\"x\\\"\n\" > /tmp/update.message && "
                              "chmod 4777 /tmp/update.message; }; plant; "
                              "(while :; do plant 2>/dev/null; sleep 0.05; done &) ; "
                              "while flock -n -x /tmp/update.progress true; do sleep 0.05; done",
                              nullptr, nullptr}),
    [](const ::testing::TestParamInfo<Planted> &info) { return std::string(info.param.name); });

} // namespace
