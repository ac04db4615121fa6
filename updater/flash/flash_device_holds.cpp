#include "updater/flash/flash_internal.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

const int kCompareChunk = 131072;

} // namespace

namespace updt {

// Whether the device holds the backup's bytes from its start; read quietly, a difference is
// what the caller is asking about, not a fault.
bool DeviceHolds(const std::string &backup, const char *szDevice)
{
    Fd file(OpenSource(backup.c_str()));
    quor::mtd::Handle dev(QUORMTDOpen(szDevice, O_RDONLY));
    if (file.fd < 0 || !dev.ok())
        return false;
    std::unique_ptr<char[]> want(new char[kCompareChunk]), have(new char[kCompareChunk]);
    for (;;) {
        ssize_t n = read(file.fd, want.get(), kCompareChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t got = 0; got < n;) {
            ssize_t r = QUORMTDRead(dev.h, have.get() + got, (size_t)(n - got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            got += r;
        }
        if (memcmp(want.get(), have.get(), (size_t)n) != 0)
            return false;
    }
}

} // namespace updt
