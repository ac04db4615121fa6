// The get_key_value program: its output and exit status, as a pipe reader sees them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// The output is everything the child wrote to standard output; the status is its exit code, or -1
// when the pipe could not be made or the child did not exit normally.
struct ToolRun {
    std::string out;
    int status;
};

// Runs the built program with args and feeds its standard output into a pipe, the way a shell
// pipeline reader would see it, then reads to end of file before reaping the child.
ToolRun run(const std::vector<std::string> &args)
{
    const std::string program = std::string(QUOR_BUILD_DIR) + "/tools/get_key_value/get_key_value";
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return {"", -1};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed; _exit skips the parent's atexit handlers and stdio
        // flushing that the forked copy inherited, and 127 can never equal an expected status.
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end of file and the loop would
    // block after the child exits.
    close(fds[1]);
    ToolRun r{"", -1};
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal maps to -1, so it fails both expected statuses 0 and 1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(GetKeyValueTool, PrintsTheValueOrNothing)
{
    quor::test::TempDir dir;
    const std::string long_value(10000, 'y');
    dir.write("quorinfo.conf", "supportraid=\"yes\"\nempty=\"\"\nnovalue=\nlong=" + long_value + "\n");
    const std::string file = dir.file("quorinfo.conf");
    // A quoted empty value prints a bare newline with status 0, while "novalue=" counts as absent.
    // Missing files, directories and short argument lists all give status 1 with no output.
    struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{file, "supportraid"}, "yes\n", 0},
        {{file, "empty"}, "\n", 0},
        {{file, "long"}, long_value + "\n", 0},
        {{file, "novalue"}, "", 1},
        {{file, "absent"}, "", 1},
        {{dir.file("missing"), "supportraid"}, "", 1},
        {{dir.path(), "supportraid"}, "", 1},
        {{file}, "", 1},
        {{}, "", 1},
    };
    for (const auto &c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

} // namespace
