/*
 * Turns the stored, big-endian form of a share record (laid out in share_packed.h) into a
 * ShareRecord in a heap block, reusing or growing the block already in *ppShare. All of the input
 * is checked before anything is written: the lead word, both length fields against cbPacked, the
 * three integers, and each of the six string offsets. Only then is the block sized for the struct
 * plus the strings and filled from its end downward.
 */
#include <quor/error.h>
#include <quor/list.h>
#include <quor/share.h>

#include <cstdint>
#include <cstring>

#include "share_packed.h"

using namespace quor::share::packed;

// Every offset and length is checked against the stored length: a damaged record is refused
// rather than read outside the block.
extern "C" int QUORShareDBUnPack(const void *pPacked, int cbPacked, PShareRecord *ppShare)
{
    if (!pPacked || !ppShare) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const unsigned char *in = static_cast<const unsigned char *>(pPacked);
    // cbPacked must cover the 4-byte lead word and the 44-byte header, and the lead word must be
    // 0.
    if (cbPacked < kLead + kHeader || get32(in) != 0) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    const unsigned char *rec = in + kLead;
    std::uint32_t cbSize = get32(rec + kCbSize);
    // Both stored lengths must agree with cbPacked. For example, cbPacked 100 needs cbAlloc 100
    // and cbSize 96.
    if (get32(rec + kCbAlloc) != static_cast<std::uint32_t>(cbPacked) ||
        cbSize != static_cast<std::uint32_t>(cbPacked - kLead)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    std::int32_t ints[3];
    for (int i = 0; i < 3; ++i) {
        ints[i] = static_cast<std::int32_t>(get32(rec + kFType + 4 * i));
        if (ints[i] < 0) {
            QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
            return -1;
        }
    }
    const char *text[kStrings];
    std::size_t cbStr = 0;
    for (int i = 0; i < kStrings; ++i) {
        std::uint32_t off = get32(rec + 4 * i);
        // An offset inside the header, or one with no NUL before cbSize, is refused. This bounds
        // the strlen below to the record.
        if (off < kHeader || off >= cbSize || std::memchr(rec + off, '\0', cbSize - off) == nullptr) {
            QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
            return -1;
        }
        text[i] = reinterpret_cast<const char *>(rec + off);
        cbStr += std::strlen(text[i]) + 1;
    }
    // cbNeed is the struct plus every string with its NUL. The strings go at the end of the block.
    int cbNeed = static_cast<int>(sizeof(ShareRecord) + cbStr);
    void *block = *ppShare;
    int cbAlloc = block ? (*ppShare)->cbAlloc : 0;
    // On failure *ppShare takes whatever block the call left, so the caller keeps track of it.
    if (QUORCheckAndRealloc(&block, &cbAlloc, cbNeed) < 0) {
        *ppShare = static_cast<PShareRecord>(block);
        return -1;
    }
    PShareRecord r = static_cast<PShareRecord>(block);
    *ppShare = r;
    // Strings are copied downward from the block's end, name first. With cbNeed 120 and name "a",
    // the name sits at bytes 118 and 119.
    char *top = static_cast<char *>(block) + cbNeed;
    char **fields[kStrings] = {&r->szName,         &r->szComment,   &r->szPath,
                               &r->szInvalidUsers, &r->szWriteList, &r->szReadList};
    for (int i = 0; i < kStrings; ++i) {
        std::size_t n = std::strlen(text[i]) + 1;
        top -= n;
        std::memcpy(top, text[i], n);
        *fields[i] = top;
    }
    r->fType = ints[0];
    r->browseable = ints[1];
    r->ftpDisable = ints[2];
    // cbAlloc is the size the realloc reported. cbSize is the bytes actually used.
    r->cbAlloc = cbAlloc;
    r->cbSize = cbNeed;
    return 0;
}
