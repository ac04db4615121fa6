/*
 * Fills a share store from a configuration file. Each section the reader yields goes to set_one,
 * which stores a reserved section as its list of lines and a share section as a packed record. A
 * section that fails is logged and skipped; only a reader failure makes the whole build fail.
 */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/group.h>
#include <quor/hash.h>
#include <quor/share.h>
#include <quor/str.h>
#include <quor/user.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "share_alloc_from_conf.h"
#include "share_internal.h"
#include "share_section_reader.h"

using namespace quor::share;

namespace {

int set_one(PShareDb db, const Section &s, PGroupDb groups, PUserDb users)
{
    if (s.type == QUOR_SHARE_SECTION_RESERVED) {
        // Reserved sections without lines and share sections without keys are left out of the
        // store.
        if (s.lines->count < 1)
            return 0;
        if (QUORListDBSet(db->pStore, s.name, s.lines) < 0) {
            syslog(LOG_ERR, "%s:%d QUORListDBSet [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, s.name,
                   SLIBErrorGet());
            return -1;
        }
        return 0;
    }
    if (s.type != QUOR_SHARE_SECTION_SHARE) {
        syslog(LOG_ERR, "%s:%d section type is unexpected! iSecType=%d", QUOR_FILE, __LINE__, s.type);
        QUOR_ERR(QUOR_ERR_BAD_SECTION_TYPE);
        return -1;
    }
    if (s.cKeys < 1)
        return 0;
    PShareRecord r = alloc_from_conf(s.name, s.keys, groups, users);
    if (!r) {
        syslog(LOG_ERR, "%s:%d ShareAllocFromConf [%s] failed. quorerr=0x%04X", QUOR_FILE, __LINE__, s.name,
               SLIBErrorGet());
        return -1;
    }
    // No old name is given, so a second section with the same upper-cased name fails as an
    // existing share.
    int rc = QUORShareDBSet(db, nullptr, r);
    std::free(r);
    if (rc < 0)
        syslog(LOG_ERR, "%s:%d QUORShareDBSet failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
    return rc;
}

} // namespace

extern "C" int QUORShareDBBuild(FILE *pConf, PShareDb pShareDb)
{
    if (!pConf || !pShareDb || !pShareDb->pStore) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // The lists are checked against the account databases; without them every share would be
    // stored with empty lists and written back so.
    PGroupDb groups = QUORGroupDBOpen();
    PUserDb users = groups ? QUORUserDBOpen() : nullptr;
    // Holds references, not copies, so the closes run at every return and see the handles as they
    // were opened.
    struct Dbs {
        PGroupDb &g;
        PUserDb &u;
        ~Dbs()
        {
            QUORUserDBClose(u);
            QUORGroupDBClose(g);
        }
    } dbs{groups, users};
    if (!groups || !users) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    SectionReader reader(pConf);
    const Section *s = nullptr;
    int r;
    // Any value above zero yields a section; a value below zero fails the build.
    while ((r = reader.next(&s)) > 0)
        if (set_one(pShareDb, *s, groups, users) < 0)
            syslog(LOG_ERR, "%s:%d ShareDBSetOne() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
    return r < 0 ? -1 : 0;
}
