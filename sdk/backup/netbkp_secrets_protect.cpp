#include "backup/netbkp_internal.h"
#include "internal/file_rewrite.h"

#include <quor/backup.h>
#include <quor/error.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include "internal/owned.h"

namespace quor::netbkp {

namespace {

constexpr mode_t kSecretsMode = 0640;
constexpr uid_t kSecretsOwner = 0;
constexpr gid_t kSecretsGroup = 25;

} // namespace

int secrets_protect(const char *func)
{
    // Mode and owner go through the opened file: by path, a link put there would hand them to
    // its target ("/etc/passwd" would become readable by the group only, and owned by it).
    quor::UniqueFd f(::open(QUOR_RSYNCD_SECRETS, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (f.get() < 0) {
        if (errno == ELOOP)
            syslog(LOG_ERR, "%s %s(%d): %s is a link, refused: mode and owner left as they are", QUOR_FILE, func,
                   __LINE__, QUOR_RSYNCD_SECRETS);
        else
            syslog(LOG_ERR, "%s %s(%d): open(%s) failed! error_code[%d]=[%m]", QUOR_FILE, func, __LINE__,
                   QUOR_RSYNCD_SECRETS, errno);
        return -1;
    }
    struct stat st;
    if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        syslog(LOG_ERR, "%s %s(%d): %s is not a regular file, refused: mode and owner left as they are", QUOR_FILE,
               func, __LINE__, QUOR_RSYNCD_SECRETS);
        return -1;
    }
    int rc = 0;
    // Group first: chown may clear mode bits, and the mode is what keeps others out.
    if (::fchown(f.get(), kSecretsOwner, kSecretsGroup) != 0) {
        quor::file::note_write_failure();
        syslog(LOG_ERR, "%s %s(%d): chown(%s) failed! error_code[%d]=[%m]", QUOR_FILE, func, __LINE__,
               QUOR_RSYNCD_SECRETS, errno);
        rc = -1;
    }
    if (::fchmod(f.get(), kSecretsMode) != 0) {
        quor::file::note_write_failure();
        syslog(LOG_ERR, "%s %s(%d): chmod(%s) failed! error_code[%d]=[%m]", QUOR_FILE, func, __LINE__,
               QUOR_RSYNCD_SECRETS, errno);
        rc = -1;
    }
    return rc;
}

} // namespace quor::netbkp
