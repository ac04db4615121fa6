#include "updater/migrate/migrate.h"

#include <quor/error.h>
#include <quor/file.h>

#include <syslog.h>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr const char *kQuorInfo = "/etc/quorinfo.conf";
constexpr const char *kLowPort = "ftplowport";
constexpr const char *kHighPort = "ftphighport";
// The FTP server of older builds could be given more passive ports than it can serve.
constexpr long kMaxPassivePorts = 128;
} // namespace

extern "C" int UpdateFTPPassivePortRange(void)
{
    char szBuf[128] = {};
    if (SLIBFileGetKeyValue(kQuorInfo, kLowPort, szBuf, sizeof szBuf, 0) < 0) {
        syslog(LOG_ERR, "%s:%d(%s) SLIBFileGetKeyValue(SZF_QUOR_INFO, SZK_FTP_LOW_PORT) fail", QUOR_FILE, __LINE__,
               __func__);
        return -1;
    }
    long low = std::strtol(szBuf, nullptr, 10);

    char szHigh[128] = {};
    if (SLIBFileGetKeyValue(kQuorInfo, kHighPort, szHigh, sizeof szHigh, 0) < 0) {
        syslog(LOG_ERR, "%s:%d(%s) SLIBFileGetKeyValue(SZF_QUOR_INFO, SZK_FTP_HIGH_PORT) fail", QUOR_FILE, __LINE__,
               __func__);
        return -1;
    }
    long high = std::strtol(szHigh, nullptr, 10);

    if (high - low + 1 <= kMaxPassivePorts)
        return 0;

    std::snprintf(szBuf, sizeof szBuf, "%ld", low + kMaxPassivePorts - 1);
    if (QUORINFOSetKeyValue(kHighPort, szBuf) < 0) {
        syslog(LOG_ERR, "%s:%d(%s) QUORINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[%s]) fail", QUOR_FILE, __LINE__,
               __func__, szBuf);
        return -1;
    }
    return 0;
}
