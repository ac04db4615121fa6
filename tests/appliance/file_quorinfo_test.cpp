// The system settings file and the factory settings, on the unit's own paths.
#include <quor/error.h>
#include <quor/file.h>
#include <quor/lock.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "support/private_ns.h"

using quor::test::RunPrivate;

namespace {

const std::string kQuorInfo = "/etc/quorinfo.conf";

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// QUORINFOSetKeyValue must replace a key that is already in the file, append one that is not,
// quote both values, keep the file's mode, release its lock and reject a null key or value.
TEST(QuorInfo, SetWritesQuotedValuesUnderTheSettingsLock)
{
    RunPrivate({"/etc"}, [] {
        write(kQuorInfo, "hostname=\"unit\"\neth0_mtu=\"1500\"\n");
        ASSERT_EQ(chmod(kQuorInfo.c_str(), 0640), 0);
        EXPECT_EQ(QUORINFOSetKeyValue("eth0_mtu", "9000"), 0);
        // "ftplowport" is not in the file yet, so it is added after the last line, as the expected
        // text on the next line shows.
        EXPECT_EQ(QUORINFOSetKeyValue("ftplowport", "55536"), 0);
        EXPECT_EQ(slurp(kQuorInfo), "hostname=\"unit\"\neth0_mtu=\"9000\"\nftplowport=\"55536\"\n");
        struct stat st;
        ASSERT_EQ(stat(kQuorInfo.c_str(), &st), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits, so this checks
        // that the 0640 set above survived the rewrite.
        EXPECT_EQ(st.st_mode & 07777, 0640u);

        // The lock is released again: another process can take it at once.
        int fd = open("/tmp/lock/lock_quorinfo", O_RDONLY);
        ASSERT_GE(fd, 0);
        // LOCK_NB makes flock fail at once instead of waiting, so success here shows that the
        // setter no longer holds the lock.
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        close(fd);

        // A null key or a null value each fail with QUOR_ERR_BAD_PARAMETER.
        EXPECT_EQ(QUORINFOSetKeyValue(nullptr, "v"), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
        EXPECT_EQ(QUORINFOSetKeyValue("k", nullptr), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    });
}

TEST(QuorInfo, SetGivesUpAfterAboutFiveSecondsWhenTheLockIsHeld)
{
    RunPrivate({"/etc"}, [] {
        write(kQuorInfo, "eth0_mtu=\"1500\"\n");
        // This must succeed before the child opens the lock file read-only, because that open
        // cannot create the file.
        ASSERT_EQ(SLIBFileLockCheckDir(), 0);
        // The pipe makes the parent wait until the child really holds the exclusive lock. Without
        // it the setter could run first and succeed.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t holder = fork();
        if (holder == 0) {
            int fd = open("/tmp/lock/lock_quorinfo", O_RDONLY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(1);
            char c = 'x';
            // The "::" selects the POSIX write, because the helper of the same name in this
            // namespace would otherwise be chosen.
            if (::write(ready[1], &c, 1) != 1)
                _exit(1);
            // pause keeps the child, and with it the lock, alive until the SIGTERM below.
            pause();
            _exit(0);
        }
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);

        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(QUORINFOSetKeyValue("eth0_mtu", "9000"), -1);
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_LOCK_FAILED);
        // Only a lower bound is checked: the call must have kept trying for at least 4.5 seconds
        // before failing.
        EXPECT_GE(waited, 4.5);
        // The failed set leaves the file untouched.
        EXPECT_EQ(slurp(kQuorInfo), "eth0_mtu=\"1500\"\n");

        kill(holder, SIGTERM);
        waitpid(holder, nullptr, 0);
        // Once the holder exits, its flock is gone, so the same change now succeeds.
        EXPECT_EQ(QUORINFOSetKeyValue("eth0_mtu", "9000"), 0);
    });
}

TEST(QuorInfo, SetReleasesTheLockWhenTheWriteFails)
{
    RunPrivate({"/etc"}, [] {
        // A directory in the file's place makes the open fail. The lock must still be free
        // afterwards.
        ASSERT_EQ(mkdir(kQuorInfo.c_str(), 0755), 0);
        EXPECT_EQ(QUORINFOSetKeyValue("k", "v"), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
        int fd = open("/tmp/lock/lock_quorinfo", O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        close(fd);
    });
}

// Only a lowercase "no", quoted or not, turns guest support off. "No", another key or a missing
// defaults file all give 1.
TEST(GuestSupport, IsOffOnlyForAnExactNo)
{
    struct {
        const char *defaults;
        int expected;
    } cases[] = {
        {"guestsupport=\"no\"\n", 0}, {"guestsupport=no\n", 0}, {"guestsupport=\"yes\"\n", 1},
        {"guestsupport=\"No\"\n", 1}, {"other=\"no\"\n", 1},    {nullptr, 1},
    };
    for (const auto &c : cases) {
        // Each case runs in a RunPrivate call of its own, with its own /etc.defaults, and expects
        // an answer that does not depend on the earlier cases.
        RunPrivate({"/etc.defaults"}, [&] {
            if (c.defaults)
                write("/etc.defaults/quorinfo.conf", c.defaults);
            EXPECT_EQ(QUORGuestSupportGet(), c.expected) << (c.defaults ? c.defaults : "no file");
            // The answer is kept for the life of the process.
            write("/etc.defaults/quorinfo.conf", c.expected ? "guestsupport=\"no\"\n" : "guestsupport=\"yes\"\n");
            EXPECT_EQ(QUORGuestSupportGet(), c.expected);
        });
    }
}

} // namespace
