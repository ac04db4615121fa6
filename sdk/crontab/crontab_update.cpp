#include <quor/crontab.h>
#include <quor/error.h>
#include <quor/file.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <syslog.h>

#include "ddns/pid_file_signal.h"

extern "C" int QUORCrontabUpdate(const char *szCommand, const char *szLine)
{
    // An empty command is contained in every line: it would name whichever job comes first.
    if (!szCommand || !*szCommand || std::strpbrk(szCommand, "\r\n") || (szLine && std::strpbrk(szLine, "\r\n"))) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (szLine) {
        int r = SLIBFileSetLine(QUOR_CRONTAB, szCommand, szLine, 0);
        if (r < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to set line in crontab (0x%x)", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
        // A job that is not there yet goes to the end.
        if (r == 0 && SLIBFileAddLine(QUOR_CRONTAB, nullptr, szLine, OP_ADD_AFTER) <= 0) {
            syslog(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
    } else {
        struct stat st;
        // Removing from a crontab that does not exist leaves it not existing.
        if ((::stat(QUOR_CRONTAB, &st) == 0 || errno != ENOENT) &&
            SLIBFileSetLine(QUOR_CRONTAB, szCommand, nullptr, 0) < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to remove line in crontab (0x%x)", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
    }
    if (quor::svc::signal_pid_file(QUOR_CROND_PID, SIGHUP) != quor::svc::PidSignal::Sent)
        syslog(LOG_ERR, "%s (%d) Failed to hup crond", QUOR_FILE, __LINE__);
    return 0;
}
