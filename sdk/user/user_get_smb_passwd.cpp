/*
 * Copies a user's stored LM and NT hash hex strings into two caller buffers. The name is
 * upper-cased and its SMB record is read within a lookup session that is always ended.
 */
#include <quor/error.h>
#include <quor/lock.h>
#include <quor/user.h>

#include <cstring>
#include <syslog.h>

#include "user_internal.h"

using namespace quor::user;

namespace {

int copy_field(std::string_view f, char *out, int cbOut)
{
    // A field must fit with its terminator, so a 33-byte buffer takes at most 32 characters, which
    // is one hash in hex.
    if (f.size() >= static_cast<std::size_t>(cbOut)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    std::memcpy(out, f.data(), f.size());
    out[f.size()] = '\0';
    return 0;
}

} // namespace

extern "C" int QUORUserGetSmbPasswd(const char *szName, char *szLmHex, int cbLm, char *szNtHex, int cbNt)
{
    // Both buffers must be exactly 33 bytes: 32 hex digits and a terminator.
    if (!szName || !szLmHex || !szNtHex || cbLm != 33 || cbNt != 33) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char up[QUOR_USER_NAME_UPPER_SIZE];
    int n = upper(szName, up);
    if (n < 0) {
        syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper failed, str=%s", QUOR_FILE, __LINE__, szName);
        return -1;
    }
    Session s;
    if (s.beginLookup() < 0)
        return s.end(-1);
    Buf smb;
    // The key length n + 1 includes the terminator, matching how names are stored.
    if (account_record(s.db->pPWDSMB, up, n + 1, smb) < 0)
        return s.end(-1);
    SmbLine l;
    if (!parse_smb(smb.view(), l)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return s.end(-1);
    }
    if (copy_field(l.lm, szLmHex, cbLm) < 0 || copy_field(l.nt, szNtHex, cbNt) < 0)
        return s.end(-1);
    return s.end(0);
}
