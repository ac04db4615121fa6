// Descriptor holder for the MTD operations: the device is closed on every path.
#pragma once

#include "mtd/mtd.h"

#include <unistd.h>

namespace quor::mtd {

class DeviceFd {
public:
    explicit DeviceFd(int fd) : fd_(fd) {}
    ~DeviceFd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    DeviceFd(const DeviceFd &) = delete;
    DeviceFd &operator=(const DeviceFd &) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Hands the descriptor on to a caller that holds it from now on.
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The opening every changing driver call makes: bArgsOk is the caller's own parameter check,
// then szDev is opened read-write. Failures are logged under the caller's name and line, since
// the logs name the public call. Returns the descriptor or -1.
int OpenForChange(const char *szDev, bool bArgsOk, const char *szFunc, int nLine);

// OpenForChange, then the geometry the driver gives into *pInfo (a failure to give it is
// logged the same way). The descriptor or -1.
int OpenWithInfo(const char *szDev, QUORMTDInfo *pInfo, const char *szFunc, int nLine);

// OpenForChange for a call on the whole device: *pRegion covers it, from the geometry the
// driver gives (a failure to give it is logged the same way). The descriptor or -1.
int OpenWholeDevice(const char *szDev, QUORMTDRegion *pRegion, const char *szFunc, int nLine);

} // namespace quor::mtd
