#include <quor/error.h>
#include <quor/group.h>
#include <quor/member.h>
#include <quor/proc.h>
#include <quor/user.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "group_internal.h"
#include "internal/file_rewrite.h"
#include "internal/file_text.h"

using namespace quor::group;
using quor::file::InputFile;
using quor::file::without_line_end;

namespace {

struct UserDbHolder {
    PUserDb db = nullptr;
    ~UserDbHolder() { QUORUserDBClose(db); }
};

int group_build(RecordStore *pName, RecordStore *pGid)
{
    InputFile in;
    if (in.open(QUOR_GROUP_FILE) < 0) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    UserDbHolder users;
    users.db = QUORUserDBOpen();
    if (!users.db) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    std::string_view raw;
    int r;
    char nameBuf[QUOR_GROUP_NAME_UPPER_SIZE + 2];
    char up[QUOR_GROUP_NAME_UPPER_SIZE + 1];
    quor::file::TextCopy members;
    char *norm = nullptr;
    int cbNorm = 0;
    struct FreeNorm {
        char *&p;
        ~FreeNorm() { std::free(p); }
    } freeNorm{norm};
    while ((r = in.next(raw, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        if (!raw.empty() && raw[0] == '#')
            continue;
        std::string_view text = without_line_end(raw);
        std::string_view f[4];
        if (split(text, ':', f, 4) < 3)
            continue;
        long gid;
        if (!to_int(f[2], gid)) {
            QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
            return -1;
        }
        if (f[0].empty() || f[0].size() >= sizeof nameBuf || text.find('\0') != std::string_view::npos)
            continue;
        std::memcpy(nameBuf, f[0].data(), f[0].size());
        nameBuf[f[0].size()] = '\0';
        int n = upper(nameBuf, up, sizeof up);
        if (n < 0)
            continue;
        // Members as read are kept when they cannot be checked: a group never loses members
        // to a failing lookup.
        std::string_view memberText = split(text, ':', f, 4) >= 4 ? f[3] : std::string_view();
        if (!members.assign(memberText)) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        const char *kept = members.text;
        if (QUORUserGetValidUserList2(members.text, &norm, &cbNorm, nullptr, users.db) == 0)
            kept = norm;
        else
            syslog(LOG_ERR, "%s:%d QUORUserGetValidUserList2() failed! quorerr=0x%04X", QUOR_FILE, __LINE__,
                   SLIBErrorGet());
        std::string_view head = text.substr(0, static_cast<std::size_t>(f[2].data() + f[2].size() - text.data()));
        Chars line = format("%.*s:%s", static_cast<int>(head.size()), head.data(), kept);
        if (!line)
            return -1;
        GidKey key(static_cast<int>(gid));
        if (QUORBDbSet(pName, up, n + 1, line.get(), static_cast<int>(std::strlen(line.get())) + 1) < 0 ||
            QUORBDbSet(pGid, key.text, key.len, up, n + 1) < 0) {
            syslog(LOG_ERR, "%s:%d QUORBDbSet() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
    }
    if (r < 0)
        syslog(LOG_ERR, "%s:%d feof failed. errno=%d/%m", QUOR_FILE, __LINE__, errno);
    return r;
}

int next_gid_build(RecordStore *pGid)
{
    InputFile in;
    if (in.open(QUOR_GROUP_FILE) < 0) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    long current = -1;
    quor::user::index_line_value(in, QUOR_GROUP_GID_INDEX, QUOR_GROUP_GID_MIN, QUOR_GROUP_GID_MAX, current);
    if (current < 0 && quor::user::last_id_key(pGid, current) < 0)
        return -1;
    return quor::user::set_current_id(pGid, QUOR_GROUP_KEY_CURRENT_GID, QUOR_GROUP_KEY_CURRENT_GID_LEN, current);
}

int domain_build(RecordStore *pName)
{
    char domain[256];
    int isDomain = 0, running = 0;
    if (QUORWinsQuery1(domain, sizeof domain, &isDomain, &running) < 0 || !running || !isDomain)
        return 0;
    FILE *f = std::fopen(QUOR_DOMAIN_GROUP_FILE, "re");
    if (!f) {
        syslog(LOG_ERR, "%s:%d fopen(%s) failed. errno=%s", QUOR_FILE, __LINE__, QUOR_DOMAIN_GROUP_FILE,
               std::strerror(errno));
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    char *line = nullptr;
    std::size_t cap = 0;
    int count = 0, rc = 0;
    char up[QUOR_GROUP_NAME_UPPER_SIZE + 1];
    while (getline(&line, &cap, f) >= 0) {
        char *colon = std::strrchr(line, ':');
        if (!colon)
            continue;
        *colon = '\0';
        int u = upper(line, up, sizeof up);
        if (u < 0)
            continue;
        Chars value = format("%s:x:-1:", line);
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
        syslog(LOG_ERR, "%s:%d domain group build nothing", QUOR_FILE, __LINE__);
    return QUORBDbDomainExpireTimeSet(pName);
}

int desc_build(RecordStore *pDesc)
{
    InputFile in;
    if (in.open(QUOR_GROUP_DESC_FILE) < 0) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    std::string_view raw;
    int r;
    char nameBuf[QUOR_GROUP_NAME_UPPER_SIZE + 2];
    char up[QUOR_GROUP_NAME_UPPER_SIZE + 1];
    quor::file::TextCopy line;
    while ((r = in.next(raw, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        if (!raw.empty() && raw[0] == '#')
            continue;
        std::string_view text = without_line_end(raw);
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            syslog(LOG_ERR, "%s:%d %s format error, group name = %.*s", QUOR_FILE, __LINE__, QUOR_GROUP_DESC_FILE,
                   static_cast<int>(text.size()), text.data());
            continue;
        }
        if (colon == 0 || colon >= sizeof nameBuf || text.find('\0') != std::string_view::npos)
            continue;
        std::memcpy(nameBuf, text.data(), colon);
        nameBuf[colon] = '\0';
        int n = upper(nameBuf, up, sizeof up);
        if (n < 0)
            continue;
        if (!line.assign(text)) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (QUORBDbSet(pDesc, up, n + 1, line.text, static_cast<int>(line.len) + 1) < 0)
            return -1;
    }
    if (r < 0)
        syslog(LOG_ERR, "%s:%d Fail to read the end of the file. errno=%d/%m", QUOR_FILE, __LINE__, errno);
    return r;
}

} // namespace

// Sync times are the cache protocol's, taken before the build.
extern "C" int QUORGroupDBBuild(PGroupDb pGroupDb)
{
    if (!pGroupDb || !pGroupDb->pGRPName || !pGroupDb->pGRPGID || !pGroupDb->pGRPDesc) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (group_build(pGroupDb->pGRPName, pGroupDb->pGRPGID) < 0) {
        syslog(LOG_ERR, "%s:%d GroupDBGroupBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    if (next_gid_build(pGroupDb->pGRPGID) < 0) {
        syslog(LOG_ERR, "%s:%d GroupDBNextGidBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    if (domain_build(pGroupDb->pGRPName) < 0) {
        syslog(LOG_ERR, "%s:%d GroupDBDomainBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        SLIBProcExec("/usr/quor/bin/quorlogset1", "sys", "err", "0x1180050A", nullptr);
    }
    if (desc_build(pGroupDb->pGRPDesc) < 0) {
        syslog(LOG_ERR, "%s:%d GroupDBDescBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}
