/*
 * Next hands out up to cbChunk bytes, capped at llLimit − cbDone when a limit is set, from pBytes
 * or from fd. Callers call Done after each chunk they handle. cbDone is both the offset into
 * pBytes and the distance to the limit, so skipping Done would repeat data.
 */
#include "updater/flash/flash_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace updt {

ssize_t ChunkSource::Next(char *buf)
{
    for (;;) {
        size_t want = cbChunk;
        if (llLimit >= 0)
            want = (size_t)std::min<uint64_t>(want, (uint64_t)llLimit - cbDone);
        if (want == 0)
            return 0;
        if (pBytes) {
            // The offset is clamped to the image size. With size 10, cbDone 8 and want 4, n is 2,
            // and the next call gives 0.
            size_t n = (size_t)std::min<uint64_t>(want, pBytes->size() - std::min<uint64_t>(cbDone, pBytes->size()));
            if (n > 0)
                memcpy(buf, pBytes->data() + cbDone, n);
            return (ssize_t)n;
        }
        errno = 0;
        ssize_t n = read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

void ChunkSource::Done(ssize_t n)
{
    cbDone += (uint64_t)n;
    if (bProgress) {
        UPDTRunState().llWorkDone += n;
        WriteProgress(UPDTRunState());
    }
}

} // namespace updt
