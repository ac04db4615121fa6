#include "backup/netbkp_internal.h"

#include <quor/backup.h>
#include <quor/error.h>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace quor::netbkp {

namespace {

constexpr mode_t kSecretsMode = 0640;
constexpr uid_t kSecretsOwner = 0;
constexpr gid_t kSecretsGroup = 25;

} // namespace

void secrets_protect(const char *func)
{
    // Group first: chown may clear mode bits, and the mode is what keeps others out.
    if (::chown(QUOR_RSYNCD_SECRETS, kSecretsOwner, kSecretsGroup) != 0)
        syslog(LOG_ERR, "%s %s(%d): chown(%s) failed! error_code[%d]=[%m]", QUOR_FILE, func, __LINE__,
               QUOR_RSYNCD_SECRETS, errno);
    if (::chmod(QUOR_RSYNCD_SECRETS, kSecretsMode) != 0)
        syslog(LOG_ERR, "%s %s(%d): chmod(%s) failed! error_code[%d]=[%m]", QUOR_FILE, func, __LINE__,
               QUOR_RSYNCD_SECRETS, errno);
}

} // namespace quor::netbkp
