/*
 * Adds the member names of a group to a caller's string list. The group "users" (any case) lists
 * every local user instead. Any other group is read by QUORGroupGet, and its members are filtered
 * by QUORUserGetValidUserList into one comma-joined text, which is split and pushed item by item.
 */
#include <quor/error.h>
#include <quor/group.h>
#include <quor/member.h>
#include <quor/user.h>

#include <cstdlib>
#include <cstring>

#include "group_internal.h"

using namespace quor::group;

extern "C" int QUORGroupListMember(const char *szName, PSLIBSZLIST *ppList)
{
    if (!szName || !ppList || !*ppList) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (is_users(szName))
        return QUORUserEnum(ppList, QUOR_USER_ENUM_LOCAL) < 0 ? -1 : 0;
    PGroupRecord g = nullptr;
    if (QUORGroupGet(szName, &g) < 0)
        return -1;
    char *list = nullptr;
    int cbList = 0;
    int r = QUORUserGetValidUserList(g->ppMembers, &list, &cbList);
    // The record is freed here; only the joined text is read after this point.
    std::free(g);
    if (r < 0) {
        std::free(list);
        return -1;
    }
    for (char *p = list, *q; p && *p; p = q) {
        q = std::strchr(p, ',');
        if (q)
            *q++ = '\0';
        // Empty items, such as those from two commas in a row, are skipped.
        if (*p && SLIBSzListPush(ppList, p) < 0) {
            std::free(list);
            return -1;
        }
    }
    std::free(list);
    return 0;
}
