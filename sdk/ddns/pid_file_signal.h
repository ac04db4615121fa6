// Signalling a daemon named by its pid file, shared by the crontab and download-scheduler
// operations. The file is read here rather than through "kill `cat file`" in a shell: an empty
// or garbled file must never turn into a signal for a process group or for every process.
#pragma once

namespace quor::svc {

enum class PidSignal {
    Sent,   // the signal was delivered
    NoFile, // the pid file does not exist
    OpenFailed,
    Empty,  // nothing could be read
    NoPid,  // no plain decimal id above 1 in it (0, -1, 1, text)
    Stale,  // no such process
    Failed, // kill() failed otherwise (errno kept)
};

// Reads the pid file (at most 1023 bytes) and sends sig to the id it holds.
PidSignal signal_pid_file(const char *path, int sig);

} // namespace quor::svc
