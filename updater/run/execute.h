// Running other programs from the update program through the library's process runner
// (quor/proc.h): the child on "/dev/null" in its own session, with an empty environment and
// none of the run's lock streams. These add the run's logging of a failed command.
#pragma once

extern "C" {
// Only for fixed command texts, run by "/bin/sh -c": anything built from a path or a name goes
// through UPDTExecuteArgv, so that no shell ever parses it. 0 when the command exited with
// status 0; -1 otherwise, logged with its status (-1 for a signal).
int UPDTExecute(const char *command);

// Runs argv[0] (looked up in PATH when it holds no "/") with the argument vector, no shell in
// between, and waits for it. szDisplay is the command as the log shows it. 0 when the program
// exited with status 0; -1 otherwise, logged like UPDTExecute.
int UPDTExecuteArgv(const char *szDisplay, const char *const argv[]);
}
