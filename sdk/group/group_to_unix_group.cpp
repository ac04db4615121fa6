/*
 * Fills a struct group from a group record by pointing into it rather than copying: name and
 * member array are the record's. Every result shares one static "x" password.
 */
#include <quor/error.h>
#include <quor/group.h>

extern "C" int QUORGroupToUnixGroup(const GroupRecord *pGroup, struct group *pUnix)
{
    if (!pGroup || !pUnix || !pGroup->szName) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    static char passwd[] = "x";
    pUnix->gr_name = pGroup->szName;
    pUnix->gr_passwd = passwd;
    pUnix->gr_gid = static_cast<gid_t>(pGroup->gid);
    pUnix->gr_mem = pGroup->ppMembers;
    return 0;
}
