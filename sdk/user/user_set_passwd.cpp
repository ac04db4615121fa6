/*
 * Sets new password hashes for a batch of accounts under one exclusive password lock. The exported
 * entry checks its arguments, opens a session and hands the arrays to set_passwd. For each usable
 * user, set_passwd rewrites the shadow line with the new hash and then the SMB line with the new
 * LM and NT hex text, both keyed by the upper-cased name. Users whose inputs or stored lines are
 * unusable are skipped, while a failed store aborts the batch. The session's end receives the
 * result, and QUORSysdSignal is called afterwards whatever the outcome.
 */
#include <quor/error.h>
#include <quor/lock.h>
#include <quor/proc.h>
#include <quor/user.h>

#include <cstring>
#include <syslog.h>

#include "user_internal.h"

using namespace quor::user;

namespace {

// Stores the value with its terminating NUL, so the stored size is strlen plus one.
int put(RecordStore *pStore, const char *key, int cbKey, const char *value)
{
    return QUORBDbSet(pStore, key, cbKey, value, static_cast<int>(std::strlen(value)) + 1);
}

// A hash or hex text holding a separator or a line end would forge a field or a line.
bool safe(const char *s)
{
    return s && !unsafe_field(s);
}

int set_passwd(Session &s, PUserRecord *rgpUsers, const char *const *rgszHash, const char *const *rgszLm,
               const char *const *rgszNt, int count)
{
    int changed = 0;
    char up[QUOR_USER_NAME_UPPER_SIZE];
    Buf sh, smb;
    for (int i = 0; i < count; ++i) {
        PUserRecord u = rgpUsers[i];
        // Entry i of every array belongs to user i; a null user or any unsafe text skips only this
        // user.
        if (!u || !u->szName || !safe(rgszHash[i]) || !safe(rgszLm[i]) || !safe(rgszNt[i]))
            continue;
        int n = upper(u->szName, up);
        if (n < 0) {
            syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper failed [%s]", QUOR_FILE, __LINE__, u->szName);
            return -1;
        }
        if (QUORBDbGet(s.db->pPWDShadow, up, n + 1, &sh.p, &sh.cb) < 0) {
            syslog(LOG_NOTICE, "%s:%d QUORBDbGet pPWDShadow [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, up,
                   SLIBErrorGet());
            continue;
        }
        std::string_view f[9];
        // A shadow line must split into exactly nine colon fields, or it is left untouched. The
        // rebuilt line keeps fields 0, 2, 3, 4 and 7, puts the new hash in field 1 and a fixed 7
        // in field 5, and leaves fields 6 and 8 empty.
        if (split(sh.view(), ':', f, 9) != 9)
            continue;
        Chars line = format("%.*s:%s:%.*s:%.*s:%.*s:7::%.*s:", static_cast<int>(f[0].size()), f[0].data(), rgszHash[i],
                            static_cast<int>(f[2].size()), f[2].data(), static_cast<int>(f[3].size()), f[3].data(),
                            static_cast<int>(f[4].size()), f[4].data(), static_cast<int>(f[7].size()), f[7].data());
        if (!line || put(s.db->pPWDShadow, up, n + 1, line.get()) < 0) {
            syslog(LOG_ERR, "%s:%d QUORBDbSet pPWDShadow failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
        if (QUORBDbGet(s.db->pPWDSMB, up, n + 1, &smb.p, &smb.cb) < 0) {
            syslog(LOG_NOTICE, "%s:%d QUORBDbGet pPWDSMB [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, up,
                   SLIBErrorGet());
            continue;
        }
        SmbLine l;
        if (!parse_smb(smb.view(), l))
            continue;
        line = format("%.*s:%.*s:%s:%s:%.*s:%.*s:", static_cast<int>(l.name.size()), l.name.data(),
                      static_cast<int>(l.uid.size()), l.uid.data(), rgszLm[i], rgszNt[i],
                      static_cast<int>(l.flags.size()), l.flags.data(), static_cast<int>(l.lct.size()), l.lct.data());
        if (!line || put(s.db->pPWDSMB, up, n + 1, line.get()) < 0) {
            syslog(LOG_ERR, "%s:%d QUORBDbSet pPWDSMB failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
        ++changed;
    }
    // When no user was changed the call fails, even if every user was merely skipped, and nothing
    // is dumped.
    if (!changed)
        return -1;
    // A change that did not reach the plain files is not reported as done.
    if (QUORUserDBDump(s.db) < 0) {
        syslog(LOG_ERR, "%s:%d QUORUserDBDump failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}

} // namespace

extern "C" int QUORUserSetPasswd(PUserRecord *rgpUsers, const char *const *rgszHash, const char *const *rgszLmHex,
                                 const char *const *rgszNtHex, int count)
{
    if (!rgpUsers || !rgszHash || !rgszLmHex || !rgszNtHex || count < 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (count == 0)
        return 0;
    int rc;
    {
        Session s;
        rc = s.begin(QUOR_LOCK_PW | QUOR_LOCK_EX) < 0 ? -1
                                                      : set_passwd(s, rgpUsers, rgszHash, rgszLmHex, rgszNtHex, count);
        rc = s.end(rc);
    }
    QUORSysdSignal(47);
    return rc;
}
