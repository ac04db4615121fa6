/*
 * Applies a rename map to the member lists of local and domain groups. A cursor walk upper-cases
 * each group name and each member name, looks the members up in the map, and builds a replacement
 * record for every group in which a member matched. The records are stored once the walk has
 * ended, and the database is dumped once if anything was stored. Every failure returns -1, and the
 * database is closed by its owner object.
 */
#include <quor/error.h>
#include <quor/group.h>
#include <quor/member.h>
#include <quor/unicode.h>

#include <cstdlib>
#include <string>
#include <syslog.h>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/owned.h"

namespace {

// One group waiting to be stored: its lookup key and a newly built record holding the renamed
// members.
struct Change {
    std::string key; // upper-cased group name with its NUL
    quor::HeapPtr<GroupRecord> group;
};

} // namespace

// Changes are gathered over the whole walk and stored afterwards: storing a group moves its
// records, and a cursor over the records being moved could pass some twice or not at all.
extern "C" int QUORUserModifyGroup(PSLIBSZHASH pRenameMap)
{
    if (!pRenameMap) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    PGroupDb db = QUORGroupDBOpen();
    if (!db) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    quor::Owned<GroupDb, QUORGroupDBClose> closeDb(db);
    // Upper-cased group names already handled. A group whose name only differs in case from an
    // earlier one is skipped, as is a name the cursor returns twice.
    std::unordered_set<std::string> seen;
    std::vector<Change> changes;
    quor::HeapPtr<GroupRecord> g;
    char up[QUOR_GROUP_NAME_UPPER_SIZE + 1];
    char upMember[493];
    QUORBDbCursorSetType(db->pGRPName, QUOR_BDB_CURSOR_FIRST);
    while (QUORGroupDBGetByCursor(db, quor::inout_ptr(g), QUOR_GROUP_TYPE_LOCAL | QUOR_GROUP_TYPE_DOMAIN, 0) == 0) {
        int n = SLIBUnicodeUTF8StrUpper(g->szName, up, sizeof up);
        // A result that fills the whole buffer counts as truncated, just as zero or a negative
        // result counts as a failure.
        if (n <= 0 || n >= static_cast<int>(sizeof up)) {
            syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper [%s] failed", QUOR_FILE, __LINE__, g->szName);
            return -1;
        }
        if (!seen.insert(up).second)
            continue;
        std::vector<const char *> members;
        bool changed = false;
        // ppMembers is NULL-terminated and may itself be null. Empty members are kept as they are,
        // without a lookup.
        for (char **m = g->ppMembers; m && *m; ++m) {
            const char *member = *m;
            if (*member) {
                int k = SLIBUnicodeUTF8StrUpper(member, upMember, sizeof upMember);
                if (k <= 0 || k >= static_cast<int>(sizeof upMember)) {
                    syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper failed, str=%s", QUOR_FILE, __LINE__, member);
                    return -1;
                }
                // The lookup uses the upper-cased member, so "Alice" and "ALICE" both match the
                // key "ALICE". The mapped value is used exactly as stored.
                if (const char *mapped = SzSLIBSzHashGetValue(pRenameMap, upMember)) {
                    member = mapped;
                    changed = true;
                }
            }
            // These pointers point into g's record or into the map, and both are still alive when
            // the record is built below.
            members.push_back(member);
        }
        if (!changed)
            continue;
        // The allocator takes a NULL-terminated member array.
        members.push_back(nullptr);
        Change c;
        // The key keeps its terminating NUL. For the group "staff", n is 5 and six bytes are
        // stored.
        c.key.assign(up, static_cast<std::size_t>(n) + 1);
        if (QUORGroupAlloc2(quor::inout_ptr(c.group), g->szName, g->gid, members.data()) < 0)
            return -1;
        changes.push_back(std::move(c));
    }
    // The walk ends when the cursor call fails. Only the end-of-records code means the whole
    // database was read.
    if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS) {
        syslog(LOG_ERR, "%s:%d QUORGroupDBGetByCursor() error. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    for (auto &c : changes) {
        if (QUORGroupDBSet(db, c.key.c_str(), static_cast<int>(c.key.size()), c.group.get()) < 0) {
            syslog(LOG_ERR, "%s:%d QUORGroupDBSet %s failed. quorerr=0x%04X", QUOR_FILE, __LINE__, c.group->szName,
                   SLIBErrorGet());
            return -1;
        }
    }
    // When nothing was stored, the dump is skipped.
    if (!changes.empty() && QUORGroupDBDump(db) < 0) {
        syslog(LOG_ERR, "%s:%d QUORGroupDBDump failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}
