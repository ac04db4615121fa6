#include "raid/pipe_line.h"

#include "internal/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quor {

namespace {

// The child must not keep the caller's lock files or other descriptors open past exec.
void CloseInherited()
{
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536)
        max = 65536;
    for (int fd = 3; fd < max; ++fd)
        close(fd);
}

}

long PipeFirstLine(const char *const argv[], char *buf, std::size_t size)
{
    if (!argv || !argv[0] || !buf || size == 0) {
        errno = EINVAL;
        return -1;
    }
    buf[0] = '\0';
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    Fd rd(fds[0]);
    pid_t pid = fork();
    if (pid < 0) {
        int saved = errno;
        close(fds[1]);
        errno = saved;
        return -1;
    }
    if (pid == 0) {
        if (dup2(fds[1], STDOUT_FILENO) < 0)
            _exit(127);
        CloseInherited();
        execv(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    close(fds[1]);

    std::size_t n = 0;
    bool done = false;
    while (!done && n + 1 < size) {
        char c;
        ssize_t r = read(rd.fd, &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        buf[n++] = c;
        done = c == '\n';
    }
    buf[n] = '\0';
    // Closing our end first lets a talkative child end on SIGPIPE instead of blocking.
    rd.Close();
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return static_cast<long>(n);
}

}
