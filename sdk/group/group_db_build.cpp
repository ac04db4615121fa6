/*
 * Rebuilds the group record stores from the plain group files. group_build reads each group line
 * and checks its member list through the user database. It stores the line under its upper-cased
 * name and the name under its gid. next_gid_build then records the current gid from the file's
 * index line or, failing that, from the gid store's last key. Domain groups and descriptions
 * follow. A domain failure is logged and reported through quorlogset1 but does not stop the build.
 */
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
#include "internal/owned.h"

using namespace quor::group;
using quor::file::InputFile;

namespace {

// The build has always taken keys one byte longer than a lookup does.
int upper_key(const char *name, char *out)
{
    return upper(name, out, QUOR_GROUP_NAME_UPPER_SIZE + 1);
}

quor::user::BuildSource source(const char *path, int line)
{
    // The same source shape serves the group, description and domain files, differing only in path
    // and line.
    return {path, "group", upper_key, QUOR_GROUP_NAME_UPPER_SIZE + 2, QUOR_FILE, line};
}

int group_build(RecordStore *pName, RecordStore *pGid)
{
    InputFile in;
    if (in.open(QUOR_GROUP_FILE) < 0) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    quor::Owned<UserDb, QUORUserDBClose> users(QUORUserDBOpen());
    if (!users) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    const quor::user::BuildSource src = source(QUOR_GROUP_FILE, __LINE__);
    std::string_view text;
    int r;
    char up[quor::user::kBuildKeySize];
    quor::file::TextCopy members;
    quor::user::Buf norm;
    while ((r = quor::user::next_entry(in, text)) > 0) {
        std::string_view f[4];
        // Fewer than three fields (name, password, gid) skips the line; a gid that is not a number
        // fails the whole build.
        if (split(text, ':', f, 4) < 3)
            continue;
        long gid;
        if (!to_int(f[2], gid)) {
            QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
            return -1;
        }
        int n = quor::user::entry_key(src, f[0], text, up);
        // Entries whose key cannot be made are skipped.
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
        if (QUORUserGetValidUserList2(members.text, &norm.p, &norm.cb, nullptr, users.get()) == 0)
            kept = norm.p;
        else
            syslog(LOG_ERR, "%s:%d QUORUserGetValidUserList2() failed! quorerr=0x%04X", QUOR_FILE, __LINE__,
                   SLIBErrorGet());
        // head runs from the line start through the gid field, so "staff:x:100:ann,bo" gives
        // "staff:x:100", and the stored line is that plus ":" and the kept members.
        std::string_view head = text.substr(0, static_cast<std::size_t>(f[2].data() + f[2].size() - text.data()));
        Chars line = format("%.*s:%s", static_cast<int>(head.size()), head.data(), kept);
        if (!line)
            return -1;
        GidKey key(static_cast<int>(gid));
        // The name store maps the upper key to the full line, and the gid store maps the gid to
        // the upper key; both lengths include the NUL.
        if (QUORBDbSet(pName, up, n + 1, line.get(), static_cast<int>(std::strlen(line.get())) + 1) < 0 ||
            QUORBDbSet(pGid, key.text, key.len, up, n + 1) < 0) {
            syslog(LOG_ERR, "%s:%d QUORBDbSet() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
    }
    // A read error is logged, and its negative result still fails the build.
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
    // When current is still negative afterwards, the gid store's last key is used instead.
    quor::user::index_line_value(in, QUOR_GROUP_GID_INDEX, QUOR_GROUP_GID_MIN, QUOR_GROUP_GID_MAX, current);
    if (current < 0 && quor::user::last_id_key(pGid, current) < 0)
        return -1;
    return quor::user::set_current_id(pGid, QUOR_GROUP_KEY_CURRENT_GID, QUOR_GROUP_KEY_CURRENT_GID_LEN, current);
}

int desc_build(RecordStore *pDesc)
{
    InputFile in;
    if (in.open(QUOR_GROUP_DESC_FILE) < 0) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    return quor::user::keyed_lines_build(pDesc, in, source(QUOR_GROUP_DESC_FILE, __LINE__), false);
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
    if (quor::user::domain_build(pGroupDb->pGRPName, source(QUOR_DOMAIN_GROUP_FILE, __LINE__), ":x:-1:") < 0) {
        syslog(LOG_ERR, "%s:%d GroupDBDomainBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        SLIBProcExec("/usr/quor/bin/quorlogset1", "sys", "err", "0x1180050A", nullptr);
    }
    if (desc_build(pGroupDb->pGRPDesc) < 0) {
        syslog(LOG_ERR, "%s:%d GroupDBDescBuild() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}
