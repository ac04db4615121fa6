// Pieces of the quor-flashd server.
#pragma once

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include "sim/flash/flash_model.h"

#include <atomic>
#include <string>
#include <thread>

namespace quor::sim::flash {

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
