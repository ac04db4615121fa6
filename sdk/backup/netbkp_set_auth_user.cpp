/*
 * Adds, renames or removes one name in the comma-separated "auth users =" line of
 * QUOR_RSYNCD_CONF. The line is read, split into a list, changed by op and written back whole.
 * Returns 0 on success or -1.
 */
#include <quor/backup.h>
#include <quor/error.h>
#include <quor/file.h>
#include <quor/list.h>
#include <quor/str.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <syslog.h>

#include "backup/netbkp_internal.h"
#include "internal/owned.h"

namespace {

// Search key for the line; the same key selects the line rewritten at the end.
constexpr char kAuthUsers[] = "auth users =";
// Room for the line as read; the list has no fixed limit of its own.
constexpr int kLineSize = 8192;

// Which names each op needs: add the new one, delete the old one, modify both; an unknown op is
// rejected.
bool args_ok(const char *szOld, const char *szNew, int op)
{
    switch (op) {
    case NETBKP_OP_ADD:
        return szNew;
    case NETBKP_OP_MODIFY:
        return szOld && szNew;
    case NETBKP_OP_DELETE:
        return szOld;
    default:
        return false;
    }
}

} // namespace

extern "C" int NetBackupSetAuthUser(const char *szOldName, const char *szNewName, int op)
{
    if (!args_ok(szOldName, szNewName, op)) {
        syslog(LOG_ERR, "%s %s(%d) : bad parameters", QUOR_FILE, __func__, __LINE__);
        return -1;
    }
    // Only the names the op uses are checked, so delete ignores szNewName and add ignores
    // szOldName.
    if ((szNewName && op != NETBKP_OP_DELETE && !quor::netbkp::account_name_ok(szNewName)) ||
        (szOldName && op != NETBKP_OP_ADD && !quor::netbkp::account_name_ok(szOldName))) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        syslog(LOG_ERR, "%s %s(%d) : bad parameters", QUOR_FILE, __func__, __LINE__);
        return -1;
    }
    quor::Owned<SLIBSZLIST, SLIBSzListFree> list(PslSLIBSzListAlloc(1024));
    if (!list) {
        syslog(LOG_ERR, "%s %s(%d) : PslSLIBSzListAlloc() failed", QUOR_FILE, __func__, __LINE__);
        return -1;
    }
    quor::HeapPtr<char> line(static_cast<char *>(std::calloc(kLineSize, 1)));
    if (!line) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    int r = SLIBFileGetLine(QUOR_RSYNCD_CONF, kAuthUsers, line.get(), kLineSize, 0);
    if (r < 0) {
        syslog(LOG_ERR, "%s %s(%d): SLIBFileGetLine(szStrFile=[%s], szKey=[auth users]) failed", QUOR_FILE, __func__,
               __LINE__, QUOR_RSYNCD_CONF);
        return -1;
    }
    // No auth users line: delete has nothing to remove, while add and modify write a line holding
    // only the new name.
    if (r == 0) {
        if (op == NETBKP_OP_DELETE)
            return 0;
        const std::string added = std::string("auth users = ") + szNewName;
        if (SLIBFileAddLine(QUOR_RSYNCD_CONF, nullptr, added.c_str(), OP_ADD_AFTER) != 1) {
            syslog(LOG_ERR, "%s %s(%d): SLIBFileAddLine(szStrFile=[%s], szLine=[%s]) failed", QUOR_FILE, __func__,
                   __LINE__, QUOR_RSYNCD_CONF, added.c_str());
            return -1;
        }
        return 0;
    }

    // The text after '=' is trimmed and split on commas, so "auth users = root,bob" gives the list
    // root, bob.
    char *names = std::strchr(line.get(), '=') + 1;
    SLIBStrTrimSpace(names, nullptr);
    if (SLIBStrTok(names, ",", quor::inout_ptr(list)) < 0)
        return -1;
    // Both lookups use SLIBSzListCaseFind; -1 means not found or not given.
    const int oldIdx = szOldName ? SLIBSzListCaseFind(list.get(), szOldName) : -1;
    const int newIdx = szNewName ? SLIBSzListCaseFind(list.get(), szNewName) : -1;
    int rc = 0;
    switch (op) {
    case NETBKP_OP_ADD:
        // A name already listed is success with no rewrite.
        if (newIdx >= 0)
            return 0;
        rc = SLIBSzListPush(quor::inout_ptr(list), szNewName);
        if (rc < 0)
            syslog(LOG_ERR, "%s %s(%d): SLIBSzListPush() failed!! szNewRsyncName=%s", QUOR_FILE, __func__, __LINE__,
                   szNewName);
        break;
    case NETBKP_OP_MODIFY:
        // An old name not in the list is treated as an add of the new one.
        if (oldIdx < 0) {
            rc = SLIBSzListPush(quor::inout_ptr(list), szNewName);
            if (rc < 0)
                syslog(LOG_ERR, "%s %s(%d): SLIBSzListPush() failed!! szNewRsyncName=%s", QUOR_FILE, __func__, __LINE__,
                       szNewName);
        } else {
            rc = SLIBSzListSet(quor::inout_ptr(list), oldIdx, szNewName);
            if (rc < 0)
                syslog(LOG_ERR, "%s %s(%d): SLIBSzListSet() failed!! \t\t\t\t\t   szOldName=[%s], szNewRsyncName=[%s]",
                       QUOR_FILE, __func__, __LINE__, szOldName, szNewName);
        }
        break;
    default:
        // Deleting a name not in the list is only logged: rc stays 0 and the line is rewritten as
        // it was.
        if (oldIdx < 0 || !SzSLIBSzListRemove(list.get(), oldIdx))
            syslog(LOG_ERR, "%s %s(%d): SzSLIBSzListRemove() failed!! szOldName=%s", QUOR_FILE, __func__, __LINE__,
                   szOldName);
        break;
    }
    if (rc < 0)
        return -1;

    // Rebuilt from the list, so root and bob give "auth users = root,bob"; pop_back drops the last
    // comma, or the space after '=' when the list is empty.
    std::string rebuilt = "auth users = ";
    for (int i = 0; i < list->count; ++i) {
        rebuilt += SzSLIBSzListGet(list.get(), i);
        rebuilt += ',';
    }
    rebuilt.pop_back();
    // The line just read is the one replaced.
    if (SLIBFileSetLine(QUOR_RSYNCD_CONF, kAuthUsers, rebuilt.c_str(), 0) <= 0) {
        syslog(LOG_ERR, "%s %s(%d): SLIBFileSetLine(szFile=[%s], szKey=[auth users]) failed", QUOR_FILE, __func__,
               __LINE__, QUOR_RSYNCD_CONF);
        return -1;
    }
    return 0;
}
