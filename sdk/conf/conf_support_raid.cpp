/*
 * Reports whether the device supports RAID from the supportraid value in its defaults file.
 */
#include <quor/error.h>
#include <quor/raid.h>

#include <cerrno>
#include <strings.h>
#include <syslog.h>

#include "internal/proc_run.h"

extern "C" int SLIBConfSupportRAID(void)
{
    // The command text is only used for the log line; the argument list is what runs.
    static const char szCmd[] = "/bin/get_key_value /etc.defaults/quorinfo.conf supportraid";
    static const char *const argv[] = {"/bin/get_key_value", "/etc.defaults/quorinfo.conf", "supportraid", nullptr};
    char szBuf[8];
    // Only the first line of output is read, cut to the buffer's 8 bytes.
    if (quor::ProcPipeFirstLine(argv, szBuf, sizeof(szBuf)) < 0) {
        syslog(LOG_ERR, "%s:%d Failed to popen cmd = '%s', errno=%m", QUOR_FILE, __LINE__, szCmd);
        // Any failure to run counts as no RAID support.
        return 0;
    }
    // A case-insensitive prefix match: "YES" and "yes\n" both give 1.
    return strncasecmp(szBuf, "yes", 3) == 0 ? 1 : 0;
}
