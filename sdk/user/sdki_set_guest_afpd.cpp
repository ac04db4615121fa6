/*
 * Switches guest login for the AFP daemon on or off by swapping the guest and no-guest module
 * names in a copy of its configuration. The copy is then renamed over the live file. A
 * configuration without a -uamlist line is left alone, and that counts as success.
 */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/proc.h>
#include <quor/user.h>

#include <cstdio>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "user_internal.h"

namespace quor::user {

int SDKISetGuestAfpd(int enable)
{
    const char *live = QUOR_AFPD_CONF;
    const char *copy = QUOR_AFPD_CONF ".tmp";
    struct stat st;
    if (stat(live, &st) != 0) {
        syslog(LOG_ERR, "%s:%d %s not found!", QUOR_FILE, __LINE__, live);
        QUOR_ERR(QUOR_ERR_FILE_NOT_FOUND);
        return -1;
    }
    if (SLIBProcExec("/bin/cp", "-Rf", live, copy, nullptr) != 0) {
        syslog(LOG_ERR, "%s:%d /bin/cp -Rf %s %s failed!", QUOR_FILE, __LINE__, live, copy);
        QUOR_ERR(QUOR_ERR_COMMAND_FAILED);
        return -1;
    }
    char line[512];
    if (SLIBFileGetLine(copy, "-uamlist", line, sizeof line, 0) <= 0) {
        unlink(copy);
        return 0;
    }
    const char *from = enable ? "uams_noguest.so" : "uams_guest.so";
    const char *to = enable ? "uams_guest.so" : "uams_noguest.so";
    // Not finding the name to replace, as when the file is already switched, is not an error.
    if (SLIBFileReplaceSubStr(copy, from, to) < 0 && SLIBErrorGet() != QUOR_ERR_NOT_FOUND) {
        unlink(copy);
        return -1;
    }
    // rename replaces the live file in one step, so readers see either the old or the new file.
    if (rename(copy, live) != 0) {
        unlink(copy);
        QUOR_ERR(QUOR_ERR_RENAME_FAILED);
        return -1;
    }
    return 0;
}

} // namespace quor::user
