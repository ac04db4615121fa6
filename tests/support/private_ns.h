// Runs a test body where the appliance's fixed paths are the test's own.
//
// Functions that work on fixed paths ("/tmp/lock/", "/etc/quorinfo.conf", "/var/log/...")
// must never touch the host's files. RunPrivate runs the body in a forked child that has its
// own mount namespace, in which "/tmp" and every directory of tmpfsDirs is a fresh, empty
// tmpfs (mode 0755; "/tmp" 1777). Everything else is the host's file system, writable as on
// the host: write only below "/tmp" and the listed directories.
//
//     TEST(Lock, CreatesTheLockDirectory)
//     {
//         quor::test::RunPrivate({}, [] {
//             ASSERT_EQ(ErrSLIBFileLock(0x806, 0), 0);
//             EXPECT_TRUE(std::filesystem::is_directory("/tmp/lock"));
//         });
//     }
//
//     quor::test::RunPrivate(quor::test::kApplianceDirs, [] { ... "/etc", "/var", ... });
//
// - Directories that do not exist on the host (such as "/volume1" or "/usr/quor") exist only
//   inside the namespace: nothing is ever created on the host. List real directories, not
//   symbolic links (on most hosts "/var/run" is one: list "/var" and create "/var/run").
// - Every EXPECT/ASSERT/ADD_FAILURE/GTEST_SKIP of the body is reported in the calling test
//   with its file and line; an uncaught exception, a crash or an exit of the child fails it.
//   An ASSERT ends the body only (as it ends any function); HasFatalFailure() inside the
//   body does not see the body's own failures.
// - Where a private mount namespace cannot be had (not root, seccomp, no namespaces) the test
//   is skipped with the reason. Like every GTEST_SKIP in a helper, the skip returns from
//   RunPrivate only: make it the test's last statement, or check IsSkipped() after it.
// - The body runs in a child process: changes to variables never reach the caller. Processes
//   the body forks must end with _exit and be waited for by the body.
// - The working directory is kept where it exists inside the namespace, else "/".
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quor::test {

void RunPrivate(std::vector<std::string> tmpfsDirs, std::function<void()> body);

// Starts n processes that all begin child(i) at the same instant (released together by the
// close of a pipe) and waits for them: each one's exit status (child's result), or -1 when it
// did not exit normally. For races between processes that start together.
std::vector<int> RunTogether(int n, const std::function<int(int)> &child);

// The roots of the unit's own files besides "/tmp".
inline const std::vector<std::string> kApplianceDirs = {"/etc", "/var", "/usr/quor", "/volume1"};

} // namespace quor::test
