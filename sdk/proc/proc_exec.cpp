#include <quor/error.h>
#include <quor/lock.h>
#include <quor/proc.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// While a caller discards child exit statuses (SA_NOCLDWAIT, or SIGCHLD ignored, which
// means the same to the kernel), waitpid finds no child and every command would look
// successful; the default disposition is put in place for the call and restored after it.
class ChildStatusKept {
public:
    ChildStatusKept()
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
    ~ChildStatusKept()
    {
        if (changed_)
            sigaction(SIGCHLD, &saved_, nullptr);
    }
    ChildStatusKept(const ChildStatusKept &) = delete;
    ChildStatusKept &operator=(const ChildStatusKept &) = delete;

private:
    struct sigaction saved_ {};
    bool changed_ = false;
};

[[noreturn]] void runChild(const char *const argv[])
{
    int fd = open("/dev/null", O_RDWR);
    if (fd >= 0) {
        dup2(fd, STDIN_FILENO);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if (fd > STDERR_FILENO)
            close(fd);
    }
    SLIBFileLockCloseAll();
    setsid();
    if (chdir("/") != 0) {
        // Nothing to report to: the child's output goes nowhere and only its status counts.
    }
    char *const noEnvironment[] = {nullptr};
    execve(argv[0], const_cast<char *const *>(argv), noEnvironment);
    // _exit, not exit: the parent's buffered output must not be flushed a second time.
    _exit(-1);
}

} // namespace

extern "C" int SLIBProcExec(const char *szPath, const char *szArg1, const char *szArg2,
                            const char *szArg3, const char *szArg4)
{
    if (!szPath) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // The path is argument zero; the first NULL argument ends the vector.
    const char *argv[6] = {szPath};
    int argc = 1;
    for (const char *arg : {szArg1, szArg2, szArg3, szArg4}) {
        if (!arg)
            break;
        argv[argc++] = arg;
    }
    argv[argc] = nullptr;

    int result = -1;
    {
        ChildStatusKept keep;
        pid_t pid = fork();
        if (pid == 0)
            runChild(argv);
        if (pid > 0) {
            int status = 0;
            pid_t got;
            while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (got < 0)
                result = errno == ECHILD ? 0 : -1;
            else if (WIFEXITED(status))
                result = WEXITSTATUS(status);
        }
    }
    if (result == -1)
        QUOR_ERR(QUOR_ERR_COMMAND_FAILED);
    return result;
}
