#include <quor/error.h>
#include <quor/member.h>
#include <quor/share.h>

#include <cstdlib>
#include <string>
#include <syslog.h>
#include <unordered_set>
#include <vector>

#include "share/share_internal.h"

namespace {

struct Changes {
    std::vector<PShareRecord> list;
    ~Changes()
    {
        for (auto p : list)
            std::free(p);
    }
};

struct Lists {
    char *p[3] = {};
    int cb[3] = {};
    ~Lists()
    {
        for (char *x : p)
            std::free(x);
    }
};

} // namespace

// Changes are gathered over the whole walk and stored afterwards, so that the cursor never
// runs over records being rewritten.
extern "C" int QUORUserModifySmbConf(PSLIBSZHASH pRenameMap)
{
    if (!pRenameMap) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    PShareDb db = QUORShareDBOpenLive();
    if (!db) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    struct CloseDb {
        PShareDb db;
        ~CloseDb() { QUORShareDBClose(db); }
    } closeDb{db};
    std::unordered_set<std::string> seen;
    Changes changes;
    Lists lists;
    PShareRecord r = nullptr;
    struct FreeR {
        PShareRecord &r;
        ~FreeR() { std::free(r); }
    } freeR{r};
    int shares = 0;
    QUORBDbCursorSetType(db->pStore, QUOR_BDB_CURSOR_FIRST);
    while (QUORShareDBCursorGet(db, &r) == 0) {
        if (!seen.insert(r->szName).second)
            continue;
        ++shares;
        const char *in[3] = {r->szInvalidUsers, r->szWriteList, r->szReadList};
        bool changed = false;
        for (int i = 0; i < 3; ++i) {
            int c = QUORUserModifyListConfig(in[i], &lists.p[i], &lists.cb[i], pRenameMap);
            if (c < 0)
                return -1;
            changed = changed || c == 1;
        }
        if (!changed)
            continue;
        PShareRecord copy = quor::share::with_lists(r, lists.p[0], lists.p[1], lists.p[2]);
        if (!copy)
            return -1;
        changes.list.push_back(copy);
    }
    if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS) {
        syslog(LOG_ERR, "%s:%d QUORShareDBCursorGet() error. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    for (PShareRecord c : changes.list) {
        if (QUORShareDBSet(db, c->szName, c) < 0) {
            syslog(LOG_ERR, "%s:%d QUORShareDBSet %s failed. quorerr=0x%04X", QUOR_FILE, __LINE__, c->szName,
                   SLIBErrorGet());
            return -1;
        }
    }
    if (shares > 0 && QUORShareDBDump(db) < 0) {
        syslog(LOG_ERR, "%s:%d QUORShareDBDump failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}
