/*
 * Builds a linked list of local users from the password name store while holding the shared lock
 * that Session takes. Each value is split on colons into name, uid and gid. Domain names, short
 * records and names that fail listed are skipped. Nodes are appended at the tail, so the list
 * follows cursor order, and the whole list is freed on any failure.
 */
#include <quor/error.h>
#include <quor/lock.h>
#include <quor/user.h>

#include <cstdlib>
#include <cstring>

#include "user_internal.h"

using namespace quor::user;

extern "C" int QUORLocalUserInfoEnum(PLocalUserInfo *ppHead)
{
    if (!ppHead) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    Session s;
    if (s.begin(QUOR_LOCK_PW | QUOR_LOCK_SH) < 0)
        return s.end(-1);
    PLocalUserInfo head = nullptr, *tail = &head;
    int count = 0;
    Buf key, value;
    QUORBDbCursorSetType(s.db->pPWDName, QUOR_BDB_CURSOR_FIRST);
    while (QUORBDbCursorGet(s.db->pPWDName, 1, &key.p, &key.cb, &value.p, &value.cb) == 0) {
        // The first get uses FIRST; switching to NEXT afterwards makes each later get advance.
        if (s.db->pPWDName->cursorType != QUOR_BDB_CURSOR_NEXT)
            QUORBDbCursorSetType(s.db->pPWDName, QUOR_BDB_CURSOR_NEXT);
        if (is_domain_name(key.view()))
            continue;
        std::string_view f[5];
        if (split(value.view(), ':', f, 5) < 5)
            continue;
        long uid, gid;
        // An id that does not parse is stored as 0.
        if (!to_int(f[2], uid))
            uid = 0;
        if (!to_int(f[3], gid))
            gid = 0;
        if (!listed(f[0], uid))
            continue;
        PLocalUserInfo node = static_cast<PLocalUserInfo>(std::calloc(1, sizeof(LocalUserInfo)));
        char *name = node ? strndup(f[0].data(), f[0].size()) : nullptr;
        if (!name) {
            std::free(node);
            QUORLocalUserInfoFree(&head);
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return s.end(-1);
        }
        node->uid = static_cast<int>(uid);
        node->gid = static_cast<int>(gid);
        node->szName = name;
        *tail = node;
        tail = &node->next;
        ++count;
    }
    // Any failed get ends the loop; only end-of-records means the scan finished.
    if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS) {
        QUORLocalUserInfoFree(&head);
        QUOR_ERR(QUOR_ERR_ENUMERATION_FAILED);
        return s.end(-1);
    }
    *ppHead = head;
    int r = s.end(count);
    // The list was already handed out, so a failing end frees it and clears *ppHead.
    if (r < 0)
        QUORLocalUserInfoFree(ppHead);
    return r;
}
