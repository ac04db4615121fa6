#include <quor/backup.h>

#include <crypt.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <syslog.h>

#include "internal/owned.h"

namespace {

// Stored values are compared by the peer backup program, which uses the same salt.
constexpr char kSalt[] = "wemz";

} // namespace

extern "C" int QUORNetBkpCryptPass(const char *szPass, char *szOut, int cbOut)
{
    if (!szPass || !szOut || cbOut < 0)
        return -1;
    std::memset(szOut, 0, static_cast<std::size_t>(cbOut));
    // crypt()'s static result would be shared with every other caller in the process.
    quor::HeapPtr<crypt_data> data(static_cast<crypt_data *>(std::calloc(1, sizeof(crypt_data))));
    const char *hashed = data ? crypt_rn(szPass, kSalt, data.get(), sizeof(crypt_data)) : nullptr;
    if (!hashed || hashed[0] == '*') {
        syslog(LOG_ERR, "%s(%d): crypt() failed!!", "QUORNetBkpCryptPass", __LINE__);
        return -1;
    }
    if (cbOut > 0)
        std::snprintf(szOut, static_cast<std::size_t>(cbOut), "%s", hashed);
    return 0;
}
