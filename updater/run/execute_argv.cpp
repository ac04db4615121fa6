#include "updater/run/execute.h"

#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

extern "C" int UPDTExecuteArgv(const char *szDisplay, const char *const argv[])
{
    if (!szDisplay || !argv || !argv[0])
        return -1;
    int status = -1;
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], const_cast<char *const *>(argv));
        _exit(127);  // what a shell reports for a program it cannot run
    }
    if (pid > 0) {
        int waitStatus;
        pid_t done;
        while ((done = waitpid(pid, &waitStatus, 0)) < 0 && errno == EINTR) {
        }
        status = done == pid ? UPDTCommandStatus(waitStatus) : -1;
    }
    if (status != 0) {
        syslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, szDisplay,
               status);
        return -1;
    }
    return 0;
}
