#include <quor/error.h>
#include <quor/proc.h>

#include <csignal>

extern "C" int QUORSysdSignal(int sig)
{
    int pid = SLIBProcPidFileRead(QUOR_SYSD_PID_FILE);
    // Zero and negative ids address process groups or every process; only a real id is signalled.
    if (pid <= 0)
        return 0;
    if (kill(pid, sig) != 0) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return -1;
    }
    return 0;
}
