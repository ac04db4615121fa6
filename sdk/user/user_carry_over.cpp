// The hand-over of user changes to the group and share databases.
//
// Renames reach the share user lists of the SMB configuration and the group member lists,
// the "smmsp" group follows the network-backup accounts, and the listing of domain users in
// use reads the share write lists and the groups named in them. Those databases own their
// files and their rewrite; these four calls are the only place where the user operations
// reach them.
#include <quor/error.h>
#include <quor/group.h>
#include <quor/lock.h>
#include <quor/member.h>
#include <quor/share.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_set>

#include "user_internal.h"
#include "internal/owned.h"

namespace quor::user::carry {

int modify_smb_conf(PSLIBSZHASH pRenameMap)
{
    return QUORUserModifySmbConf(pRenameMap);
}

int modify_group(PSLIBSZHASH pRenameMap)
{
    return QUORUserModifyGroup(pRenameMap);
}

int smmsp_group_set(const char *szOldName, const char *szNewName, int op)
{
    return QUORSmmspGroupSet(szOldName, szNewName, op);
}

namespace {

// Pushes the domain names of list once each; the count pushed, or -1.
int push_domain_names(const SLIBSZLIST *list, std::unordered_set<std::string> &seen, PSLIBSZLIST *ppOut)
{
    int n = 0;
    for (int i = 0; i < list->count; ++i) {
        const char *name = list->items[i];
        if (!std::strchr(name, '\\') || !seen.insert(name).second)
            continue;
        if (SLIBSzListPush(ppOut, name) < 0)
            return -1;
        ++n;
    }
    return n;
}

} // namespace

int push_domain_users_used(PSLIBSZLIST *ppList)
{
    if (ErrSLIBFileLock(QUOR_LOCK_SMB | QUOR_LOCK_SH, 5) < 0) {
        QUOR_ERR(QUOR_ERR_LOCK_FAILED);
        return -1;
    }
    struct Unlock {
        ~Unlock() { ErrSLIBFileUnlock(QUOR_LOCK_SMB); }
    } unlock;
    PShareDb db = QUORShareDBOpenLive();
    if (!db)
        return -1;
    quor::Owned<ShareDb, QUORShareDBClose> closeDb(db);
    // The entries of every write list, then the names they stand for.
    quor::Owned<SLIBSZLIST, SLIBSzListFree> entries(PslSLIBSzListAlloc(1024));
    if (!entries)
        return -1;
    PShareRecord r = nullptr;
    QUORBDbCursorSetType(db->pStore, QUOR_BDB_CURSOR_FIRST);
    while (QUORShareDBCursorGet(db, &r) == 0) {
        for (const char *p = r->szWriteList; p && *p;) {
            const char *end = std::strchr(p, ',');
            std::string entry(p, end ? static_cast<std::size_t>(end - p) : std::strlen(p));
            p = end ? end + 1 : p + entry.size();
            if (!entry.empty() && SLIBSzListCaseFind(entries.get(), entry.c_str()) < 0 &&
                SLIBSzListPush(quor::inout_ptr(entries), entry.c_str()) < 0) {
                std::free(r);
                return -1;
            }
        }
    }
    int code = SLIBErrorGet();
    std::free(r);
    if (code != QUOR_ERR_END_OF_RECORDS)
        return -1;
    std::unordered_set<std::string> seen;
    int count = 0;
    for (int i = 0; i < entries->count; ++i) {
        const char *entry = entries->items[i];
        quor::Owned<SLIBSZLIST, SLIBSzListFree> names(PslSLIBSzListAlloc(1024));
        if (!names)
            return -1;
        if (entry[0] != '@') {
            if (SLIBSzListPush(quor::inout_ptr(names), entry) < 0)
                return -1;
        } else if (strcasestr(entry, "\\domain users")) {
            if (QUORUserEnum(quor::inout_ptr(names), QUOR_USER_ENUM_DOMAIN) < 0)
                return -1;
        } else if (QUORGroupListMember(entry + 1, quor::inout_ptr(names)) < 0) {
            continue;
        }
        int n = push_domain_names(names.get(), seen, ppList);
        if (n < 0)
            return -1;
        count += n;
    }
    return count;
}

} // namespace quor::user::carry
