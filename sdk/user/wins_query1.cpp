/*
 * Reports the domain name, and whether the unit is in a domain, from the global section of the SMB
 * configuration file; it can also report whether runsamba is yes. With security ads the realm is
 * the name and domain mode is on. With security domain the workgroup is the name and domain mode
 * is on. Any other security value gives the workgroup with domain mode off.
 */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/hash.h>
#include <quor/lock.h>
#include <quor/user.h>

#include <cstring>
#include <strings.h>
#include <syslog.h>

#include "internal/owned.h"

namespace {

} // namespace

extern "C" int QUORWinsQuery1(char *szDomain, int cbDomain, int *pIsDomain, int *pSambaRunning)
{
    if (!szDomain || cbDomain <= 0 || !pIsDomain) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::Owned<SLIBSZHASH, SLIBSzHashFree> hash(PshSLIBSzHashAlloc(1024));
    if (!hash)
        return -1;
    if (SLIBFileGetSection(QUOR_SMB_CONF_FILE, "global", quor::inout_ptr(hash)) < 0) {
        syslog(LOG_ERR, "%s:%d SLIBFileGetSection failed [%X]!!", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    const char *security = SzSLIBSzHashGetValue(hash.get(), "security");
    if (!security) {
        syslog(LOG_ERR, "%s:%d key [security] not found or error!!", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return -1;
    }
    bool ads = strcasecmp(security, "ads") == 0;
    const char *domain = SzSLIBSzHashGetValue(hash.get(), ads ? "realm" : "workgroup");
    if (!domain) {
        syslog(LOG_ERR, ads ? "%s:%d key [realm] not found or error!!" : "%s:%d key [workgroup] not found or error!!",
               QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return -1;
    }
    // The name is cut to fit: with cbDomain 8, at most 7 bytes are copied and byte 7 is always the
    // terminator.
    std::strncpy(szDomain, domain, static_cast<std::size_t>(cbDomain) - 1);
    szDomain[cbDomain - 1] = '\0';
    *pIsDomain = ads || strcasecmp(security, "domain") == 0 ? 1 : 0;
    if (pSambaRunning) {
        *pSambaRunning = 0;
        if (ErrSLIBFileLock(QUOR_LOCK_QUORINFO | QUOR_LOCK_SH, 10) < 0)
            return -1;
        *pSambaRunning = SLIBFileCheckKeyValue("/etc/quorinfo.conf", "runsamba", "yes", 0) == 1 ? 1 : 0;
        if (ErrSLIBFileUnlock(QUOR_LOCK_QUORINFO) < 0)
            return -1;
    }
    return 0;
}
