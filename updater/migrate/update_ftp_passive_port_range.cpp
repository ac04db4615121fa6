#include "updater/migrate/migrate.h"

#include <quor/error.h>
#include <quor/file.h>

#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr const char *kQuorInfo = "/etc/quorinfo.conf";
constexpr const char *kLowPort = "ftplowport";
constexpr const char *kHighPort = "ftphighport";
// The FTP server of older builds could be given more passive ports than it can serve.
constexpr long kMaxPassivePorts = 128;

// The port a key holds, or -1 when it is absent or not a port number.
long port(const char *szValue, int cbValue)
{
    if (cbValue <= 0)
        return -1;
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(szValue, &end, 10);
    return errno == 0 && end != szValue && *end == '\0' && value >= 1 && value <= 65535 ? value : -1;
}
} // namespace

extern "C" int UpdateFTPPassivePortRange(void)
{
    char szBuf[128] = {};
    const int cbLow = SLIBFileGetKeyValue(kQuorInfo, kLowPort, szBuf, sizeof szBuf, 0);
    if (cbLow < 0) {
        syslog(LOG_ERR, "%s:%d(%s) SLIBFileGetKeyValue(SZF_QUOR_INFO, SZK_FTP_LOW_PORT) fail", QUOR_FILE, __LINE__,
               __func__);
        return -1;
    }
    const long low = port(szBuf, cbLow);

    char szHigh[128] = {};
    const int cbHigh = SLIBFileGetKeyValue(kQuorInfo, kHighPort, szHigh, sizeof szHigh, 0);
    if (cbHigh < 0) {
        syslog(LOG_ERR, "%s:%d(%s) SLIBFileGetKeyValue(SZF_QUOR_INFO, SZK_FTP_HIGH_PORT) fail", QUOR_FILE, __LINE__,
               __func__);
        return -1;
    }
    const long high = port(szHigh, cbHigh);

    // An absent or garbled port would read as 0 and cut the other one down to the first 128
    // ports: a range is only known, and only cut, when both ends are ports.
    if (low < 0 || high < 0)
        return 0;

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
