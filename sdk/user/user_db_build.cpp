#include <quor/error.h>
#include <quor/proc.h>
#include <quor/user.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"
#include "user_internal.h"

using namespace quor::user;
using quor::file::InputFile;

namespace {

// Opens a plain account file; a file that does not exist yet holds no accounts (1), so that a
// fresh unit without a shadow or settings file still gets a database.
int open_source(InputFile &in, const char *path, bool mayBeMissing)
{
    if (in.open(path) == 0)
        return 0;
    if (mayBeMissing && in.missing())
        return 1;
    QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
    return -1;
}

BuildSource source(const char *path, int line)
{
    return {path, "user", upper, QUOR_USER_NAME_UPPER_SIZE + 1, QUOR_FILE, line};
}

// An id that does not fit the uid key, or a name whose key another line already has, cannot
// be an account of the stores: the line is kept as it is (keep_line), with its lines in the
// other files, so that the next write-back leaves it where it was.
int passwd_build(RecordStore *pName, RecordStore *pUid, std::unordered_set<std::string> &kept)
{
    InputFile in;
    if (open_source(in, QUOR_PASSWD_FILE, false) < 0)
        return -1;
    const BuildSource src = source(QUOR_PASSWD_FILE, __LINE__);
    std::string_view text;
    int r;
    char upperName[kBuildKeySize];
    quor::file::TextCopy line;
    Buf existing;
    while ((r = next_entry(in, text)) > 0) {
        std::string_view f[4];
        if (split(text, ':', f, 4) < 4)
            continue;
        long long uid = 0;
        std::string_view digits = f[2].substr(!f[2].empty() && f[2][0] == '-' ? 1 : 0);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
            return -1;
        }
        auto [end, ec] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), uid);
        int n = entry_key(src, f[0], text, upperName);
        if (n < 0)
            continue;
        bool taken = QUORBDbGet(pName, upperName, n + 1, &existing.p, &existing.cb) == 0;
        if (ec != std::errc() || uid > INT_MAX || uid < INT_MIN || taken) {
            syslog(LOG_WARNING, "%s:%d user [%.*s] kept as it is: %s", QUOR_FILE, __LINE__, static_cast<int>(f[0].size()),
                   f[0].data(), taken ? "another user has the name" : "uid out of range");
            if (keep_line(pName, text) < 0)
                return -1;
            kept.insert(std::string(f[0]));
            continue;
        }
        if (!line.assign(text)) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        UidKey key(static_cast<int>(uid));
        if (QUORBDbSet(pName, upperName, n + 1, line.text, static_cast<int>(line.len) + 1) < 0 ||
            QUORBDbSet(pUid, key.text, key.len, upperName, n + 1) < 0) {
            syslog(LOG_ERR, "%s:%d QUORBDbSet() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
    }
    if (r < 0)
        syslog(LOG_ERR, "%s:%d feof failed. errno=%d/%m", QUOR_FILE, __LINE__, errno);
    return r;
}

int next_uid_build(RecordStore *pUid)
{
    InputFile in;
    int o = open_source(in, QUOR_USER_CONF_FILE, true);
    if (o < 0)
        return -1;
    long current = -1;
    if (o == 0)
        index_line_value(in, QUOR_USER_UID_INDEX, QUOR_USER_UID_MIN, QUOR_USER_UID_MAX, current);
    if (current < 0 && last_id_key(pUid, current) < 0)
        return -1;
    return set_current_id(pUid, QUOR_USER_KEY_CURRENT_UID, QUOR_USER_KEY_CURRENT_UID_LEN, current);
}

int line_build(RecordStore *pStore, const char *path, const std::unordered_set<std::string> &kept)
{
    InputFile in;
    int o = open_source(in, path, true);
    if (o != 0)
        return o < 0 ? -1 : 0;
    return keyed_lines_build(pStore, in, source(path, __LINE__), true, &kept);
}

} // namespace

// Sync times are the cache protocol's: it records the plain files' times taken before the
// build, so a file changed during the build leaves the set stale.
extern "C" int QUORUserDBBuild(PUserDb pUserDb)
{
    if (!pUserDb || !pUserDb->pPWDName || !pUserDb->pPWDUID || !pUserDb->pPWDSMB || !pUserDb->pPWDQuorser ||
        !pUserDb->pPWDShadow) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    std::unordered_set<std::string> kept;
    if (passwd_build(pUserDb->pPWDName, pUserDb->pPWDUID, kept) < 0) {
        syslog(LOG_ERR, "%s:%d UserDBPasswdBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    if (next_uid_build(pUserDb->pPWDUID) < 0) {
        syslog(LOG_ERR, "%s:%d UserDBNextUidBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    if (domain_build(pUserDb->pPWDName, source(QUOR_DOMAIN_USER_FILE, __LINE__), ":x:-1:-1:::") < 0) {
        syslog(LOG_ERR, "%s:%d UserDBDomainBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        SLIBProcExec("/usr/quor/bin/quorlogset1", "sys", "err", "0x1180050A", nullptr);
    }
    if (line_build(pUserDb->pPWDShadow, QUOR_SHADOW_FILE, kept) < 0 ||
        line_build(pUserDb->pPWDQuorser, QUOR_USER_CONF_FILE, kept) < 0 ||
        line_build(pUserDb->pPWDSMB, QUOR_SMBPASSWD_FILE, kept) < 0) {
        syslog(LOG_ERR, "%s:%d UserDBGetLineBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}
