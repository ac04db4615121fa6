/*
 * Runs a program and waits for it. SLIBProcExec takes a path and up to four arguments;
 * SLIBProcExecArgv takes a ready vector whose first entry is looked up on PATH. Both return the
 * child's exit status, or -1 with the error set.
 */
#include <quor/error.h>
#include <quor/proc.h>

#include "internal/proc_run.h"

#include <initializer_list>

namespace {

int RunAndWait(const char *const argv[], const quor::ProcChild &how)
{
    int result = -1;
    {
        // Held across start and wait, so a SIGCHLD setting that discards child status is lifted
        // until the status is collected.
        quor::ChildStatusKept keep;
        pid_t pid = quor::ProcStart(argv, how);
        if (pid > 0)
            result = quor::ProcWait(pid);
    }
    if (result == -1)
        QUOR_ERR(QUOR_ERR_COMMAND_FAILED);
    return result;
}

} // namespace

extern "C" int SLIBProcExec(const char *szPath, const char *szArg1, const char *szArg2, const char *szArg3,
                            const char *szArg4)
{
    if (!szPath) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // The path is argument zero; the first NULL argument ends the vector.
    const char *argv[6] = {szPath};
    int argc = 1;
    // Arguments after the first NULL are ignored, so the vector holds at most five entries plus
    // its terminator.
    for (const char *arg : {szArg1, szArg2, szArg3, szArg4}) {
        if (!arg)
            break;
        argv[argc++] = arg;
    }
    argv[argc] = nullptr;
    return RunAndWait(argv, quor::ProcChild{});
}

extern "C" int SLIBProcExecArgv(const char *const argv[])
{
    if (!argv || !argv[0]) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::ProcChild how;
    how.searchPath = true;
    return RunAndWait(argv, how);
}
