/*
 * Writes the group stores back to the plain group and description files through Rewrite streams.
 * The group file gets a header line with the current gid. Then, for each gid record in cursor
 * order, the group file gets the matching line and the description file gets its description when
 * present. Both streams are flushed and synced before either is committed, and the cache sync time
 * is stamped last. On any failure the stores are rebuilt from the files and the dump's error code
 * is restored.
 */
#include <quor/error.h>
#include <quor/group.h>

#include <cerrno>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

#include "group_internal.h"
#include "internal/file_rewrite.h"

using namespace quor::group;
using quor::file::Rewrite;

namespace {

// kFiles counts the files and sizes both the path table and the Rewrite array.
enum { kGroup, kDesc, kFiles };
const char *const kPaths[kFiles] = {QUOR_GROUP_FILE, QUOR_GROUP_DESC_FILE};

int start(Rewrite &rw, int i)
{
    if (rw.open(kPaths[i]) == 0)
        return 0;
    // A missing file is created with mode 0644; any other open failure fails the dump.
    if (rw.missing() && rw.create(kPaths[i], 0644, false, false) == 0)
        return 0;
    syslog(LOG_ERR, "%s:%d Fail to open file[%s]", QUOR_FILE, __LINE__, kPaths[i]);
    QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
    return -1;
}

int put_line(Rewrite &rw, std::string_view line)
{
    return rw.write(line) < 0 || rw.write("\n") < 0 ? -1 : 0;
}

// Both files reach the disk before either is renamed, so a full disk leaves both as they were.
int flush_all(Rewrite *rw)
{
    for (int i = 0; i < kFiles; ++i) {
        FILE *out = rw[i].out();
        if (!out)
            return -1;
        // ENOSPC becomes the disk-full error; any other failure becomes a write error.
        if (std::fflush(out) != 0 || fsync(fileno(out)) != 0) {
            int err = errno;
            syslog(LOG_ERR, "%s:%d fflush() failed!! errno=%d/%m", QUOR_FILE, __LINE__, err);
            QUOR_ERR(err == ENOSPC ? QUOR_ERR_DISK_FULL : QUOR_ERR_FILE_WRITE_FAILED);
            return -1;
        }
    }
    return 0;
}

int dump(PGroupDb db)
{
    Rewrite rw[kFiles] = {Rewrite(QUOR_ERR_FILE_READ_FAILED), Rewrite(QUOR_ERR_FILE_READ_FAILED)};
    for (int i = 0; i < kFiles; ++i)
        if (start(rw[i], i) < 0)
            return -1;
    Buf cur;
    // The current gid is stored as a raw int; a value of any other size is a read error.
    if (QUORBDbGet(db->pGRPGID, QUOR_GROUP_KEY_CURRENT_GID, QUOR_GROUP_KEY_CURRENT_GID_LEN, &cur.p, &cur.cb) < 0 ||
        cur.cb != static_cast<int>(sizeof(int))) {
        if (cur.cb != static_cast<int>(sizeof(int)))
            QUOR_ERR(QUOR_ERR_DB_READ_FAILED);
        return -1;
    }
    int current;
    std::memcpy(&current, cur.p, sizeof current);
    // Example: with current 1050 the header is "#$", the index name, then "$1050$" and a newline.
    Chars header = format("#$%s$%d$\n", QUOR_GROUP_GID_INDEX, current);
    if (!header || rw[kGroup].write(header.get()) < 0)
        return -1;

    if (QUORBDbCursorSetType(db->pGRPGID, QUOR_BDB_CURSOR_FIRST) < 0)
        return -1;
    Buf key, name, line;
    // After the first record the cursor is switched to next, so the loop walks the gid records in
    // order.
    while (QUORBDbCursorGet(db->pGRPGID, 1, &key.p, &key.cb, &name.p, &name.cb) == 0) {
        if (db->pGRPGID->cursorType != QUOR_BDB_CURSOR_NEXT)
            QUORBDbCursorSetType(db->pGRPGID, QUOR_BDB_CURSOR_NEXT);
        std::string_view nm = name.view();
        // Domain group names and names with an embedded NUL are not written to the file.
        if (nm.empty() || type_of(nm) == QUOR_GROUP_TYPE_DOMAIN || nm.find('\0') != std::string_view::npos)
            continue;
        if (QUORBDbGet(db->pGRPName, name.p, name.cb, &line.p, &line.cb) < 0) {
            if (SLIBErrorGet() == QUOR_ERR_NOT_FOUND) {
                syslog(LOG_ERR, "%s:%d SzSLIBSzHashGetValue(%s) failed", QUOR_FILE, __LINE__, name.p);
                QUOR_ERR(QUOR_ERR_NOT_FOUND);
            }
            return -1;
        }
        // A gid record that no longer matches the group's line is a leftover: each group is
        // written once, under its own gid.
        GroupLine g;
        long lineGid, keyGid;
        if (!parse_group(line.view(), g) || !to_int(g.gid, lineGid) || !to_int(key.view(), keyGid) || lineGid != keyGid)
            continue;
        if (put_line(rw[kGroup], line.view()) < 0)
            return -1;
        if (QUORBDbGet(db->pGRPDesc, name.p, name.cb, &line.p, &line.cb) == 0) {
            if (put_line(rw[kDesc], line.view()) < 0)
                return -1;
        } else if (SLIBErrorGet() != QUOR_ERR_NOT_FOUND) {
            return -1;
        }
    }
    // The loop stops on any cursor error; only end-of-records counts as a complete walk.
    if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS)
        return -1;
    if (flush_all(rw) < 0)
        return -1;
    // The description file is committed before the group file.
    for (int i : {kDesc, kGroup}) {
        if (rw[i].commit() < 0) {
            syslog(LOG_ERR, "%s:%d GROUPIRenameTempFiles() failed!! errno=%d/%m", QUOR_FILE, __LINE__, errno);
            return -1;
        }
    }
    RecordStore *rg[kStores];
    to_array(db, rg);
    // The sync time is stamped only after both files are renamed.
    if (QUORBDbCacheSyncTimeSet(&cache(), rg) < 0) {
        syslog(LOG_ERR, "%s:%d GroupDbConfSyncTimeSet() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}

} // namespace

// A write-back that fails leaves the plain files as they were while the stores already hold
// the change; the stores are then built again from the files, so that both say the same.
extern "C" int QUORGroupDBDump(PGroupDb pGroupDb)
{
    if (!pGroupDb || !pGroupDb->pGRPName || !pGroupDb->pGRPGID || !pGroupDb->pGRPDesc) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (dump(pGroupDb) == 0)
        return 0;
    // The dump's error is saved so the rebuild cannot replace the code the caller sees.
    int code = SLIBErrorGet();
    if (QUORGroupDBRebuild() < 0)
        syslog(LOG_ERR, "%s:%d QUORGroupDBRebuild failed, quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
    SLIBErrorSetCode(code);
    return -1;
}
