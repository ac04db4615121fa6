/*
 * Checks RunPrivate itself: the listed directories and /tmp come up empty and private, while
 * programs and libraries of the host stay usable, and nothing written inside reaches the host.
 * Failures inside the body reach the calling test, with their kind kept: failed expectations,
 * fatal asserts, exceptions, deaths by signal, exit statuses and failures in forked grandchildren.
 * A relative directory path is a fatal failure. The fixture runs an empty body first, so a host
 * without namespaces skips these tests before any of them expects a failure.
 */
#include "support/private_ns.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using quor::test::RunPrivate;

namespace {

class PrivateNs : public testing::Test {
protected:
    void SetUp() override
    {
        // The failure-reporting cases below expect failures, so they need to know up front
        // whether the namespace can be had at all.
        RunPrivate({}, [] {});
    }
};

// A name no other run on this host uses, to look for on the host afterwards.
std::string marker()
{
    // The process id keeps the name apart from that of any other test process running at the same
    // time.
    return "quor-private-ns-" + std::to_string(getpid());
}

} // namespace

TEST_F(PrivateNs, FreshDirectoriesThatNeverReachTheHost)
{
    const std::string name = marker();
    // The host's state is recorded first, so that listing /volume1 and /usr/quor/etc can be shown
    // not to create them on the host.
    const bool hostHasVolume = fs::exists("/volume1"), hostHasUsrQuor = fs::exists("/usr/quor");
    RunPrivate({"/volume1", "/usr/quor/etc", "/etc"}, [&] {
        for (const char *dir : {"/tmp", "/volume1", "/usr/quor/etc", "/etc"}) {
            ASSERT_TRUE(fs::is_directory(dir)) << dir;
            EXPECT_TRUE(fs::is_empty(dir)) << dir;
        }
        EXPECT_EQ(fs::status("/tmp").permissions(), fs::perms::all | fs::perms::sticky_bit);
        // The rest of the host stays usable: programs under /usr and the shared libraries.
        EXPECT_TRUE(fs::exists("/usr/bin/env"));
        EXPECT_EQ(system("/bin/true"), 0);
        std::ofstream("/tmp/" + name) << "x";
        std::ofstream("/volume1/" + name) << "x";
        std::ofstream("/etc/" + name) << "x";
        EXPECT_TRUE(fs::exists("/tmp/" + name));
    });
    // Once the body has returned, its files are gone from the host's /tmp and /etc, while the
    // host's own /etc/passwd is still there.
    EXPECT_FALSE(fs::exists("/tmp/" + name));
    EXPECT_FALSE(fs::exists("/etc/" + name));
    EXPECT_TRUE(fs::exists("/etc/passwd"));
    EXPECT_EQ(fs::exists("/volume1"), hostHasVolume);
    EXPECT_EQ(fs::exists("/usr/quor"), hostHasUsrQuor);
}

TEST_F(PrivateNs, FailuresInTheChildFailTheTest)
{
    // If the run in SetUp skipped, the checks below would see no failure at all, so they are left
    // out.
    if (IsSkipped())
        return;
    EXPECT_NONFATAL_FAILURE(RunPrivate({}, [] { EXPECT_EQ(1, 2) << "nonfatal marker"; }), "nonfatal marker");
    EXPECT_FATAL_FAILURE(RunPrivate({}, [] { ASSERT_TRUE(false) << "fatal marker"; }), "fatal marker");
    EXPECT_NONFATAL_FAILURE(RunPrivate({}, [] { throw std::runtime_error("thrown marker"); }), "thrown marker");
    EXPECT_NONFATAL_FAILURE(RunPrivate({}, [] { kill(getpid(), SIGKILL); }), "killed by signal 9");
    EXPECT_NONFATAL_FAILURE(RunPrivate({}, [] { _exit(3); }), "exited with status 3");
    EXPECT_FATAL_FAILURE(RunPrivate({"etc"}, [] {}), "not an absolute directory path");
}

TEST_F(PrivateNs, FailuresOfForkedGrandchildrenAreReportedToo)
{
    if (IsSkipped())
        return;
    // The grandchild's ADD_FAILURE must reach this test even though the grandchild exits with
    // status 0.
    EXPECT_NONFATAL_FAILURE(RunPrivate({},
                                       [] {
                                           pid_t pid = fork();
                                           if (pid == 0) {
                                               ADD_FAILURE() << "grandchild marker";
                                               _exit(0);
                                           }
                                           waitpid(pid, nullptr, 0);
                                       }),
                            "grandchild marker");
}
