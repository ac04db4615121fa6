// Running other programs from the update program. Every runner ends in the library's process
// runner (quor/proc.h); these only add the run's logging of a failed command.
#pragma once

extern "C" {
// Only for fixed command texts, run by the shell: anything built from a path or a name goes
// through UPDTExecuteArgv, so that no shell ever parses it. 0 when the command exited with
// status 0; -1 otherwise, logged with its status.
int UPDTExecute(const char *command);

// Runs argv[0] (looked up in PATH when it holds no "/") with the argument vector, no shell in
// between, and waits for it. szDisplay is the command as the log shows it. 0 when the program
// exited with status 0; -1 otherwise, logged like UPDTExecute.
int UPDTExecuteArgv(const char *szDisplay, const char *const argv[]);

// The status a wait reported as one number for the log: the exit status, 128 + the signal for
// a program killed by a signal, -1 when the wait itself failed.
int UPDTCommandStatus(int waitStatus);
}
