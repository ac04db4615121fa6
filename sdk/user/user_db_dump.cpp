#include <quor/error.h>
#include <quor/user.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

#include "internal/file_rewrite.h"
#include "user_internal.h"

using namespace quor::user;
using quor::file::Rewrite;

namespace {

enum { kPasswd, kShadow, kConf, kSmb, kFiles };

const char *const kPaths[kFiles] = {QUOR_PASSWD_FILE, QUOR_SHADOW_FILE, QUOR_USER_CONF_FILE, QUOR_SMBPASSWD_FILE};
// Files that hold password hashes are created readable by root only.
const mode_t kNewModes[kFiles] = {0644, 0600, 0644, 0600};

int start(Rewrite &rw, int i)
{
    if (rw.open(kPaths[i]) == 0)
        return 0;
    if (rw.missing() && rw.create(kPaths[i], kNewModes[i], false, false) == 0)
        return 0;
    syslog(LOG_ERR, "%s:%d fail to open file[%s]", QUOR_FILE, __LINE__, kPaths[i]);
    QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
    return -1;
}

int put_line(Rewrite &rw, std::string_view line)
{
    return rw.write(line) < 0 || rw.write("\n") < 0 ? -1 : 0;
}

// The stored line of a user, written when present; a missing one is left out.
int copy_line(RecordStore *pStore, const char *name, int cbName, Buf &buf, Rewrite &rw, const char *what)
{
    if (QUORBDbGet(pStore, name, cbName, &buf.p, &buf.cb) < 0) {
        if (SLIBErrorGet() != QUOR_ERR_NOT_FOUND)
            return -1;
        if (what)
            syslog(LOG_ERR, "%s:%d QUORBDbGet(pUserDb->%s) [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, what,
                   name, SLIBErrorGet());
        return 0;
    }
    return put_line(rw, buf.view());
}

// Everything reaches the disk before the first rename, so that a full disk or a failing
// write leaves all four files as they were.
int flush_all(Rewrite *rw)
{
    for (int i = 0; i < kFiles; ++i) {
        FILE *out = rw[i].out();
        if (!out)
            return -1;
        if (std::fflush(out) != 0) {
            int err = errno;
            syslog(LOG_ERR, "%s:%d fflush failed!! errno=%d/%m", QUOR_FILE, __LINE__, err);
            QUOR_ERR(err == ENOSPC ? QUOR_ERR_DISK_FULL : QUOR_ERR_FILE_WRITE_FAILED);
            return -1;
        }
        if (fsync(fileno(out)) != 0) {
            int err = errno;
            syslog(LOG_ERR, "%s:%d fsync() failed!! errno=%d/%m", QUOR_FILE, __LINE__, err);
            QUOR_ERR(err == ENOSPC ? QUOR_ERR_DISK_FULL : QUOR_ERR_FILE_WRITE_FAILED);
            return -1;
        }
    }
    return 0;
}

} // namespace

namespace {
int dump(PUserDb pUserDb);
} // namespace

