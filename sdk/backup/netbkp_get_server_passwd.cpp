/*
 * Reads the stored secret of an account from QUOR_RSYNCD_SECRETS. The name is mapped to its rsync
 * name ("admin" to "root"), its "name:" line is fetched, and everything after the first colon is
 * copied into szOut, cut to cbOut minus one characters, so "root:abc" gives "abc".
 */
#include <quor/backup.h>
#include <quor/error.h>
#include <quor/file.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <syslog.h>

#include "backup/netbkp_internal.h"
#include "internal/owned.h"

extern "C" int QUORNetBackupGetServerPasswd(const char *szName, char *szOut, int cbOut)
{
    if (!szName || !szOut || cbOut < 0)
        return -1;
    if (!quor::netbkp::account_name_ok(szName)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const std::string key = quor::netbkp::secrets_key(quor::netbkp::rsync_name(szName));
    // One more than kSecretsLineMax, for the terminator.
    constexpr int kLineSize = quor::netbkp::kSecretsLineMax + 1;
    quor::HeapPtr<char> line(static_cast<char *>(std::malloc(kLineSize)));
    if (!line) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (SLIBFileGetLine(QUOR_RSYNCD_SECRETS, key.c_str(), line.get(), kLineSize, OP_MATCH_HEAD) <= 0) {
        syslog(LOG_ERR, "%s(%d):can not get rsync server password! ", __func__, __LINE__);
        return -1;
    }
    const char *colon = std::strchr(line.get(), ':');
    if (!colon) {
        syslog(LOG_ERR, "%s(%d): %s format error!", __func__, __LINE__, QUOR_RSYNCD_SECRETS);
        return -1;
    }
    // With cbOut 0 nothing is written, yet a found line still returns 0.
    if (cbOut > 0)
        std::snprintf(szOut, static_cast<std::size_t>(cbOut), "%s", colon + 1);
    return 0;
}
