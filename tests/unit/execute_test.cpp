// The update program's command runners: exit statuses, signals, and no shell in between.
#include "updater/run/execute.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

using quor::test::TempDir;

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

// A command killed by a signal is a failure, not exit status 0.
TEST(Execute, OnlyExitStatusZeroIsSuccess)
{
    struct Case {
        const char *command;
        int result;
    } cases[] = {
        {"exit 0", 0}, {"exit 3", -1}, {"/nonexistent/program", -1}, {"kill -9 $$", -1}, {"kill -TERM $$", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UPDTExecute(c.command), c.result) << c.command;
    EXPECT_EQ(UPDTExecute(nullptr), -1);
}

// A name that a shell would split and expand reaches the program as one argument; a shell
// would have left "owned" in its working directory, the child's "/".
TEST(ExecuteArgv, PassesArgumentsWithoutAShell)
{
    TempDir dir;
    const std::string name = dir.file("a'b\";c $(touch owned) `touch owned`");
    const char *argv[] = {"/bin/mkdir", name.c_str(), nullptr};
    EXPECT_EQ(UPDTExecuteArgv("mkdir", argv), 0);
    EXPECT_TRUE(exists(name));
    EXPECT_FALSE(exists("/owned"));
    EXPECT_FALSE(exists(dir.file("owned")));
}

TEST(ExecuteArgv, FailuresAndSignalDeathAreMinusOne)
{
    const char *exit3[] = {"/bin/sh", "-c", "exit 3", nullptr};
    const char *killed[] = {"/bin/sh", "-c", "kill -9 $$", nullptr};
    const char *missing[] = {"/nonexistent/program", nullptr};
    const char *searched[] = {"true", nullptr};
    EXPECT_EQ(UPDTExecuteArgv("exit 3", exit3), -1);
    EXPECT_EQ(UPDTExecuteArgv("kill", killed), -1);
    EXPECT_EQ(UPDTExecuteArgv("missing", missing), -1);
    EXPECT_EQ(UPDTExecuteArgv("true", searched), 0);
    EXPECT_EQ(UPDTExecuteArgv(nullptr, searched), -1);
}
