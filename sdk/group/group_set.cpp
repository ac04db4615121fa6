/*
 * Creates or updates one group under an exclusive lock of the user, group and share data. A gid of
 * -1 asks for a new one. The new name must be free unless it matches the old one, and the old name
 * must exist. The record is written by QUORGroupDBSet, the current-gid entry is updated for a new
 * gid, and the database is dumped and closed. For an update, the group is then renamed in the
 * share lists.
 */
#include <quor/error.h>
#include <quor/group.h>
#include <quor/lock.h>
#include <quor/share.h>

#include <cstring>
#include <syslog.h>

#include "group_internal.h"

using namespace quor::group;

// Stores are not undone when the write-back or the share rename fails.
extern "C" int QUORGroupSet(const char *szOldName, PGroupRecord pGroup)
{
    if (!pGroup || !pGroup->szName) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    Session s;
    if (s.begin(QUOR_LOCK_PW | QUOR_LOCK_GR | QUOR_LOCK_SMB | QUOR_LOCK_EX) < 0)
        return s.end(-1);
    bool allocated = false;
    // The chosen gid is written into the caller's record, so it stays there even when a later step
    // fails.
    if (pGroup->gid == -1) {
        int gid = QUORGroupGetFreeGid(s.db);
        if (gid < 0) {
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return s.end(-1);
        }
        pGroup->gid = gid;
        allocated = true;
    }
    char up[QUOR_GROUP_NAME_UPPER_SIZE + 1];
    int n = upper(pGroup->szName, up, sizeof up);
    if (n < 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return s.end(-1);
    }
    char upOld[QUOR_GROUP_NAME_UPPER_SIZE + 1];
    char storedOld[QUOR_GROUP_NAME_UPPER_SIZE + 1] = "";
    int nOld = 0;
    if (szOldName) {
        nOld = upper(szOldName, upOld, sizeof upOld);
        if (nOld < 0) {
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return s.end(-1);
        }
    }
    // Names are compared in upper-case form, so a change of case alone counts as the same name.
    bool sameName = szOldName && std::strcmp(upOld, up) == 0;
    int exists = QUORGroupDBCheckExists(s.db, up, n + 1, nullptr, 0);
    // A new group with a taken name fails, and so does a rename onto another group's name. Keeping
    // the name requires that the group already exists.
    if (!sameName && exists) {
        QUOR_ERR(QUOR_ERR_GROUP_EXISTS);
        return s.end(-1);
    }
    if (sameName && !exists) {
        QUOR_ERR(QUOR_ERR_GROUP_NOT_FOUND);
        return s.end(-1);
    }
    // The check also fills storedOld, which is later compared with the new name and passed to the
    // share rename.
    if (szOldName && !QUORGroupDBCheckExists(s.db, upOld, nOld + 1, storedOld, sizeof storedOld)) {
        QUOR_ERR(QUOR_ERR_GROUP_NOT_FOUND);
        return s.end(-1);
    }
    // The share lists are read while the old group still exists: a share cache built after the
    // change would check "@old" against the new groups and drop it instead of renaming it.
    PShareDb shares = nullptr;
    // The share database is opened only when storedOld differs from the new name, which includes a
    // change of case alone.
    if (szOldName && std::strcmp(storedOld, pGroup->szName) != 0) {
        shares = QUORShareDBOpenLive();
        if (!shares) {
            syslog(LOG_ERR, "%s:%d Rename group in smb.conf failed.", QUOR_FILE, __LINE__);
            return s.end(-1);
        }
        QUORShareDBClose(shares);
    }
    // With no old name, the old key is NULL with length 0.
    if (QUORGroupDBSet(s.db, szOldName ? upOld : nullptr, szOldName ? nOld + 1 : 0, pGroup) < 0) {
        syslog(LOG_ERR, "%s:%d QUORGroupDBSet failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return s.end(-1);
    }
    // The current-gid entry is replaced by a delete and then a set; a missing entry does not fail
    // the delete.
    if (allocated) {
        if (QUORBDbDelete(s.db->pGRPGID, QUOR_GROUP_KEY_CURRENT_GID, QUOR_GROUP_KEY_CURRENT_GID_LEN) < 0 &&
            SLIBErrorGet() != QUOR_ERR_NOT_FOUND) {
            QUOR_ERR(QUOR_ERR_DB_DELETE_FAILED);
            return s.end(-1);
        }
        // The gid is stored as the raw bytes of an int.
        int gid = pGroup->gid;
        if (QUORBDbSet(s.db->pGRPGID, QUOR_GROUP_KEY_CURRENT_GID, QUOR_GROUP_KEY_CURRENT_GID_LEN, &gid, sizeof gid) <
            0) {
            QUOR_ERR(QUOR_ERR_DB_WRITE_FAILED);
            return s.end(-1);
        }
    }
    if (QUORGroupDBDump(s.db) < 0) {
        syslog(LOG_ERR, "%s:%d QUORGroupDBDump failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return s.end(-1);
    }
    // The database is closed before the share rename runs, and s.db is cleared because the handle
    // is gone.
    QUORGroupDBClose(s.db);
    s.db = nullptr;
    // The rename still runs under the session's lock.
    if (szOldName && QUORGroupRenameInShares(storedOld, pGroup->szName) < 0) {
        syslog(LOG_ERR, "%s:%d Rename group in smb.conf failed.", QUOR_FILE, __LINE__);
        return s.end(-1);
    }
    return s.end(0);
}
