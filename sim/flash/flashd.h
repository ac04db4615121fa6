// Pieces of the quor-flashd server.
#pragma once

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include "sim/flash/flash_model.h"

#include <atomic>
#include <string>
#include <sys/types.h>
#include <thread>

namespace quor::sim::flash {

struct ServeOptions {
    std::string image, layout, mount, state, faults;
    bool daemon = false, autoUnmount = true;
    int readyFd = -1;
    pid_t watchPid = -1;
};

// Serves the flash on o.mount until SIGTERM, SIGINT or SIGHUP (or the watched process's
// end), then unmounts and writes the counters. Returns the exit status of quor-flashd.
int Serve(ServeOptions o);

fuse_lowlevel_ops FlashFuseOps();

// The control socket: one thread serving every connection, one command line at a time.
class ControlServer {
public:
    ~ControlServer() { Stop(); }
    bool Start(const std::string &path, FlashModel *model, std::string *error);
    void Stop();

private:
    void Loop();
    FlashModel *model_ = nullptr;
    std::string path_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace quor::sim::flash