// A write-back that fails leaves the plain files as they were while the stores already hold
// the change; the stores are then built again from the files, so that both say the same.
extern "C" int QUORUserDBDump(PUserDb pUserDb)
{
    if (!pUserDb || !pUserDb->pPWDUID) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (dump(pUserDb) == 0)
        return 0;
    int code = SLIBErrorGet();
    if (QUORUserDBRebuild() < 0)
        syslog(LOG_ERR, "%s:%d QUORUserDBRebuild failed, quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
    SLIBErrorSetCode(code);
    return -1;
}

namespace {

int dump(PUserDb pUserDb)
{
    Rewrite rw[kFiles] = {Rewrite(QUOR_ERR_FILE_READ_FAILED), Rewrite(QUOR_ERR_FILE_READ_FAILED),
                          Rewrite(QUOR_ERR_FILE_READ_FAILED), Rewrite(QUOR_ERR_FILE_READ_FAILED)};
    for (int i = 0; i < kFiles; ++i)
        if (start(rw[i], i) < 0)
            return -1;

    Buf cur;
    if (QUORBDbGet(pUserDb->pPWDUID, QUOR_USER_KEY_CURRENT_UID, QUOR_USER_KEY_CURRENT_UID_LEN, &cur.p, &cur.cb) < 0 ||
        cur.cb != static_cast<int>(sizeof(int))) {
        syslog(LOG_ERR, "%s:%d QUORBDbGet() failed, quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        if (cur.cb != static_cast<int>(sizeof(int)))
            QUOR_ERR(QUOR_ERR_DB_READ_FAILED);
        return -1;
    }
    int current;
    std::memcpy(&current, cur.p, sizeof current);
    Chars header = format("#$%s$%d$\n", QUOR_USER_UID_INDEX, current);
    if (!header || rw[kConf].write(header.get()) < 0 ||
        rw[kConf].write("# record user misc, format \"user_name:user_privilege:user_mail\"\n") < 0)
        return -1;

    if (QUORBDbCursorSetType(pUserDb->pPWDUID, QUOR_BDB_CURSOR_FIRST) < 0)
        return -1;
    Buf key, name, line;
    int r;
    while ((r = QUORBDbCursorGet(pUserDb->pPWDUID, 1, &key.p, &key.cb, &name.p, &name.cb)) == 0) {
        if (pUserDb->pPWDUID->cursorType != QUOR_BDB_CURSOR_NEXT)
            QUORBDbCursorSetType(pUserDb->pPWDUID, QUOR_BDB_CURSOR_NEXT);
        std::string_view nm = name.view();
        if (nm.empty() || is_domain_name(nm) || nm.find('\0') != std::string_view::npos)
            continue;
        const char *szName = name.p;
        int cbName = name.cb;
        if (QUORBDbGet(pUserDb->pPWDName, szName, cbName, &line.p, &line.cb) < 0) {
            if (SLIBErrorGet() != QUOR_ERR_NOT_FOUND)
                return -1;
            syslog(LOG_ERR, "%s:%d QUORBDbGet(pUserDb->pPWDName) [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__,
                   szName, SLIBErrorGet());
            continue;
        }
        // A uid record that no longer matches the account's passwd line is a leftover; the
        // account is written once, under its own uid.
        std::string_view f[3];
        long lineUid, keyUid;
        if (split(line.view(), ':', f, 3) < 3 || !to_int(f[2], lineUid) || !to_int(key.view(), keyUid) ||
            lineUid != keyUid)
            continue;
        if (put_line(rw[kPasswd], line.view()) < 0 ||
            copy_line(pUserDb->pPWDShadow, szName, cbName, line, rw[kShadow], "pPWDShadow") < 0 ||
            copy_line(pUserDb->pPWDQuorser, szName, cbName, line, rw[kConf], nullptr) < 0 ||
            copy_line(pUserDb->pPWDSMB, szName, cbName, line, rw[kSmb], nullptr) < 0)
            return -1;
    }
    if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS)
        return -1;
    // Lines the stores could not hold as accounts go back as they were read.
    auto put = [](void *ctx, std::string_view text) { return put_line(*static_cast<Rewrite *>(ctx), text); };
    if (put_kept_lines(pUserDb->pPWDName, put, &rw[kPasswd]) < 0 ||
        put_kept_lines(pUserDb->pPWDShadow, put, &rw[kShadow]) < 0 ||
        put_kept_lines(pUserDb->pPWDQuorser, put, &rw[kConf]) < 0 ||
        put_kept_lines(pUserDb->pPWDSMB, put, &rw[kSmb]) < 0)
        return -1;
    if (flush_all(rw) < 0)
        return -1;
    for (int i : {kSmb, kShadow, kPasswd, kConf}) {
        if (rw[i].commit() < 0) {
            syslog(LOG_WARNING, "%s:%d rename %s file failed!", QUOR_FILE, __LINE__, kPaths[i]);
            return -1;
        }
    }
    RecordStore *rg[kStores];
    to_array(pUserDb, rg);
    if (QUORBDbCacheSyncTimeSet(&cache(), rg) < 0) {
        syslog(LOG_ERR, "%s:%d UserDbConfSyncTimeSet() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}

} // namespace
