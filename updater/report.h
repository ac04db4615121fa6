// The run's report files: "/tmp/update.progress", "/tmp/update.message", "/var/log/quorupdate.log",
// and the command runner the driver and the flash stages share.
#pragma once

extern "C" {
void UPDTSetProgress(char stage, int number);
int UPDTWriteFileLocked(const char *path, const char *text, int retry);
void UPDTLog(const char *text);
void UPDTLogTrim(void);
int UPDTExecute(const char *command);
}
