/*
 * Builds a user record from an account's stores. The passwd line gives the name, ids, gecos, home
 * and shell. Domain accounts stop there with an empty hash, expiry -1, no mail and privilege 3.
 * Local accounts also need the shadow line for the hash, expiry and change rule, plus an optional
 * misc line for privilege and mail. Fields are cut in place inside the fetched buffers before
 * being passed to QUORUserAlloc.
 */
#include <quor/error.h>
#include <quor/str.h>
#include <quor/user.h>

#include <cstdlib>
#include <cstring>

#include "user_internal.h"

using namespace quor::user;

namespace {

// Ends a field that lies inside a writable buffer, so it reads as a C string.
const char *cut(std::string_view f)
{
    // Overwrites the byte just after the field, which is its separator or terminator. The buffer
    // must therefore be writable, and the field can no longer be found by splitting that buffer
    // again.
    char *p = const_cast<char *>(f.data());
    p[f.size()] = '\0';
    return p;
}

int number(std::string_view f)
{
    long v;
    // A field that is not a number becomes 0.
    return to_int(f, v) ? static_cast<int>(v) : 0;
}

} // namespace

extern "C" int QUORUserDBGet(PUserDb pUserDb, const char *szName, PUserRecord *ppUser)
{
    if (!pUserDb || !szName || !*szName || !ppUser) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int cbKey = static_cast<int>(std::strlen(szName)) + 1;
    Buf pw;
    if (account_record(pUserDb->pPWDName, szName, cbKey, pw) < 0)
        return -1;
    PasswdLine p;
    if (!parse_passwd(pw.view(), p)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    if (p.name.empty()) {
        QUOR_ERR(QUOR_ERR_BAD_USER_RECORD);
        return -1;
    }
    int uid = number(p.uid), gid = number(p.gid);
    const char *name = cut(p.name), *gecos = cut(p.gecos), *home = cut(p.home), *shell = cut(p.shell);
    if (is_domain_name(p.name))
        return QUORUserAlloc(ppUser, name, "", uid, gid, gecos, home, shell, -1, 0, "", 3);

    Buf sh;
    if (QUORBDbGet(pUserDb->pPWDShadow, szName, cbKey, &sh.p, &sh.cb) < 0)
        return -1;
    ShadowLine s;
    if (!parse_shadow(sh.view(), s)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    // The decoded description gets the gecos length plus one bytes, the same size that is passed
    // to the decoder as its limit.
    Chars description(static_cast<char *>(std::malloc(std::strlen(gecos) + 1)));
    if (!description) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (SLIBStrDecodeColon(gecos, description.get(), static_cast<int>(std::strlen(gecos)) + 1) < 0)
        return -1;
    int privilege = 0;
    const char *mail = "";
    Buf misc;
    // An admin name gets privilege 31 without its misc record being read.
    if (is_admin(name)) {
        privilege = 31;
    } else if (QUORBDbGet(pUserDb->pPWDQuorser, szName, cbKey, &misc.p, &misc.cb) == 0) {
        MiscLine m;
        if (!parse_misc(misc.view(), m)) {
            QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
            return -1;
        }
        privilege = static_cast<int>(m.privilege);
        if (m.hasMail)
            mail = cut(m.mail);
    } else if (SLIBErrorGet() != QUOR_ERR_NOT_FOUND) {
        return -1;
    }
    // The password counts as unchangeable (1) when the minimum age is at least the maximum. For
    // example, min 99999 and max 99999 give 1.
    return QUORUserAlloc(ppUser, name, cut(s.hash), uid, gid, description.get(), home, shell,
                         static_cast<int>(s.expire), s.min >= s.max ? 1 : 0, mail, privilege);
}
