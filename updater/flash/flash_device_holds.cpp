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
    UniqueFd file(OpenSource(backup.c_str()));
    quor::mtd::Handle dev(QUORMTDOpen(szDevice, O_RDONLY));
    if (file.get() < 0 || !dev.ok())
        return false;
    std::unique_ptr<char[]> want(new char[kCompareChunk]), have(new char[kCompareChunk]);
    return ReadToEnd(::read, file.get(), want.get(), kCompareChunk, [&](size_t n) {
        for (size_t got = 0; got < n;) {
            ssize_t r = QUORMTDRead(dev.h, have.get() + got, n - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            got += (size_t)r;
        }
        return memcmp(want.get(), have.get(), n) == 0;
    });
}

} // namespace updt
