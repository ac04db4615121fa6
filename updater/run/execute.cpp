#include "updater/run/execute.h"

#include <quor/proc.h>

#include <syslog.h>

// Only for fixed command texts: anything built from a path or a name goes through
// UPDTExecuteArgv, so that no shell ever parses it. The shell runs in the library's child like
// every other program: a command killed by a signal is a failure, never exit status 0.
extern "C" int UPDTExecute(const char *command)
{
    if (!command)
        return -1;
    int status = SLIBProcExec("/bin/sh", "-c", command, nullptr, nullptr);
    if (status != 0) {
        syslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, command, status);
        return -1;
    }
    return 0;
}
