/*
 * Appends user names to a caller's list and returns how many were added. Domain users in use come
 * from a separate source. Then, under a shared password lock, the name store is walked, and each
 * record's name is pushed when its kind was asked for and listed() accepts it.
 */
#include <quor/error.h>
#include <quor/lock.h>
#include <quor/user.h>

#include <cstring>

#include "user_internal.h"

using namespace quor::user;

extern "C" int QUORUserEnum(PSLIBSZLIST *ppList, int kinds)
{
    const int all = QUOR_USER_ENUM_LOCAL | QUOR_USER_ENUM_DOMAIN | QUOR_USER_ENUM_DOMAIN_USED;
    // The list must already exist, and at least one known kind bit must be set.
    if (!ppList || !*ppList || !(kinds & all)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int count = 0;
    if (kinds & QUOR_USER_ENUM_DOMAIN_USED) {
        int n = carry::push_domain_users_used(ppList);
        if (n < 0)
            return -1;
        count += n;
    }
    // When only domain users in use are asked for, the stores are never opened.
    if (!(kinds & (QUOR_USER_ENUM_LOCAL | QUOR_USER_ENUM_DOMAIN)))
        return count;
    Session s;
    if (s.begin(QUOR_LOCK_PW | QUOR_LOCK_SH) < 0)
        return s.end(-1);
    Buf key, value;
    QUORBDbCursorSetType(s.db->pPWDName, QUOR_BDB_CURSOR_FIRST);
    char name[QUOR_USER_NAME_UPPER_SIZE * 2];
    while (QUORBDbCursorGet(s.db->pPWDName, 1, &key.p, &key.cb, &value.p, &value.cb) == 0) {
        // The first read uses FIRST, and the cursor is switched to NEXT once so that each later
        // read advances.
        if (s.db->pPWDName->cursorType != QUOR_BDB_CURSOR_NEXT)
            QUORBDbCursorSetType(s.db->pPWDName, QUOR_BDB_CURSOR_NEXT);
        bool domain = is_domain_name(key.view());
        if (!(kinds & (domain ? QUOR_USER_ENUM_DOMAIN : QUOR_USER_ENUM_LOCAL)))
            continue;
        std::string_view f[3];
        long uid = 0;
        if (split(value.view(), ':', f, 3) < 3)
            continue;
        if (!to_int(f[2], uid))
            uid = 0;
        // Names that would not fit with a terminator are skipped rather than cut short.
        if (!listed(f[0], uid) || f[0].empty() || f[0].size() >= sizeof name)
            continue;
        std::memcpy(name, f[0].data(), f[0].size());
        name[f[0].size()] = '\0';
        if (SLIBSzListPush(ppList, name) < 0)
            return s.end(-1);
        ++count;
    }
    // The walk must stop at end-of-records; any other stop is reported as an enumeration failure,
    // and names already pushed stay in the list.
    if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS) {
        QUOR_ERR(QUOR_ERR_ENUMERATION_FAILED);
        return s.end(-1);
    }
    return s.end(count);
}
