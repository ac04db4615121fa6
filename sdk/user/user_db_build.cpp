#include <quor/error.h>
#include <quor/proc.h>
#include <quor/user.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"
#include "user_internal.h"

using namespace quor::user;
using quor::file::InputFile;
using quor::file::without_line_end;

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

int passwd_build(RecordStore *pName, RecordStore *pUid)
{
    InputFile in;
    if (open_source(in, QUOR_PASSWD_FILE, false) < 0)
        return -1;
    std::string_view raw;
    int r;
    char upperName[QUOR_USER_NAME_UPPER_SIZE + 1];
    char nameBuf[QUOR_USER_NAME_UPPER_SIZE + 1];
    quor::file::TextCopy line;
    while ((r = in.next(raw, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        if (!raw.empty() && raw[0] == '#')
            continue;
        std::string_view text = without_line_end(raw);
        std::string_view f[4];
        if (split(text, ':', f, 4) < 4)
            continue;
        long uid;
        if (!to_int(f[2], uid)) {
            QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
            return -1;
        }
        if (f[0].empty() || f[0].size() >= sizeof nameBuf || text.find('\0') != std::string_view::npos)
            continue;
        std::memcpy(nameBuf, f[0].data(), f[0].size());
        nameBuf[f[0].size()] = '\0';
        int n = upper(nameBuf, upperName);
        if (n < 0)
            continue;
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

int domain_build(RecordStore *pName)
{
    char domain[256];
    int isDomain = 0, running = 0;
    if (QUORWinsQuery1(domain, sizeof domain, &isDomain, &running) < 0 || !running || !isDomain)
        return 0;
    FILE *f = std::fopen(QUOR_DOMAIN_USER_FILE, "re");
    if (!f) {
        syslog(LOG_ERR, "%s:%d fopen(%s) failed. errno=%s", QUOR_FILE, __LINE__, QUOR_DOMAIN_USER_FILE,
               std::strerror(errno));
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    char *line = nullptr;
    std::size_t cap = 0;
    ssize_t n;
    int count = 0, rc = 0;
    char up[QUOR_USER_NAME_UPPER_SIZE];
    while ((n = getline(&line, &cap, f)) >= 0) {
        char *colon = std::strrchr(line, ':');
        if (!colon)
            continue;
        *colon = '\0';
        int u = upper(line, up);
        if (u < 0)
            continue;
        Chars value = format("%s:x:-1:-1:::", line);
        if (!value || QUORBDbSet(pName, up, u + 1, value.get(), static_cast<int>(std::strlen(value.get())) + 1) < 0) {
            rc = -1;
            break;
        }
        ++count;
    }
    std::free(line);
    std::fclose(f);
    if (rc < 0)
        return -1;
    if (count == 0)
        syslog(LOG_ERR, "%s:%d domain user build nothing", QUOR_FILE, __LINE__);
    return QUORBDbDomainExpireTimeSet(pName);
}

int line_build(RecordStore *pStore, const char *path)
{
    InputFile in;
    int o = open_source(in, path, true);
    if (o != 0)
        return o < 0 ? -1 : 0;
    std::string_view raw;
    int r;
    char nameBuf[QUOR_USER_NAME_UPPER_SIZE + 1];
    char up[QUOR_USER_NAME_UPPER_SIZE];
    quor::file::TextCopy line;
    while ((r = in.next(raw, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        if (!raw.empty() && raw[0] == '#')
            continue;
        std::string_view text = without_line_end(raw);
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            syslog(LOG_ERR, "%s:%d %s format error, user name = %.*s", QUOR_FILE, __LINE__, path,
                   static_cast<int>(text.size()), text.data());
            continue;
        }
        if (colon == 0 || colon >= sizeof nameBuf || text.find('\0') != std::string_view::npos)
            continue;
        std::memcpy(nameBuf, text.data(), colon);
        nameBuf[colon] = '\0';
        int n = upper(nameBuf, up);
        if (n < 0)
            continue;
        if (!line.assign(text)) {
            syslog(LOG_ERR, "%s:%d QUORCheckAndRealloc() failed! quorerr=0x%04X", QUOR_FILE, __LINE__,
                   QUOR_ERR_OUT_OF_MEMORY);
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (QUORBDbSet(pStore, up, n + 1, line.text, static_cast<int>(line.len) + 1) < 0)
            return -1;
    }
    if (r < 0)
        syslog(LOG_ERR, "%s:%d Fail to read the end of the file. errno=%d/%m", QUOR_FILE, __LINE__, errno);
    return r;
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
    if (passwd_build(pUserDb->pPWDName, pUserDb->pPWDUID) < 0) {
        syslog(LOG_ERR, "%s:%d UserDBPasswdBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    if (next_uid_build(pUserDb->pPWDUID) < 0) {
        syslog(LOG_ERR, "%s:%d UserDBNextUidBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    if (domain_build(pUserDb->pPWDName) < 0) {
        syslog(LOG_ERR, "%s:%d UserDBDomainBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        SLIBProcExec("/usr/quor/bin/quorlogset1", "sys", "err", "0x1180050A", nullptr);
    }
    if (line_build(pUserDb->pPWDShadow, QUOR_SHADOW_FILE) < 0 ||
        line_build(pUserDb->pPWDQuorser, QUOR_USER_CONF_FILE) < 0 ||
        line_build(pUserDb->pPWDSMB, QUOR_SMBPASSWD_FILE) < 0) {
        syslog(LOG_ERR, "%s:%d UserDBGetLineBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}
