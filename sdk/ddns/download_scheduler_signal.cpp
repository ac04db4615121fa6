/*
 * Sends a signal to the download scheduler named by its pid file. An absent file, an unusable id,
 * or a process that is already gone all count as success, because there is nothing to signal.
 */
#include <quor/ddns.h>

#include <cerrno>
#include <cstring>
#include <syslog.h>

#include <quor/error.h>

#include "ddns/pid_file_signal.h"

extern "C" int QUORDownloadSchedulerSignal(int sig)
{
    using quor::svc::PidSignal;
    switch (quor::svc::signal_pid_file(QUOR_SCHEDULER_PID, sig)) {
    case PidSignal::Sent:
    case PidSignal::NoFile: // the scheduler is not running
    case PidSignal::NoPid:
    case PidSignal::Stale:
        return 0;
    case PidSignal::OpenFailed: {
        int err = errno;
        syslog(LOG_ERR, "%s (%d) Failed to open scheduler pid. %s (%d)", QUOR_FILE, __LINE__, std::strerror(err), err);
        return -1;
    }
    // An empty file is a failure, but it is not logged.
    case PidSignal::Empty:
        return -1;
    case PidSignal::Failed:
        break;
    }
    int err = errno;
    syslog(LOG_ERR, "%s (%d) Failed to send HUP to scheduler, reason=%s(%d)", QUOR_FILE, __LINE__, std::strerror(err),
           err);
    return -1;
}
