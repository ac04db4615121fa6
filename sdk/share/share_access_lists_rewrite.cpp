/*
 * Applies an edit to the three access lists of every share in the live store, stores the changed
 * records, then writes the configuration file back. All changes are gathered in one cursor walk
 * before any of them is stored, and each failure reports the step it came from.
 */
#include "share_internal.h"

#include <quor/error.h>

#include <string>
#include <syslog.h>
#include <unordered_set>
#include <vector>

#include "internal/owned.h"

namespace quor::share {

namespace {

using Record = quor::HeapPtr<ShareRecord>;

// Every share whose lists edit changes, as a new record.
int gather(PShareDb db, const ListsEdit &edit, ListsWalk how, std::vector<Record> &changes, int &shares,
           ListsStep &failedAt)
{
    std::unordered_set<std::string> seen;
    Record r;
    QUORBDbCursorSetType(db->pStore, QUOR_BDB_CURSOR_FIRST);
    // The walk ends when a cursor read fails; only the end-of-records code counts as a finished
    // walk.
    while (QUORShareDBCursorGet(db, quor::inout_ptr(r)) == 0) {
        // With eachNameOnce, a later record with a name already seen is skipped and not counted.
        if (how.eachNameOnce && !seen.insert(r->szName).second)
            continue;
        ++shares;
        const char *in[3] = {r->szInvalidUsers, r->szWriteList, r->szReadList};
        const char *out[3] = {};
        // Below zero is a failure, zero leaves the share unchanged, and above zero means out holds
        // the new lists.
        int c = edit(in, out);
        if (c < 0) {
            failedAt = ListsStep::Edit;
            return -1;
        }
        if (c == 0)
            continue;
        Record copy(with_lists(r.get(), out[0], out[1], out[2]));
        if (!copy) {
            failedAt = ListsStep::Copy;
            return -1;
        }
        changes.push_back(std::move(copy));
    }
    if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS) {
        failedAt = ListsStep::Cursor;
        return -1;
    }
    return 0;
}

} // namespace

int rewrite_access_lists(const ListsEdit &edit, ListsWalk how, ListsStep *failedAt, std::string *failedShare)
{
    quor::Owned<ShareDb, QUORShareDBClose> db(QUORShareDBOpenLive());
    if (!db) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        *failedAt = ListsStep::Open;
        return -1;
    }
    std::vector<Record> changes;
    int shares = 0;
    if (gather(db.get(), edit, how, changes, shares, *failedAt) < 0)
        return -1;
    for (const Record &c : changes) {
        // Passing the record's own name as the old name replaces the stored entry instead of
        // failing on an existing name.
        if (QUORShareDBSet(db.get(), c->szName, c.get()) < 0) {
            *failedAt = ListsStep::Store;
            *failedShare = c->szName;
            return -1;
        }
    }
    // With dumpOnlyWithShares set, a walk that found no shares leaves the file untouched.
    if ((shares > 0 || !how.dumpOnlyWithShares) && QUORShareDBDump(db.get()) < 0) {
        syslog(LOG_ERR, "%s:%d QUORShareDBDump failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        *failedAt = ListsStep::Dump;
        return -1;
    }
    return 0;
}

} // namespace quor::share
