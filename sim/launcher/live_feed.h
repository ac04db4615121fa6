// --serve [ADDR:PORT]: a live page of what a command does, served by the program quor-sim-live
// (live_server.cpp) that this side starts and feeds. A run's state directory is followed by
// the server itself (live_watch.h); the command adds the end of each run and its own events
// (sweep runs, the power-cut study).
#pragma once

#include <string>
#include <sys/types.h>

#include "launcher/powercut.h"
#include "launcher/report.h"
#include "launcher/sweep.h"

namespace quor::sim {

// "ADDR:PORT", "[V6ADDR]:PORT" or "PORT" into its parts; "" is 127.0.0.1 and any free port.
bool ParseServeAddress(const std::string &text, std::string *addr, int *port);
// Whether a command line word is an address for --serve rather than the next option or program.
bool LooksLikeServeAddress(const std::string &word);

class LiveFeed {
public:
    LiveFeed() = default;
    ~LiveFeed();
    LiveFeed(const LiveFeed &) = delete;
    LiveFeed &operator=(const LiveFeed &) = delete;

    // Starts the server bound at where (ParseServeAddress) and prints its address; title heads
    // the page.
    bool Start(const std::string &where, const std::string &title, std::string *error);
    const std::string &Url() const { return url_; }
    // Follows a unit's state directory; returns once its flash is noted, before the run starts.
    void Watch(const std::string &stateDir);
    // The run of the watched unit is over, with quor-sim's exit status for it; returns once the
    // server has taken its last look at the state directory.
    void End(const RunReport &report, int status);
    void Event(const std::string &name, const std::string &json);
    // A sweep's cases and each outcome as it comes, for the grid; then its last line.
    void Follow(SweepOptions *options);
    void SweepEnd(const std::string &sweepText);
    // A power-cut study's clean run, then the study's timeline and table.
    void Follow(PowerCutOptions *options);
    void PowerCutEnd(const PowerCutOptions &options, const PowerCutStudy &study);
    // No more events: the page shows the end. The server stays until Linger is over.
    void Close();
    // Until SIGINT, SIGTERM or SIGHUP, so that the page stays for whoever watches it.
    void Linger();

private:
    void Send(const std::string &line);
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string url_;
};

// The end of a run as the page shows it: exit, message key, partitions, flash map, settings.
std::string LiveEndJson(const RunReport &report, int status);

} // namespace quor::sim
