/*
 * Builds a share record from one parsed configuration section. The three access lists are resolved
 * against the group and user databases. The access type is taken from the lists, or else from the
 * guest and writeable keys. The final record comes from QUORShareAlloc, which copies every text.
 * ShareAllocFromConf opens both databases for a single call, while the share build passes in its
 * own.
 */
#include <quor/error.h>
#include <quor/group.h>
#include <quor/member.h>
#include <quor/share.h>
#include <quor/user.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <syslog.h>

#include "share_alloc_from_conf.h"
#include "share_internal.h"

namespace quor::share {

namespace {

// True when one comma-separated item is exactly "@users", ignoring case: "bob,@USERS" matches,
// "@users2" does not.
bool names_everybody(const char *list)
{
    for (const char *p = list; p && *p;) {
        const char *end = std::strchr(p, ',');
        std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (n == 6 && strncasecmp(p, "@users", 6) == 0)
            return true;
        p = end ? end + 1 : p + n;
    }
    return false;
}

const char *value(PSLIBSZHASH h, const char *key)
{
    return SzSLIBSzHashGetValue(h, key);
}

} // namespace

PShareRecord alloc_from_conf(const char *szName, PSLIBSZHASH pSection, PGroupDb pGroupDb, PUserDb pUserDb)
{
    if (!szName || !pSection) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    static const char *const kListKeys[3] = {"invalid users", "write list", "read list"};
    char *lists[3] = {};
    int cbLists[3] = {};
    // Frees the resolved lists on every return; by then QUORShareAlloc has copied them into its
    // own block.
    struct FreeLists {
        char **p;
        ~FreeLists()
        {
            for (int i = 0; i < 3; ++i)
                std::free(p[i]);
        }
    } freeLists{lists};
    for (int i = 0; i < 3; ++i) {
        const char *raw = value(pSection, kListKeys[i]);
        if (QUORUserGetValidUserList2(raw ? raw : "", &lists[i], &cbLists[i], pGroupDb, pUserDb) < 0) {
            syslog(LOG_NOTICE, "%s:%d QUORUserGetValidUserList2 error. sz[%d]=[%s]", QUOR_FILE, __LINE__, i,
                   raw ? raw : "");
            // A list that fails to resolve is kept as empty text, so the share is still built.
            if (lists[i])
                lists[i][0] = '\0';
        }
    }
    ShareRecord r{};
    r.szName = const_cast<char *>(szName);
    r.szComment = const_cast<char *>(value(pSection, "comment"));
    r.szPath = const_cast<char *>(value(pSection, "path"));
    r.szInvalidUsers = lists[0];
    r.szWriteList = lists[1];
    r.szReadList = lists[2];
    static const int kTypeOfList[3] = {QUOR_SHARE_NO_ACCESS, QUOR_SHARE_READ_WRITE, QUOR_SHARE_READ_ONLY};
    r.fType = 0;
    // The first list that names @users decides the type, in the order invalid, write, read. So
    // "@users" in the write list gives read-write unless the invalid list also has it.
    for (int i = 0; i < 3 && !r.fType; ++i)
        if (names_everybody(lists[i]))
            r.fType = kTypeOfList[i];
    if (!r.fType) {
        const char *guest = value(pSection, "guest ok"), *write = value(pSection, "writeable");
        r.fType = ShareFTypeGetFromConf(guest, write);
        if (r.fType < 0) {
            syslog(LOG_ERR, "%s:%d errno=%d unknown error!! guest ok = %s, writeable = %s", QUOR_FILE, __LINE__, errno,
                   guest ? guest : "NULL", write ? write : "NULL");
            // A guest/writeable pair that cannot be mapped falls back to read-only.
            r.fType = QUOR_SHARE_READ_ONLY;
        }
    }
    const char *b = value(pSection, "browseable");
    // Only the exact text "no" hides the share; a missing key leaves it browseable.
    r.browseable = b && std::strcmp(b, "no") == 0 ? 0 : 1;
    static const struct {
        const char *key;
        int bit;
    } kFtp[] = {{"ftp disable list", QUOR_SHARE_FTP_DISABLE_LIST},
                {"ftp disable modify", QUOR_SHARE_FTP_DISABLE_MODIFY},
                {"ftp disable download", QUOR_SHARE_FTP_DISABLE_DOWNLOAD}};
    r.ftpDisable = 0;
    for (const auto &f : kFtp) {
        const char *v = value(pSection, f.key);
        // Each FTP restriction bit is set only by the exact text "yes".
        if (v && std::strcmp(v, "yes") == 0)
            r.ftpDisable |= f.bit;
    }
    // QUORShareAlloc rejects a missing or relative path and line ends in any text.
    return QUORShareAlloc(&r);
}

} // namespace quor::share

extern "C" PShareRecord ShareAllocFromConf(const char *szName, PSLIBSZHASH pSection)
{
    if (!szName || !pSection) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    PGroupDb groups = QUORGroupDBOpen();
    PUserDb users = groups ? QUORUserDBOpen() : nullptr;
    if (!groups || !users) {
        QUORGroupDBClose(groups);
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return nullptr;
    }
    PShareRecord r = quor::share::alloc_from_conf(szName, pSection, groups, users);
    QUORUserDBClose(users);
    QUORGroupDBClose(groups);
    return r;
}
