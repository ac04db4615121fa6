// The run's report files: "/tmp/update.progress", "/tmp/update.message", "/var/log/quorupdate.log".
#pragma once

#define UPDT_PROGRESS_FILE "/tmp/update.progress"
#define UPDT_MESSAGE_FILE "/tmp/update.message"
#define UPDT_LOG_FILE "/var/log/quorupdate.log"
#define UPDT_MESSAGE_KEY "extramsg"
#define UPDT_LOG_TRIM_SIZE 10000

extern "C" {
void UPDTSetProgress(char stage, int number);
int UPDTWriteFileLocked(const char *path, const char *text, int retry);
void UPDTLog(const char *text);
void UPDTLogTrim(void);
// Sets "extramsg" of the message file; a failure is noted in the update log.
void UPDTSetMessage(const char *text);
// Notes in the update log, once per path and run, that a report file could not be written
// (the run goes on without it: nothing depends on the report files).
void UPDTLogUnwritable(const char *path, int err);
}
