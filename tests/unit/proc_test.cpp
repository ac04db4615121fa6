/*
 * Tests the process helpers: SLIBProcExec and SLIBProcExecArgv, which run a program and return its
 * exit status, and SLIBProcPidFileRead, which reads a number from a file. Most tests run /bin/sh
 * so that a script picks the exit status, prints the arguments it got, or records its own process
 * details into a temporary directory. The error code is kept between calls, so a test sets a
 * marker code first and then checks whether the call replaced it. The SIGCHLD test changes a
 * process-wide setting and restores it at its end, so later tests start from the original
 * disposition.
 */
#include <quor/error.h>
#include <quor/proc.h>

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

using quor::test::TempDir;

namespace {

// Sets a code no call here raises, to see whether a call raised one.
void markErrorRecord()
{
    SLIBErrorSetCode(QUOR_ERR_NOT_FOUND);
}

// Passes "-c" and the script as the two arguments after the program path; the null fourth argument
// ends the list, so the last one is never used.
int runShell(const std::string &script)
{
    return SLIBProcExec("/bin/sh", "-c", script.c_str(), nullptr, nullptr);
}

} // namespace

TEST(ProcExec, ReturnsTheExitStatusOrMinusOneForASignal)
{
    struct Case {
        const char *script;
        int result;
        int code;
    };
    const Case cases[] = {
        {"exit 0", 0, QUOR_ERR_NOT_FOUND},
        {"exit 3", 3, QUOR_ERR_NOT_FOUND},
        {"exit 255", 255, QUOR_ERR_NOT_FOUND},
        {"kill -KILL $$", -1, QUOR_ERR_COMMAND_FAILED},
        {"kill -TERM $$", -1, QUOR_ERR_COMMAND_FAILED},
    };
    // A normal exit returns its status and leaves the marker in place. A death by signal returns
    // -1 and sets QUOR_ERR_COMMAND_FAILED, even though the shell would report 128 plus the signal
    // number.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        markErrorRecord();
        EXPECT_EQ(runShell(c.script), c.result);
        EXPECT_EQ(SLIBErrorGet(), c.code);
    }
    markErrorRecord();
    // A program that cannot be executed returns 255 without touching the error record. A null path
    // is a bad parameter.
    EXPECT_EQ(SLIBProcExec("/nonexistent/program", "start", nullptr, nullptr, nullptr), 255);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_NOT_FOUND) << "a program that cannot start is a status, not a failure";
    EXPECT_EQ(SLIBProcExec(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST(ProcExec, PathIsArgumentZeroAndTheFirstNullEndsTheArguments)
{
    TempDir dir;
    // The script writes "$0|$#|$*" so one line shows what the child's shell received as argument
    // zero and as its remaining arguments.
    const std::string script = "echo \"$0|$#|$*\" > " + dir.file("out");
    // The null fourth argument ends the list, so "ignored" is never passed. sh -c then has no
    // extra arguments and sets $0 to its own argv[0], the path, which gives "/bin/sh|0|". In the
    // next call, "zero" becomes $0 and "one two" is one argument.
    ASSERT_EQ(SLIBProcExec("/bin/sh", "-c", script.c_str(), nullptr, "ignored"), 0);
    EXPECT_EQ(dir.read("out"), "/bin/sh|0|\n");
    ASSERT_EQ(SLIBProcExec("/bin/sh", "-c", script.c_str(), "zero", "one two"), 0);
    EXPECT_EQ(dir.read("out"), "zero|1|one two\n");
}

TEST(ProcExec, ChildIsDetachedFromTheCaller)
{
    TempDir dir;
    const std::string out = dir.file("out");
    // Everything is read inside command substitutions, so that the shell's own descriptors
    // stay as the child got them.
    const std::string script = "e=$(/usr/bin/wc -c < /proc/$$/environ); "
                               "l=$(/usr/bin/readlink /proc/$$/cwd /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
                               "s=$(/usr/bin/cut -d' ' -f6 /proc/$$/stat); "
                               "printf '%s\\n%s\\n%s\\n%s\\n' \"$e\" \"$l\" \"$s\" $$ > " +
                               out;
    // The variable makes the caller's environment non-empty, so a byte count of 0 for the child's
    // environ shows that nothing was passed on.
    ASSERT_EQ(setenv("QUOR_PROC_TEST", "leak", 1), 0);
    ASSERT_EQ(runShell(script), 0);
    unsetenv("QUOR_PROC_TEST");
    const std::string text = dir.read("out");
    // The text ends with the pid line, "1234\n" for example. Searching back from size-2 skips that
    // final newline and finds the one before the pid, so pid is "1234\n" with its line end.
    const std::string pid = text.substr(text.rfind('\n', text.size() - 2) + 1);
    // Field 6 of /proc/<pid>/stat is the session id. Because it equals the shell's own pid, the
    // shell leads a new session.
    EXPECT_EQ(text, "0\n/\n/dev/null\n/dev/null\n/dev/null\n" + pid + pid)
        << "empty environment, \"/\", /dev/null, own session";
}

// The vector form runs the same child; a bare name is found through the caller's PATH although
// the child itself gets no environment.
TEST(ProcExecArgv, SearchesThePathAndReturnsTheStatus)
{
    const char *const exit7[] = {"sh", "-c", "exit 7", nullptr};
    const char *const missing[] = {"quor-no-such-program", nullptr};
    // An array holding only the terminating null has no program to run, which is refused like a
    // null array.
    const char *const empty[] = {nullptr};
    EXPECT_EQ(SLIBProcExecArgv(exit7), 7);
    EXPECT_EQ(SLIBProcExecArgv(missing), 255);
    EXPECT_EQ(SLIBProcExecArgv(empty), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBProcExecArgv(nullptr), -1);
}

// With SA_NOCLDWAIT or SIG_IGN on SIGCHLD, the kernel reaps children itself and a plain wait would
// find no status. The test expects 7 anyway.
TEST(ProcExec, CallerThatDiscardsChildStatusesStillGetsTheRealOne)
{
    struct Case {
        const char *name;
        void (*handler)(int);
        int flags;
    };
    const Case cases[] = {
        {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT},
        {"SIG_IGN", SIG_IGN, 0},
        {"SIG_IGN and SA_NOCLDWAIT", SIG_IGN, SA_NOCLDWAIT},
    };
    // The original action is saved so it can be restored after the cases, since the disposition is
    // shared by the whole test process.
    struct sigaction original {};
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &original), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct sigaction set {};
        set.sa_handler = c.handler;
        set.sa_flags = c.flags;
        ASSERT_EQ(sigaction(SIGCHLD, &set, nullptr), 0);
        EXPECT_EQ(runShell("exit 7"), 7);
        struct sigaction after {};
        sigaction(SIGCHLD, nullptr, &after);
        EXPECT_EQ(after.sa_handler, c.handler) << "the caller's disposition is back";
        // Only the SA_NOCLDWAIT bit is compared, because the kernel may report other flag bits.
        EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, c.flags);
    }
    sigaction(SIGCHLD, &original, nullptr);
}

TEST(ProcPidFileRead, ReadsTheLeadingNumber)
{
    struct Case {
        const char *content;
        int result;
    };
    // Leading blanks are skipped and text after the digits is ignored. Empty or non-numeric
    // content gives 0, while a missing file or a null path gives -1.
    const Case cases[] = {
        {"1234\n", 1234}, {"77", 77}, {"  42\n", 42}, {"15 trailing\n", 15}, {"", 0}, {"abc\n", 0}, {"\n", 0},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        dir.write("pid", c.content);
        EXPECT_EQ(SLIBProcPidFileRead(dir.file("pid").c_str()), c.result);
    }
    EXPECT_EQ(SLIBProcPidFileRead(dir.file("missing").c_str()), -1);
    EXPECT_EQ(SLIBProcPidFileRead(nullptr), -1);
}
