/* The event log: binary circular files under "/var/log/", one per log class, sized by
 * "/etc/quorlog.conf". Users see these events in the management interface.
 *
 * File: "QUOR", 4 unused bytes, head and tail offsets (big-endian 32-bit), then records from
 * offset 16. Record: length, level, time (32-bit seconds), program name length, user name
 * length, event code, the four string lengths, then the six texts without terminators; every
 * number big-endian. A zero length where a record is expected sends the reader back to 16. */
#ifndef QUOR_EVENTLOG_H
#define QUOR_EVENTLOG_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_EVENTLOG_CONF "/etc/quorlog.conf"

/* Log classes (the first argument of QUORLogSet1). */
#define QUOR_LOG_CLASS_SYSTEM 1
#define QUOR_LOG_CLASS_MANAGE 2
#define QUOR_LOG_CLASS_CONN 3
#define QUOR_LOG_CLASS_BACKUP 5
#define QUOR_LOG_CLASS_COPY 6
#define QUOR_LOG_CLASS_NETBKP 7
#define QUOR_LOG_CLASS_SURV 8

/* Appends an event to the file of its class, recreating the configuration file when it is
 * missing and shrinking the file when it is over its class's limit. A NULL text is recorded
 * empty, an empty text as one blank. 0, or -1 (class outside 1..8 or 4, or the write failed). */
int QUORLogSet1(int logClass, int level, uint32_t eventCode, const char *szStr1, const char *szStr2, const char *szStr3,
                const char *szStr4);

/* Appends one record to the log file at szPath within the size limit chosen by the last
 * QUORLogSet1 of the process (65536 before any). 0, or -1. */
int QUORLogWriteRecord(const char *szPath, int level, uint32_t eventCode, const char *szStr1, const char *szStr2,
                       const char *szStr3, const char *szStr4);

/* Writes "/etc/quorlog.conf" with its fourteen default lines. 0, or -1 (0x0900 when it
 * cannot be created). */
int QUORLogSetLogConf(void);

/* Rebuilds the file of the class without its oldest records when it is larger than newSize.
 * 0 when done, when nothing was needed or when the file does not exist; -1 on failure (the
 * file then unchanged) or for a class without a file (0x0D00). */
int QUORLogChangeSize(int newSize, int logClass);

/* write(2), with a log line on failure. */
ssize_t QUORLogWriteByte(int fd, const void *pBuf, size_t count);

#ifdef __cplusplus
}
#endif
#endif
