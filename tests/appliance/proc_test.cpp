/*
 * Tests process helpers in a private namespace. It checks that a program started through
 * SLIBProcExec inherits no descriptor under /tmp/lock/ while the caller holds a lock. It also
 * checks that QUORSysdSignal sends the signal to the process named in the pid file. A missing pid
 * file, or one holding 0, a word or nothing, returns 0 and leaves the error code as it was. An id
 * that names no process returns -1.
 */
#include <quor/error.h>
#include <quor/lock.h>
#include <quor/proc.h>

#include "support/private_ns.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using quor::test::RunPrivate;

namespace {

// The forked daemon blocks this signal and waits for it with sigtimedwait, so its arrival is seen
// as an event rather than by its default action.
constexpr int kSysdSignal = 47;

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(ProcExec, ChildKeepsNoLockOfTheCaller)
{
    RunPrivate({}, [] {
        // A lock is taken before the exec so that the child's descriptor list can be searched for
        // it, and it is released at the end of the test.
        ASSERT_EQ(ErrSLIBFileLock(0x76, 5), 0);
        // A service script's daemon would keep any lock descriptor it inherits for its life.
        const std::string script = "for f in /proc/$$/fd/*; do /usr/bin/readlink $f || :; done > /tmp/fds";
        EXPECT_EQ(SLIBProcExec("/bin/sh", "-c", script.c_str(), nullptr, nullptr), 0);
        const std::string fds = readFile("/tmp/fds");
        // /dev/null in the list shows that the listing ran and was written, so the missing
        // /tmp/lock/ entry below means something.
        EXPECT_NE(fds.find("/dev/null"), std::string::npos) << fds;
        EXPECT_EQ(fds.find("/tmp/lock/"), std::string::npos) << fds;
        EXPECT_EQ(ErrSLIBFileUnlock(0x70), 0);
    });
}

TEST(SysdSignal, SignalsTheProcessOfThePidFile)
{
    RunPrivate({"/var"}, [] {
        ASSERT_TRUE(fs::create_directories("/var/run"));
        // The error code is set beforehand, and the check after the loop shows that none of these
        // cases changed it.
        SLIBErrorSetCode(QUOR_ERR_NOT_FOUND);
        EXPECT_EQ(QUORSysdSignal(kSysdSignal), 0) << "no pid file";
        // Ids 0 and below address process groups: the test's own would die of signal 47.
        for (const char *content : {"0\n", "none\n", ""}) {
            std::ofstream(QUOR_SYSD_PID_FILE) << content;
            EXPECT_EQ(QUORSysdSignal(kSysdSignal), 0) << content;
        }
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND);

        sigset_t wanted;
        sigemptyset(&wanted);
        sigaddset(&wanted, kSysdSignal);
        // The signal is blocked before the fork, so the child inherits the mask. A signal sent
        // before the child reaches sigtimedwait stays pending instead of killing it.
        sigprocmask(SIG_BLOCK, &wanted, nullptr);
        pid_t daemon = fork();
        if (daemon == 0) {
            timespec limit{10, 0};
            // The child exits 0 only if signal 47 arrives within ten seconds.
            _exit(sigtimedwait(&wanted, nullptr, &limit) == kSysdSignal ? 0 : 1);
        }
        std::ofstream(QUOR_SYSD_PID_FILE) << daemon << "\n";
        EXPECT_EQ(QUORSysdSignal(kSysdSignal), 0);
        int status = 0;
        waitpid(daemon, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the daemon got signal 47";

        // Now the id names no process (signal 0 only checks, in case the id is reused).
        EXPECT_EQ(QUORSysdSignal(0), -1);
    });
}
