#include <quor/error.h>
#include <quor/user.h>

#include <cerrno>
#include <crypt.h>
#include <cstdio>
#include <cstring>
#include <sys/random.h>
#include <syslog.h>

namespace {

constexpr char kSaltChars[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Eight salt characters from the kernel's random source: a salt drawn from the clock has only
// 64 values, so equal passwords would often hash alike.
bool random_salt(char *salt, std::size_t size)
{
    unsigned char raw[8];
    std::size_t got = 0;
    while (got < sizeof raw) {
        ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    char *p = salt + std::snprintf(salt, size, "$1$");
    for (unsigned char b : raw)
        *p++ = kSaltChars[b & 63];
    *p = '\0';
    return true;
}

} // namespace

extern "C" const char *SzSDKIWrapMD5Encrypt(const char *szPasswd, const char *szSalt)
{
    if (!szPasswd || !szSalt) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    char salt[32];
    if (!*szSalt) {
        if (!random_salt(salt, sizeof salt)) {
            syslog(LOG_ERR, "%s:%d getrandom failed. errno=%d/%m", QUOR_FILE, __LINE__, errno);
            QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
            return nullptr;
        }
        szSalt = salt;
    } else if (!QUORUserIsPasswdMD5Encrypt(szSalt)) {
        std::snprintf(salt, sizeof salt, "$1$%s", szSalt);
        szSalt = salt;
    }
    static thread_local struct crypt_data data;
    std::memset(&data, 0, sizeof data);
    const char *out = crypt_r(szPasswd, szSalt, &data);
    // libxcrypt reports failure with a string starting with '*' rather than NULL.
    if (!out || out[0] == '*') {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return nullptr;
    }
    return out;
}
