#include "launcher/unit_stop.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quor::sim {

// A server that keeps data (the database server) must end as on a shutdown: the teardown's
// SIGTERM, then SIGKILL a second later, can leave it in the middle of its last checkpoint.
void RunStopCommand(const UnitLaunch &l, const std::string &root)
{
    const std::string command = l.config.settings.Get("stop_command");
    if (command.empty())
        return;
    const std::string logPath = l.state.Out() + "/stop.log";
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0)
            dup2(null, 0);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        if (chroot(root.c_str()) != 0 || chdir("/") != 0)
            _exit(125);
        clearenv();
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    if (log >= 0)
        close(log);
    if (pid < 0)
        return;
    // SIGCHLD is blocked in the unit's first process: its ends are taken with sigtimedwait.
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= 30)
            break;
        timespec step{0, 100 * 1000000L};
        sigtimedwait(&child, nullptr, &step);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace quor::sim
