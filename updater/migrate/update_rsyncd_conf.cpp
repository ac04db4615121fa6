#include "updater/migrate/migrate.h"
#include "internal/file_rewrite.h"

#include <quor/backup.h>
#include <quor/error.h>
#include <quor/file.h>

#include <sys/stat.h>
#include <syslog.h>

namespace {
constexpr const char *kChrootLine = "use chroot = no";
constexpr const char *kLockFileKey = "lock file =";
} // namespace

// Older builds let the rsync daemon chroot, which the network backup modules of the current
// build cannot work under; the setting goes right after the daemon's lock file setting.
extern "C" int UpdateRsyncdConf(void)
{
    char szLine[64] = {};
    int r = SLIBFileGetLine(QUOR_RSYNCD_CONF, kChrootLine, szLine, sizeof szLine, 0);
    if (r < 0)
        return -1;
    if (r == 0 && SLIBFileAddLine(QUOR_RSYNCD_CONF, kLockFileKey, kChrootLine, OP_ADD_AFTER) < 0) {
        syslog(LOG_ERR, "%s %s(%d) : SLIBFileAddLine(szFile=[%s] szKey=[%s] szLine=[%s] flag=OP_FIND_PREFIX) fail",
               QUOR_FILE, __func__, __LINE__, QUOR_RSYNCD_CONF, kLockFileKey, kChrootLine);
        return -1;
    }
    if (chmod(QUOR_RSYNCD_CONF, 0644) != 0)
        quor::file::note_write_failure();
    return 0;
}
