#include <quor/encoding.h>
#include <quor/error.h>
#include <quor/user.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <syslog.h>

#include "user_internal.h"

using namespace quor::user;

namespace {

int put(RecordStore *pStore, const char *key, int cbKey, const char *value)
{
    return QUORBDbSet(pStore, key, cbKey, value, static_cast<int>(std::strlen(value)) + 1);
}

// 32 upper-case hex digits of one hash of the password; 32 'X' (no such hash) when the hash
// cannot be made for it, the form the SMB server reads as "no password of this kind".
void hex_hash(int (*hash)(const char *, unsigned char *, int), const char *passwd, char out[33])
{
    unsigned char raw[QUOR_SMB_HASH_SIZE];
    if (hash(passwd, raw, sizeof raw) < 0) {
        std::memset(out, 'X', 32);
    } else {
        for (int i = 0; i < QUOR_SMB_HASH_SIZE; ++i)
            std::snprintf(out + 2 * i, 3, "%02X", raw[i]);
    }
    out[32] = '\0';
}

} // namespace

extern "C" int QUORUserDBSet(PUserDb pUserDb, const char *szOldName, int cbOldName, PUserRecord pUser)
{
    if (!pUserDb || !pUser || !pUser->szName || (szOldName && cbOldName <= 0)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // A line end or a field separator inside a field would forge another line or field in
    // the plain files; the description alone may hold colons (they are encoded).
    if (!QUORUserNameIsValid(pUser->szName) || unsafe_field(pUser->szHomeDir) || unsafe_field(pUser->szShell) ||
        has_line_end(pUser->szDescription) || has_line_end(pUser->szMail)) {
        QUOR_ERR(QUOR_ERR_BAD_USER_RECORD);
        return -1;
    }
    char up[QUOR_USER_NAME_UPPER_SIZE];
    int n = upper(pUser->szName, up);
    if (n < 0)
        return -1;
    const char *passwd = pUser->szPasswd ? pUser->szPasswd : "";
    bool inPlace = false;
    PUserRecord old = nullptr;
    Chars oldHolder;
    SmbLine oldSmb;
    bool keepSmb = false;
    Buf smb;
    if (szOldName) {
        if (QUORUserDBGet(pUserDb, szOldName, &old) < 0)
            return -1;
        oldHolder.reset(reinterpret_cast<char *>(old));
        if (QUORBDbGet(pUserDb->pPWDSMB, szOldName, cbOldName, &smb.p, &smb.cb) == 0) {
            if (!parse_smb(smb.view(), oldSmb)) {
                QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
                return -1;
            }
            keepSmb = true;
        } else if (SLIBErrorGet() != QUOR_ERR_NOT_FOUND) {
            return -1;
        }
        if (QUORUserDBDelete(pUserDb, szOldName) < 0) {
            if (SLIBErrorGet() != QUOR_ERR_USER_NOT_DELETABLE || std::strcmp(szOldName, up) != 0)
                return -1;
            inPlace = true;
        }
    } else if (QUORUserDBCheckExists(pUserDb, up, n + 1, nullptr, 0)) {
        QUOR_ERR(QUOR_ERR_USER_EXISTS);
        return -1;
    }

    Chars home;
    const char *homeDir = pUser->szHomeDir;
    if (!homeDir || !*homeDir) {
        home = format("%s/%s", QUOR_HOMES_ROOT, pUser->szName);
        if (!home)
            return -1;
        homeDir = home.get();
    }
    UserRecord packed = *pUser;
    packed.szHomeDir = const_cast<char *>(homeDir);
    packed.szShell = const_cast<char *>(pUser->szShell && *pUser->szShell ? pUser->szShell : "/bin/csh");
    Buf line;
    if (QUORUserDBPack(&packed, &line.p, &line.cb) < 0 || put(pUserDb->pPWDName, up, n + 1, line.p) < 0) {
        syslog(LOG_ERR, "%s:%d QUORBDbSet pPWDName %s failed. quorerr=0x%04X", QUOR_FILE, __LINE__, up, SLIBErrorGet());
        return -1;
    }
    if (!inPlace) {
        UidKey key(pUser->uid);
        if (QUORBDbSet(pUserDb->pPWDUID, key.text, key.len, up, n + 1) < 0) {
            syslog(LOG_ERR, "%s:%d QUORBDbSet pPWDUID failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
    }
    Chars misc = format_misc(pUser->szName, pUser->privilege, pUser->szMail ? pUser->szMail : "");
    if (!misc || put(pUserDb->pPWDQuorser, up, n + 1, misc.get()) < 0) {
        syslog(LOG_ERR, "%s:%d QUORBDbSet pPWDQuorser failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    // A changed password always gets a fresh salt; the old hash is never reused as one.
    bool unchanged = old && std::strcmp(passwd, old->szPasswd) == 0;
    const char *hash = unchanged ? old->szPasswd : SzSDKIWrapMD5Encrypt(passwd, "");
    if (!hash) {
        syslog(LOG_ERR, "%s:%d SzSDKIWrapMD5Encrypt failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    time_t now = std::time(nullptr);
    Chars shadow =
        format_shadow(pUser->szName, hash, static_cast<long>(now / 86400), pUser->cannotChangePasswd, pUser->expireDay);
    if (!shadow || put(pUserDb->pPWDShadow, up, n + 1, shadow.get()) < 0) {
        syslog(LOG_ERR, "%s:%d QUORBDbSet pPWDShadow failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    char lm[33], nt[33];
    if (keepSmb && unchanged) {
        std::snprintf(lm, sizeof lm, "%.*s", static_cast<int>(oldSmb.lm.size()), oldSmb.lm.data());
        std::snprintf(nt, sizeof nt, "%.*s", static_cast<int>(oldSmb.nt.size()), oldSmb.nt.data());
    } else if (unchanged) {
        // Only the crypt hash is known here: hashing its text would make the hash itself the
        // SMB password. The account keeps no SMB password until a new one is set.
        std::memset(lm, 'X', 32);
        std::memset(nt, 'X', 32);
        lm[32] = nt[32] = '\0';
    } else {
        hex_hash(SLIBEncodingSmbLmHash, passwd, lm);
        hex_hash(SLIBEncodingSmbMd4Hash, passwd, nt);
    }
    Chars smbLine = format_smb(pUser->szName, pUser->uid, lm, nt, static_cast<long>(now));
    if (!smbLine || put(pUserDb->pPWDSMB, up, n + 1, smbLine.get()) < 0) {
        syslog(LOG_ERR, "%s:%d QUORBDbSet pPWDSMB failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}
