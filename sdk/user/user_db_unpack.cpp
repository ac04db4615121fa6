/*
 * Splits a passwd or shadow line in place into the C library's passwd and spwd structures. Each
 * field is cut into a C string inside the caller's buffer, and the structure points into that
 * buffer, so the buffer must outlive the structure.
 */
#include <quor/error.h>
#include <quor/user.h>

#include <cstdlib>
#include <cstring>

#include "user_internal.h"

using namespace quor::user;

namespace {

// Writes a terminator over the separator that follows the field.
char *cut(std::string_view f)
{
    char *p = const_cast<char *>(f.data());
    p[f.size()] = '\0';
    return p;
}

// A non-numeric field, including an empty one such as an unset expiry, reads as -1.
long num(std::string_view f)
{
    long v;
    return to_int(f, v) ? v : -1;
}

} // namespace

extern "C" int QUORUserDBUnpackPasswd(char *szLine, struct passwd *pPasswd)
{
    if (!szLine || !pPasswd) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    PasswdLine p;
    long uid, gid;
    // The passwd uid and gid must be numbers, while the shadow numeric fields may be empty or
    // non-numeric.
    if (!parse_passwd(szLine, p) || !to_int(p.uid, uid) || !to_int(p.gid, gid)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    pPasswd->pw_name = cut(p.name);
    pPasswd->pw_passwd = cut(p.passwd);
    pPasswd->pw_uid = static_cast<uid_t>(uid);
    pPasswd->pw_gid = static_cast<gid_t>(gid);
    pPasswd->pw_gecos = cut(p.gecos);
    pPasswd->pw_dir = cut(p.home);
    pPasswd->pw_shell = cut(p.shell);
    return 0;
}

extern "C" int QUORUserDBUnpackShadow(char *szLine, struct spwd *pShadow)
{
    if (!szLine || !pShadow) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    std::string_view f[9];
    // A shadow line must split into exactly nine fields.
    if (split(szLine, ':', f, 9) != 9) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    long flag = num(f[8]);
    pShadow->sp_namp = cut(f[0]);
    pShadow->sp_pwdp = cut(f[1]);
    pShadow->sp_lstchg = num(f[2]);
    pShadow->sp_min = num(f[3]);
    pShadow->sp_max = num(f[4]);
    pShadow->sp_warn = num(f[5]);
    pShadow->sp_inact = num(f[6]);
    pShadow->sp_expire = num(f[7]);
    // An empty or non-numeric flag reads as -1, which this conversion turns into the largest
    // unsigned long.
    pShadow->sp_flag = static_cast<unsigned long>(flag);
    return 0;
}
