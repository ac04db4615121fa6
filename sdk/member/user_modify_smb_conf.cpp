/*
 * Applies a rename map to three access lists of each share handed over by the shared walker. The
 * edit callback rewrites each list into its own reused buffer and reports whether any list
 * changed. When the walker fails, the step it reports decides what gets logged.
 */
#include <quor/error.h>
#include <quor/member.h>
#include <quor/share.h>

#include <string>
#include <syslog.h>

#include "share/share_internal.h"

extern "C" int QUORUserModifySmbConf(PSLIBSZHASH pRenameMap)
{
    if (!pRenameMap) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::share::Buf lists[3];
    // Each list keeps its own buffer across shares, so the pointers put in out stay valid only
    // until the next call of edit.
    auto edit = [&](const char *const in[3], const char *out[3]) {
        bool changed = false;
        for (int i = 0; i < 3; ++i) {
            int c = QUORUserModifyListConfig(in[i], &lists[i].p, &lists[i].cb, pRenameMap);
            if (c < 0)
                return -1;
            // One renamed list is enough for the share to count as changed. A -1 from any list
            // ends the edit at once.
            changed = changed || c == 1;
            out[i] = lists[i].p;
        }
        return changed ? 1 : 0;
    };
    quor::share::ListsWalk how;
    how.eachNameOnce = true;
    how.dumpOnlyWithShares = true;
    quor::share::ListsStep failedAt{};
    std::string failedShare;
    if (quor::share::rewrite_access_lists(edit, how, &failedAt, &failedShare) == 0)
        return 0;
    // Failures at other steps are not logged here, but every failure returns -1.
    if (failedAt == quor::share::ListsStep::Cursor)
        syslog(LOG_ERR, "%s:%d QUORShareDBCursorGet() error. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
    else if (failedAt == quor::share::ListsStep::Store)
        syslog(LOG_ERR, "%s:%d QUORShareDBSet %s failed. quorerr=0x%04X", QUOR_FILE, __LINE__, failedShare.c_str(),
               SLIBErrorGet());
    return -1;
}
