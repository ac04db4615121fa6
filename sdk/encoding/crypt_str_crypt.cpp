#include <quor/encoding.h>
#include <quor/error.h>

#include <crypt.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <syslog.h>

#include "crypt_str_params.h"

namespace {

constexpr int kRotor = 256;
constexpr int kKeyLen = 13;

struct Rotors {
    uint8_t t1[kRotor], t2[kRotor], t3[kRotor];
};

// The rotors of the classic three-rotor cipher, keyed by the DES crypt of the fixed text.
bool setup(Rotors &r)
{
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof *data);
    const char *key = crypt_r(quor::encoding::kCryptKeyText, quor::encoding::kCryptSalt, data.get());
    if (!key || std::strlen(key) < kKeyLen || key[0] == '*')
        return false;
    // Signed 32-bit arithmetic that wraps, done unsigned so the wrap is defined.
    auto seed = static_cast<uint32_t>(quor::encoding::kCryptSeed);
    for (int i = 0; i < kKeyLen; ++i)
        seed = seed * static_cast<uint32_t>(static_cast<unsigned char>(key[i])) + static_cast<uint32_t>(i);
    for (int i = 0; i < kRotor; ++i) {
        r.t1[i] = static_cast<uint8_t>(i);
        r.t3[i] = 0;
    }
    for (int i = 0; i < kRotor; ++i) {
        seed = 5 * seed + static_cast<uint32_t>(static_cast<unsigned char>(key[i % kKeyLen]));
        auto rnd = static_cast<uint16_t>(static_cast<int32_t>(seed) % 65521);
        int k = kRotor - 1 - i;
        int ic = (rnd & 0xFF) % (k + 1);
        std::swap(r.t1[k], r.t1[ic]);
        // Pairs are made downward, so an even number of unpaired slots remains at or below k
        // and the last slot is always paired before k reaches 0.
        if (r.t3[k] != 0 || k == 0)
            continue;
        ic = ((rnd >> 8) & 0xFF) % k;
        while (r.t3[ic] != 0)
            ic = (ic + 1) % k;
        r.t3[k] = static_cast<uint8_t>(ic);
        r.t3[ic] = static_cast<uint8_t>(k);
    }
    for (int i = 0; i < kRotor; ++i)
        r.t2[r.t1[i]] = static_cast<uint8_t>(i);
    return true;
}

} // namespace

extern "C" int QUORStrCryptBuf(const void *pIn, int cbIn, void *pOut, int cbOut)
{
    if (!pIn || !pOut || cbIn < 0) {
        syslog(LOG_ERR, "%s %s(%d): wrong parameters", QUOR_FILE, __func__, __LINE__);
        return -1;
    }
    if (cbIn >= cbOut) {
        syslog(LOG_ERR, "%s %s(%d): iLen is not enough!!", QUOR_FILE, __func__, __LINE__);
        return -1;
    }
    Rotors r;
    if (!setup(r)) {
        syslog(LOG_ERR, "%s %s(%d): crypt failed", QUOR_FILE, __func__, __LINE__);
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return -1;
    }
    const auto *in = static_cast<const uint8_t *>(pIn);
    // The input may be the output (reading a value back in place): take each byte before
    // the byte is written.
    auto *out = static_cast<uint8_t *>(pOut);
    unsigned x = 0, y = 0;
    for (int i = 0; i < cbIn; ++i) {
        unsigned c = in[i];
        out[i] = static_cast<uint8_t>(r.t2[(r.t3[(r.t1[(c + x) & 0xFF] + y) & 0xFF] - y) & 0xFF] - x);
        if (++x == kRotor) {
            x = 0;
            y = (y + 1) & 0xFF;
        }
    }
    std::memset(out + cbIn, 0, static_cast<size_t>(cbOut - cbIn));
    return 0;
}

extern "C" int QUORStrCrypt(const char *szIn, char *pOut, int cbOut)
{
    if (!szIn || !pOut) {
        syslog(LOG_ERR, "%s %s(%d): wrong parameters", QUOR_FILE, __func__, __LINE__);
        return -1;
    }
    size_t len = std::strlen(szIn);
    if (cbOut <= 0 || len >= static_cast<size_t>(cbOut)) {
        syslog(LOG_ERR, "%s %s(%d): iLen is not enough!!", QUOR_FILE, __func__, __LINE__);
        return -1;
    }
    return QUORStrCryptBuf(szIn, static_cast<int>(len), pOut, cbOut);
}
