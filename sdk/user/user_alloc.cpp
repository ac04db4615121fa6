/*
 * Builds or refills a user record in one heap block: the fixed struct followed by its six
 * NUL-terminated strings, with the record's pointers aimed into the block. The block is grown
 * through QUORCheckAndRealloc when needed. cbSize keeps the block's capacity so a later call can
 * reuse it. Null strings are stored as empty ones.
 */
#include <quor/error.h>
#include <quor/list.h>
#include <quor/user.h>

#include <cstddef>
#include <cstring>

namespace {

// True when s points inside the first cb bytes of block.
bool inside(const char *s, const void *block, int cb)
{
    const char *b = static_cast<const char *>(block);
    return s && block && s >= b && s < b + cb;
}

} // namespace

extern "C" int QUORUserAlloc(PUserRecord *ppUser, const char *szName, const char *szPasswd, int uid, int gid,
                             const char *szDescription, const char *szHomeDir, const char *szShell, int expireDay,
                             int cannotChangePasswd, const char *szMail, int privilege)
{
    if (!ppUser || !szName || !*szName) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const char *strs[6] = {szName, szPasswd, szDescription, szHomeDir, szShell, szMail};
    PUserRecord old = *ppUser;
    std::size_t need = sizeof(UserRecord);
    for (const char *&s : strs) {
        // The block is about to be moved or overwritten under such a string.
        if (old && inside(s, old, old->cbSize)) {
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return -1;
        }
        // s is a reference, so the empty string is written back into strs and the copy loop needs
        // no null check.
        if (!s)
            s = "";
        // For example, name "bob" with five null strings needs sizeof(UserRecord) + 4 + 5 bytes.
        need += std::strlen(s) + 1;
    }
    // The total must fit the int size that QUORCheckAndRealloc takes.
    if (need > 0x7fffffff) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    void *block = old;
    const int oldCb = old ? old->cbSize : 0;
    int cb = oldCb;
    if (QUORCheckAndRealloc(&block, &cb, static_cast<int>(need)) < 0) {
        *ppUser = nullptr;
        return -1;
    }
    PUserRecord u = static_cast<PUserRecord>(block);
    // The block keeps the larger of its old and its new size (the old record may be freed by now:
    // its size was read before the call).
    int capacity = oldCb > static_cast<int>(need) ? oldCb : static_cast<int>(need);
    char *p = reinterpret_cast<char *>(u + 1);
    char **fields[6] = {&u->szName, &u->szPasswd, &u->szDescription, &u->szHomeDir, &u->szShell, &u->szMail};
    for (int i = 0; i < 6; ++i) {
        std::size_t n = std::strlen(strs[i]) + 1;
        std::memcpy(p, strs[i], n);
        *fields[i] = p;
        p += n;
    }
    u->uid = uid;
    u->gid = gid;
    u->expireDay = expireDay;
    u->cannotChangePasswd = cannotChangePasswd;
    u->privilege = privilege;
    // A backslash in the name, as in D\bob, marks a domain account.
    u->type = std::strchr(u->szName, '\\') ? QUOR_USER_TYPE_DOMAIN : QUOR_USER_TYPE_LOCAL;
    u->cbSize = capacity;
    *ppUser = u;
    return 0;
}
