#include "updater/run/execute.h"

#include <sys/wait.h>

// A command killed by a signal has failed: it must never read as exit status 0.
extern "C" int UPDTCommandStatus(int waitStatus)
{
    if (waitStatus == -1)
        return -1;
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}
