#include <quor/encoding.h>
#include <quor/error.h>

#include <nettle/md4.h>

#include <cstdint>
#include <syslog.h>

#include "encoding/encoding_internal.h"

namespace {

constexpr int kMaxUnits = 127;

bool continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

} // namespace

// The units are decoded by hand rather than with ICU: peers hash overlong forms as the
// characters they spell and stop at 16 bits, and the stored hashes must match theirs.
extern "C" int SLIBEncodingSmbMd4Hash(const char *szPasswd, unsigned char *pOut, int cbOut)
{
    if (!quor::encoding::smb_hash_args_ok(szPasswd, pOut, cbOut))
        return -1;
    uint8_t units[2 * kMaxUnits];
    int count = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(szPasswd);
    for (int index = 0; *p; ++index) {
        unsigned ch;
        if (p[0] < 0x80) {
            ch = p[0];
            p += 1;
        } else if (p[0] >= 0xC0 && p[0] <= 0xDF && continuation(p[1])) {
            ch = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
            p += 2;
        } else if (p[0] >= 0xE0 && p[0] <= 0xEF && continuation(p[1]) && continuation(p[2])) {
            ch = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            p += 3;
        } else {
            // The index only: the password itself never reaches the log.
            syslog(LOG_ERR, "%s:%d password holds a bad UTF-8 character at index %d", QUOR_FILE, __LINE__, index);
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return -1;
        }
        if (count < kMaxUnits) {
            units[2 * count] = static_cast<uint8_t>(ch);
            units[2 * count + 1] = static_cast<uint8_t>(ch >> 8);
            ++count;
        }
    }
    struct md4_ctx ctx;
    md4_init(&ctx);
    md4_update(&ctx, static_cast<size_t>(2 * count), units);
    md4_digest(&ctx, MD4_DIGEST_SIZE, pOut);
    return 0;
}
