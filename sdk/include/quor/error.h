/* The process-wide error record every toolkit function reports through. */
#ifndef QUOR_ERROR_H
#define QUOR_ERROR_H

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_ERR_BUFFER_TOO_SMALL 0x0100
#define QUOR_ERR_OUT_OF_MEMORY 0x0200
#define QUOR_ERR_PERMISSION_DENIED 0x0300
#define QUOR_ERR_LOCK_FAILED 0x0400
#define QUOR_ERR_UNLOCK_FAILED 0x0500
#define QUOR_ERR_NO_SUCH_DEVICE 0x0600
#define QUOR_ERR_FILE_NOT_FOUND 0x0700
#define QUOR_ERR_FILE_OPEN_FAILED 0x0900
#define QUOR_ERR_FILE_READ_FAILED 0x0A00
#define QUOR_ERR_FILE_WRITE_FAILED 0x0B00
#define QUOR_ERR_LOCK_DIR_UNAVAILABLE 0x0C00
#define QUOR_ERR_BAD_PARAMETER 0x0D00
#define QUOR_ERR_BAD_IP_ADDRESS 0x1000
#define QUOR_ERR_BAD_SHARE_NAME 0x1200
#define QUOR_ERR_SHARE_EXISTS 0x1300
#define QUOR_ERR_SHARE_NOT_FOUND 0x1400
#define QUOR_ERR_BAD_GROUP_RECORD 0x1600
#define QUOR_ERR_GROUP_EXISTS 0x1700
#define QUOR_ERR_GROUP_NOT_FOUND 0x1800
#define QUOR_ERR_NO_FREE_GROUP_ID 0x1900
#define QUOR_ERR_BAD_USER_RECORD 0x1A00
#define QUOR_ERR_USER_EXISTS 0x1C00
#define QUOR_ERR_USER_NOT_FOUND 0x1D00
#define QUOR_ERR_NO_FREE_USER_ID 0x1F00
#define QUOR_ERR_NOT_FOUND 0x2000
#define QUOR_ERR_BAD_SECTION_TYPE 0x2200
#define QUOR_ERR_STAT_FAILED 0x2700
#define QUOR_ERR_RENAME_FAILED 0x2800
#define QUOR_ERR_DISK_FULL 0x2900
#define QUOR_ERR_COMMAND_FAILED 0x2A00
#define QUOR_ERR_REMOVE_FAILED 0x3900
#define QUOR_ERR_MAP_FAILED 0x3D00
#define QUOR_ERR_BAD_RECORD_FORMAT 0x4000
#define QUOR_ERR_IO 0x6C00
#define QUOR_ERR_OPERATION_FAILED 0x8000
#define QUOR_ERR_TIME_UNAVAILABLE 0x8100
#define QUOR_ERR_READ_ONLY_FS 0x8400
#define QUOR_ERR_ENUMERATION_FAILED 0x9800
#define QUOR_ERR_BAD_PATH 0x9900
#define QUOR_ERR_INTERRUPTED 0xAA00
#define QUOR_ERR_DB_BAD_ARGUMENT 0xB100
#define QUOR_ERR_DB_READ_FAILED 0xB200
#define QUOR_ERR_DB_WRITE_FAILED 0xB300
#define QUOR_ERR_DB_DELETE_FAILED 0xB400
#define QUOR_ERR_END_OF_RECORDS 0xB500
#define QUOR_ERR_BAD_SHARE_TYPE_FLAGS 0xB600
#define QUOR_ERR_GROUP_NOT_DELETABLE 0xB700
#define QUOR_ERR_USER_NOT_DELETABLE 0xB800
#define QUOR_ERR_SLAVE_EXISTS 0xBB00
#define QUOR_ERR_SLAVE_NOT_FOUND 0xBC00
#define QUOR_ERR_SLAVE_LIST_FULL 0xBD00
#define QUOR_ERR_BAD_DEVICE_PATH 0xBE00

void SLIBErrorSet(int code, const char *file, int line);
void SLIBErrorSetCode(int code);
int SLIBErrorGet(void);
const char *SLIBErrorGetFile(void);
int SLIBErrorGetLine(void);
void SLIBErrorBacktraceFree(void);
void SLIBErrorBacktracePrint(void);
void SLIBErrorBacktraceLog(void);

/* Appends text and a line end to a plain-text log file, flushed and synchronised. */
int SLIBErrorLogSet(const char *path, const char *text);

/* Base name of the current source file, as the error record and log prefixes want it. */
#ifdef __FILE_NAME__
#define QUOR_FILE __FILE_NAME__
#else
#define QUOR_FILE __FILE__
#endif

/* Every raise in the library is this one line: the code, the module and the line. */
#define QUOR_ERR(code) SLIBErrorSet((code), QUOR_FILE, __LINE__)

#ifdef __cplusplus
}
#endif
#endif
