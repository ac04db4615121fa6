/*
 * Turns one stored group line of four ':'-separated fields into a group record. The line is
 * checked by parse_group and the gid is converted to a number. A private copy is then split in
 * place, so that the name and each comma-separated member end in NUL. Those pointers, with the
 * gid, go to QUORGroupAlloc2, which builds the record from them.
 */
#include <quor/error.h>
#include <quor/group.h>

#include <syslog.h>
#include <vector>

#include "group_internal.h"
#include "internal/file_text.h"

using namespace quor::group;

extern "C" int QUORGroupDBUnpack(const char *szLine, PGroupRecord *ppGroup)
{
    if (!szLine || !ppGroup) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    GroupLine g;
    if (!parse_group(szLine, g)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    if (g.name.empty()) {
        QUOR_ERR(QUOR_ERR_BAD_GROUP_RECORD);
        return -1;
    }
    long gid;
    if (!to_int(g.gid, gid)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    // One copy of the line, cut into NUL-terminated pieces in place.
    quor::file::TextCopy copy;
    if (!copy.assign(szLine)) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    char *base = copy.text;
    // The name is field 0 and starts the line, so writing NUL at its length overwrites the ':'
    // after it and leaves base as just the name.
    base[g.name.size()] = '\0';
    std::vector<const char *> members;
    // members is a view into szLine, so its offset there is also its offset in the copy. As the
    // last field, it ends at the copy's terminator.
    char *m = base + (g.members.data() - szLine);
    // An empty members field gives no members at all, not one empty name.
    if (*m) {
        for (char *p = m;; ++p) {
            if (*p == ',' || *p == '\0') {
                bool last = *p == '\0';
                *p = '\0';
                members.push_back(m);
                if (last)
                    break;
                m = p + 1;
            }
        }
    }
    // The NULL entry ends the member array handed to QUORGroupAlloc2.
    members.push_back(nullptr);
    if (QUORGroupAlloc2(ppGroup, base, static_cast<int>(gid), members.data()) < 0) {
        syslog(LOG_ERR, "%s:%d QUORGroupAlloc2 failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}
