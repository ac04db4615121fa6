#include <quor/error.h>
#include <quor/group.h>
#include <quor/share.h>
#include <quor/str.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <syslog.h>
#include <vector>

#include "share/share_internal.h"

namespace {

// "@old" becomes "@new" where it is a whole entry of the list (its first such entry): 1
// changed, 0 not there.
int ReplaceGrpInString(const char *list, std::string &out, const char *oldName, const char *newName)
{
    if (!list || !*list)
        return 0;
    std::string from = std::string("@") + oldName + ",";
    std::string to = std::string("@") + newName + ",";
    std::string text = std::string(",") + list + ",";
    std::size_t at = text.find("," + from);
    if (at == std::string::npos)
        return 0;
    text.replace(at + 1, from.size(), to);
    out = text.substr(1, text.size() - 2);
    return 1;
}

struct Changes {
    std::vector<PShareRecord> list;
    ~Changes()
    {
        for (auto p : list)
            std::free(p);
    }
};

} // namespace

extern "C" int QUORGroupRenameInShares(const char *szOldName, const char *szNewName)
{
    if (!szOldName || !szNewName) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (std::strcmp(szOldName, szNewName) == 0)
        return 0;
    PShareDb db = QUORShareDBOpenLive();
    if (!db) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    struct CloseDb {
        PShareDb db;
        ~CloseDb() { QUORShareDBClose(db); }
    } closeDb{db};
    Changes changes;
    PShareRecord r = nullptr;
    struct FreeR {
        PShareRecord &r;
        ~FreeR() { std::free(r); }
    } freeR{r};
    std::string out[3];
    QUORBDbCursorSetType(db->pStore, QUOR_BDB_CURSOR_FIRST);
    while (QUORShareDBCursorGet(db, &r) == 0) {
        const char *in[3] = {r->szInvalidUsers, r->szWriteList, r->szReadList};
        bool changed = false;
        for (int i = 0; i < 3; ++i) {
            int c = ReplaceGrpInString(in[i], out[i], szOldName, szNewName);
            changed = changed || c == 1;
            if (c == 0)
                out[i] = in[i] ? in[i] : "";
        }
        if (!changed)
            continue;
        PShareRecord copy = quor::share::with_lists(r, out[0].c_str(), out[1].c_str(), out[2].c_str());
        if (!copy) {
            syslog(LOG_ERR, "%s:%d ReplaceGrpInString fail QUORErr=[0x%04X]", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
        changes.list.push_back(copy);
    }
    if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS)
        return -1;
    for (PShareRecord c : changes.list)
        if (QUORShareDBSet(db, c->szName, c) < 0)
            return -1;
    if (QUORShareDBDump(db) < 0) {
        syslog(LOG_ERR, "%s:%d QUORShareDBDump failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}
