#include "internal/proc_run.h"
#include "internal/owned.h"

#include <quor/lock.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quor {

ChildStatusKept::ChildStatusKept()
{
    if (sigaction(SIGCHLD, nullptr, &saved_) != 0)
        return;
    if (!(saved_.sa_flags & SA_NOCLDWAIT) && saved_.sa_handler != SIG_IGN)
        return;
    struct sigaction kept = saved_;
    kept.sa_flags &= ~SA_NOCLDWAIT;
    if (kept.sa_handler == SIG_IGN)
        kept.sa_handler = SIG_DFL;
    changed_ = sigaction(SIGCHLD, &kept, nullptr) == 0;
}

ChildStatusKept::~ChildStatusKept()
{
    if (changed_)
        sigaction(SIGCHLD, &saved_, nullptr);
}

namespace {

[[noreturn]] void RunChild(const char *const argv[], const ProcChild &how)
{
    int fd = open("/dev/null", O_RDWR);
    if (fd >= 0) {
        dup2(fd, STDIN_FILENO);
        dup2(how.stdoutFd >= 0 ? how.stdoutFd : fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if (fd > STDERR_FILENO)
            close(fd);
    } else if (how.stdoutFd >= 0) {
        dup2(how.stdoutFd, STDOUT_FILENO);
    }
    SLIBFileLockCloseAll();
    // The RAID tools' reader never handed them its descriptors.
    if (how.closeOthers) {
        long max = sysconf(_SC_OPEN_MAX);
        if (max < 0 || max > 65536)
            max = 65536;
        for (int other = STDERR_FILENO + 1; other < max; ++other)
            close(other);
    }
    setsid();
    if (chdir("/") != 0) {
        // Nothing to report to: the child's output goes nowhere and only its status counts.
    }
    char *const noEnvironment[] = {nullptr};
    // execvpe searches the PATH this process still has; the program itself gets none.
    if (how.searchPath)
        execvpe(argv[0], const_cast<char *const *>(argv), noEnvironment);
    else
        execve(argv[0], const_cast<char *const *>(argv), noEnvironment);
    // _exit, not exit: the parent's buffered output must not be flushed a second time.
    _exit(-1);
}

} // namespace

pid_t ProcStart(const char *const argv[], const ProcChild &how)
{
    pid_t pid = fork();
    if (pid == 0)
        RunChild(argv, how);
    return pid;
}

int ProcWait(pid_t pid)
{
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got < 0)
        return errno == ECHILD ? 0 : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long ProcPipeFirstLine(const char *const argv[], char *buf, std::size_t size)
{
    if (!argv || !argv[0] || !buf || size == 0) {
        errno = EINVAL;
        return -1;
    }
    buf[0] = '\0';
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    UniqueFd rd(fds[0]);
    ChildStatusKept keep;
    ProcChild how;
    how.stdoutFd = fds[1];
    how.closeOthers = true;
    pid_t pid = ProcStart(argv, how);
    int saved = errno;
    close(fds[1]);
    if (pid < 0) {
        errno = saved;
        return -1;
    }

    std::size_t n = 0;
    bool done = false;
    while (!done && n + 1 < size) {
        char c;
        ssize_t r = read(rd.get(), &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        buf[n++] = c;
        done = c == '\n';
    }
    buf[n] = '\0';
    // Closing our end first lets a talkative child end on SIGPIPE instead of blocking.
    rd.close();
    ProcWait(pid);
    return static_cast<long>(n);
}

} // namespace quor
