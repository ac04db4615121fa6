/*
 * Serializes a share record into a caller-owned buffer that is grown as needed. The buffer holds a
 * four-byte zero lead, then a header of string offsets and numbers, then the six texts placed
 * backwards from the end, so the name comes last.
 */
#include <quor/error.h>
#include <quor/list.h>
#include <quor/share.h>

#include <cstring>

#include "share_packed.h"

using namespace quor::share::packed;

extern "C" int QUORShareDBPack(const ShareRecord *pShare, void **ppBuf, int *pcbBuf)
{
    if (!pShare || !ppBuf || !pcbBuf) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const char *text[kStrings] = {pShare->szName,         pShare->szComment,   pShare->szPath,
                                  pShare->szInvalidUsers, pShare->szWriteList, pShare->szReadList};
    std::size_t cbStr = 0;
    for (const char *&s : text) {
        if (!s)
            s = "";
        // A null text is packed as empty.
        cbStr += std::strlen(s) + 1;
    }
    std::size_t cbSize = kHeader + cbStr;
    if (cbSize + kLead > 0x7FFFFFFF) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int total = static_cast<int>(cbSize) + kLead;
    if (QUORCheckAndRealloc(ppBuf, pcbBuf, total) < 0)
        return -1;
    unsigned char *out = static_cast<unsigned char *>(*ppBuf);
    put32(out, 0);
    unsigned char *rec = out + kLead;
    // Offsets count from the record after the lead. A name "a", a path "/x" and four empty texts
    // give 9 string bytes, with the name at cbSize - 2.
    std::size_t top = cbSize;
    for (int i = 0; i < kStrings; ++i) {
        std::size_t n = std::strlen(text[i]) + 1;
        top -= n;
        std::memcpy(rec + top, text[i], n);
        put32(rec + 4 * i, static_cast<std::uint32_t>(top));
    }
    put32(rec + kFType, static_cast<std::uint32_t>(pShare->fType));
    put32(rec + kBrowseable, static_cast<std::uint32_t>(pShare->browseable));
    put32(rec + kFtpDisable, static_cast<std::uint32_t>(pShare->ftpDisable));
    // cbAlloc holds the returned total, which includes the lead; cbSize leaves the lead out.
    put32(rec + kCbAlloc, static_cast<std::uint32_t>(total));
    put32(rec + kCbSize, static_cast<std::uint32_t>(cbSize));
    return total;
}
