/*
 * Runs a program from an argument vector with no shell. Null inputs give -1 unlogged; a nonzero
 * status is logged under szDisplay and also gives -1.
 */
#include "updater/run/execute.h"

#include <quor/proc.h>

#include <syslog.h>

extern "C" int UPDTExecuteArgv(const char *szDisplay, const char *const argv[])
{
    if (!szDisplay || !argv || !argv[0])
        return -1;
    int status = SLIBProcExecArgv(argv);
    if (status != 0) {
        syslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, szDisplay, status);
        return -1;
    }
    return 0;
}
