/*
 * Adds, renames or removes one member of the "smmsp" group. The current members are listed first;
 * a missing group starts from a list holding just "smmsp". The member array is edited by op, and a
 * record with gid 25 is built. QUORGroupSet writes it, as an update of "smmsp" when the group
 * existed and as a new group otherwise.
 */
#include <quor/error.h>
#include <quor/group.h>
#include <quor/unicode.h>

#include <cstdlib>
#include <syslog.h>
#include <vector>

#include "group_internal.h"
#include "internal/owned.h"

using namespace quor::group;

extern "C" int QUORSmmspGroupSet(const char *szOldName, const char *szNewName, int op)
{
    // ADD needs a new name, REMOVE an old one, and RENAME both; any other op is refused.
    if ((op != QUOR_SMMSP_ADD && op != QUOR_SMMSP_RENAME && op != QUOR_SMMSP_REMOVE) ||
        ((op == QUOR_SMMSP_ADD || op == QUOR_SMMSP_RENAME) && !szNewName) ||
        ((op == QUOR_SMMSP_RENAME || op == QUOR_SMMSP_REMOVE) && !szOldName)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // Owned frees the list on every return. inout_ptr passes its address to calls that take a list
    // pointer by address.
    quor::Owned<SLIBSZLIST, SLIBSzListFree> list(PslSLIBSzListAlloc(1024));
    if (!list)
        return -1;
    bool exists = true;
    if (QUORGroupListMember("smmsp", quor::inout_ptr(list)) < 0) {
        if (SLIBErrorGet() != QUOR_ERR_GROUP_NOT_FOUND) {
            syslog(LOG_ERR, "%s:%d QUORGroupListMember [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, "smmsp",
                   SLIBErrorGet());
            return -1;
        }
        exists = false;
        // The list is emptied before the group's own name is pushed as its first member.
        SLIBSzListRemoveAll(list.get());
        if (SLIBSzListPush(quor::inout_ptr(list), "smmsp") < 0)
            return -1;
    }
    std::vector<const char *> members;
    // The member pointers point into list, which lives until return.
    for (int i = 0; i < list->count; ++i)
        members.push_back(list->items[i]);
    if (op != QUOR_SMMSP_ADD) {
        // Walking backwards lets erase remove a match without skipping the next one. Every
        // case-insensitive match is renamed or removed, not just the first.
        for (std::size_t i = members.size(); i-- > 0;) {
            if (SLIBUnicodeUTF8StrCaseCmp(members[i], szOldName) != 0)
                continue;
            if (op == QUOR_SMMSP_RENAME)
                members[i] = szNewName;
            else
                members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
        }
    } else {
        // ADD appends even when the name is already present.
        members.push_back(szNewName);
    }
    members.push_back(nullptr);
    PGroupRecord g = nullptr;
    if (QUORGroupAlloc2(&g, "smmsp", 25, members.data()) < 0)
        return -1;
    // A unit without the group gets it made, rather than every change failing for want of it.
    int r = QUORGroupSet(exists ? "smmsp" : nullptr, g);
    if (r < 0)
        syslog(LOG_ERR, "%s:%d QUORGroupSet [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, "smmsp", SLIBErrorGet());
    // The record is freed whether or not the set succeeded; r keeps the set's result.
    std::free(g);
    return r;
}
