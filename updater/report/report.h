// The run's report files: "/tmp/update.progress", "/tmp/update.message", "/var/log/quorupdate.log",
// and the command runners the driver and the flash stages share.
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
int UPDTExecute(const char *command);

// Runs argv[0] (looked up in PATH when it holds no "/") with the argument vector, no shell in
// between, and waits for it. szDisplay is the command as the log shows it. 0 when the program
// exited with status 0; -1 otherwise, logged like UPDTExecute.
int UPDTExecuteArgv(const char *szDisplay, const char *const argv[]);

// The status a wait reported as one number for the log: the exit status, 128 + the signal for
// a program killed by a signal, -1 when the wait itself failed.
int UPDTCommandStatus(int waitStatus);
}
