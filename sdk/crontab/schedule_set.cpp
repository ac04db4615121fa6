/*
 * Writes a QUORSCHEDULE as a root job line in the crontab through QUORCrontabUpdate, which
 * replaces the line holding the same command or appends a new one. The schedule is checked first,
 * then the weekdays and hours are turned into cron fields, and the whole line is built in a fixed
 * buffer before anything is written.
 */
#include <quor/crontab.h>
#include <quor/error.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>

namespace {

constexpr int kLineSize = 1024;

// A step of 0 passes and means one run a day at firstHour.
bool valid(const QUORSCHEDULE &s)
{
    auto hour = [](int h) { return h >= 0 && h <= 23; };
    return (s.weekdays & QUOR_WEEKDAYS_ALL) != 0 && hour(s.firstHour) && hour(s.lastHour) &&
           s.lastHour >= s.firstHour && hour(s.hourStep) && s.minute >= 0 && s.minute <= 59;
}

} // namespace

extern "C" int QUORScheduleSet(const QUORSCHEDULE *pSchedule)
{
    if (!pSchedule) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        syslog(LOG_ERR, "%s(%d): PQUORSCHEDULE is NULL", __func__, __LINE__);
        return -1;
    }
    const QUORSCHEDULE &s = *pSchedule;
    // The command is a C string only within its field.
    const std::string command(s.command, strnlen(s.command, sizeof s.command));
    if (!valid(s)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        syslog(LOG_ERR, "%s(%d): time or command error %d,%d,%d,%d,%s", __func__, __LINE__, s.firstHour, s.minute,
               s.hourStep, s.lastHour, command.c_str());
        return -1;
    }
    // All days keep "*"; otherwise bits 1 and 5 give "1,5", with Sunday as 0.
    char wday[20] = "*";
    if (s.weekdays != QUOR_WEEKDAYS_ALL) {
        std::string days;
        for (int d = 0; d < 7; ++d)
            if (s.weekdays & (1 << d))
                days += (days.empty() ? "" : ",") + std::to_string(d);
        std::snprintf(wday, sizeof wday, "%s", days.c_str());
    }
    char hour[20];
    // From 8 to 17 by 3 this writes "8-17/3", which runs at 8, 11, 14 and 17. A zero step or equal
    // hours write the first hour alone.
    if (s.hourStep != 0 && s.firstHour != s.lastHour)
        std::snprintf(hour, sizeof hour, "%d-%d/%d", s.firstHour, s.lastHour, s.hourStep);
    else
        std::snprintf(hour, sizeof hour, "%d", s.firstHour);
    char line[kLineSize];
    int n = std::snprintf(line, sizeof line, "%d\t%s\t*\t*\t%s\troot\t%s", s.minute, hour, wday, command.c_str());
    // A line cut short would name another command than the job's.
    if (n < 0 || n >= kLineSize) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        syslog(LOG_ERR, "%s(%d): time or command error %d,%d,%d,%d,%s", __func__, __LINE__, s.firstHour, s.minute,
               s.hourStep, s.lastHour, command.c_str());
        return -1;
    }
    if (QUORCrontabUpdate(command.c_str(), line) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to set the schedule to /etc/crontab", __func__, __LINE__);
        return -1;
    }
    return 0;
}
