// Descriptor holder for the MTD operations: the device is closed on every path.
#pragma once

#include <unistd.h>

namespace quor::mtd {

class DeviceFd {
public:
    explicit DeviceFd(int fd) : fd_(fd) {}
    ~DeviceFd() {
        if (fd_ >= 0) close(fd_);
    }
    DeviceFd(const DeviceFd &) = delete;
    DeviceFd &operator=(const DeviceFd &) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace quor::mtd
