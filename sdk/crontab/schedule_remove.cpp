/*
 * Removes the crontab job whose line contains the command by passing QUORCrontabUpdate no line; an
 * empty command is refused there.
 */
#include <quor/crontab.h>
#include <quor/error.h>

#include <syslog.h>

extern "C" int QUORScheduleRemove(const char *szCommand)
{
    if (!szCommand) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (QUORCrontabUpdate(szCommand, nullptr) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to remove schedule to /etc/crontab", __func__, __LINE__);
        return -1;
    }
    return 0;
}
