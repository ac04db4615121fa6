/* The download scheduler's reload signal and the dynamic-DNS accounts. */
#ifndef QUOR_DDNS_H
#define QUOR_DDNS_H

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_SCHEDULER_PID "/var/run/scheduler.pid"
#define QUOR_DDNS_CONF "/etc/ddns.conf"

/* One DDNS account; each field cut to fit and terminated. */
typedef struct _tag_DDNSConfig {
    char szName[16];      /* the section name */
    char szHostname[128]; /* "hostname" */
    char szUsername[128]; /* "username" */
    char szPasswd[128];   /* "passwd", as stored */
} DDNSConfig, *PDDNSConfig;

/* Sends sig to the download scheduler. 0 when sent or when the scheduler is not running (no
 * pid file, no live process); -1 on error. */
int QUORDownloadSchedulerSignal(int sig);

/* Reads the section szName of "/etc/ddns.conf". 1 when "hostname", "username" and "passwd"
 * were all found; 0 when there is no such section (record untouched); -1 on error or when a
 * key is missing (the fields found are filled). */
int QUORDDNSConfigGet(const char *szName, DDNSConfig *pConfig);

#ifdef __cplusplus
}
#endif
#endif
