/* Scheduled jobs as lines of the system crontab, one line per job, known by its command. */
#ifndef QUOR_CRONTAB_H
#define QUOR_CRONTAB_H

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_CRONTAB "/etc/crontab"
#define QUOR_CROND_PID "/var/run/crond.pid"
#define QUOR_SCHEDULE_CMD_MAX 1024
#define QUOR_WEEKDAYS_ALL 127

/* A job's schedule. */
typedef struct _tag_QUORSCHEDULE {
    int weekdays;                        /* bit i: weekday i (0 Sunday .. 6 Saturday); 127 every day */
    int firstHour;                       /* 0-23 */
    int hourStep;                        /* 0-23; 0 runs once a day */
    int lastHour;                        /* 0-23, not below firstHour */
    int minute;                          /* 0-59 */
    int runsPerDay;                      /* filled by QUORScheduleGet */
    char command[QUOR_SCHEDULE_CMD_MAX]; /* the job's identity */
} QUORSCHEDULE, *PQUORSCHEDULE;

/* Reads the schedule of the job whose line contains szCommand. 1 found, 0 no such job
 * (0x2000), -1 on error. The record's command receives the first word of the line's command. */
int QUORScheduleGet(const char *szCommand, PQUORSCHEDULE pSchedule);

/* Writes the job's line (replacing it in place, or appending it), then signals crond. 0 or -1. */
int QUORScheduleSet(const QUORSCHEDULE *pSchedule);

/* Removes the job's line (none is success), then signals crond. 0 or -1. */
int QUORScheduleRemove(const char *szCommand);

/* Replaces the job's line by szLine, appends szLine when there is none, or removes the line
 * when szLine is NULL; then signals crond. 0 or -1. */
int QUORCrontabUpdate(const char *szCommand, const char *szLine);

#ifdef __cplusplus
}
#endif
#endif
