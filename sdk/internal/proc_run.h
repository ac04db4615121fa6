// The library's one way to run a program: every fork and exec of the library and of the update
// program goes through here (SLIBProcExec, SLIBProcExecArgv, and the RAID tools' pipe).
#pragma once

#include <csignal>
#include <cstddef>
#include <sys/types.h>

namespace quor {

// While a caller discards child exit statuses (SA_NOCLDWAIT, or SIGCHLD ignored, which means
// the same to the kernel), waitpid finds no child and every command would look successful; the
// default disposition is put in place for the holder's lifetime and restored after it.
class ChildStatusKept {
public:
    ChildStatusKept();
    ~ChildStatusKept();
    ChildStatusKept(const ChildStatusKept &) = delete;
    ChildStatusKept &operator=(const ChildStatusKept &) = delete;

private:
    struct sigaction saved_ {};
    bool changed_ = false;
};

// How the child is set up besides the common part (new session, "/" as working directory,
// empty environment, standard input and error on "/dev/null", the caller's lock streams closed).
struct ProcChild {
    bool searchPath = false;  // argv[0] without "/" is looked up in the caller's PATH
    int stdoutFd = -1;        // standard output; -1 for "/dev/null"
    bool closeOthers = false; // every other inherited descriptor above 2 is closed too
};

// Starts argv (NULL-terminated) in a child: its pid, or -1 when it cannot be created. A
// program that cannot be started exits with 255.
pid_t ProcStart(const char *const argv[], const ProcChild &how);

// Waits for the child: its exit status (0 to 255), -1 when it was ended by a signal or the wait
// failed, 0 when there is no child to wait for (ECHILD).
int ProcWait(pid_t pid);

// The pipe form: runs argv with its standard output on a pipe and keeps at most size - 1
// characters of its first line, line end included as the program wrote it. Returns the count
// kept (0 for no output), or -1 when the program cannot be started (errno set).
long ProcPipeFirstLine(const char *const argv[], char *buf, std::size_t size);

} // namespace quor
