/*
 * Appends the names in the FTP chroot file to a caller list. Names holding a backslash go to a
 * separate list and are kept only when user homes are enabled in quorinfo. Both lists use
 * case-insensitive sorting while pushing, and the Restore guard sets the caller's list back to no
 * sorting on every return. At the end the collected backslash names are combined into the caller
 * list with PslSLIBSzListOr. Returns the caller list's count, or -1.
 */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/ftp.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <syslog.h>

#include "ftp/ftp_internal.h"
#include "internal/file_rewrite.h"
#include "internal/owned.h"

namespace {

} // namespace

extern "C" int QUORFTPEnumChrootUser(PSLIBSZLIST *ppList)
{
    if (!ppList || !*ppList)
        return -1;
    quor::Owned<SLIBSZLIST, SLIBSzListFree> domain(PslSLIBSzListAlloc(1024));
    if (!domain) {
        syslog(LOG_ERR, "%s (%d) Failed to malloc for list.", QUOR_FILE, __LINE__);
        return -1;
    }
    SLIBSzListSetSortMode(*ppList, SLIBSZLIST_SORT_NOCASE);
    SLIBSzListSetSortMode(domain.get(), SLIBSZLIST_SORT_NOCASE);
    struct Restore {
        PSLIBSZLIST *pp;
        int mode;
        ~Restore() { SLIBSzListSetSortMode(*pp, mode); }
    } restore{ppList, SLIBSZLIST_SORT_NONE};

    // Read before the file; without it, backslash names are skipped rather than collected.
    const bool homes = SLIBFileCheckKeyValue("/etc/quorinfo.conf", "enableduserhome", "yes", 0) == 1;
    quor::file::InputFile in;
    if (in.open(QUOR_FTP_CHROOT_CONF) < 0) {
        // A missing file leaves the list as given and returns its count.
        if (in.missing())
            return (*ppList)->count;
        syslog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", __func__, __LINE__, std::strerror(errno));
        return -1;
    }
    std::string_view line, name;
    int r;
    while ((r = in.next(line, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        if (!quor::ftp::chroot_name(line, name))
            continue;
        const std::string text(name);
        const bool isDomain = text.find('\\') != std::string::npos;
        if (isDomain && !homes)
            continue;
        if (SLIBSzListPush(isDomain ? static_cast<PSLIBSZLIST *>(quor::inout_ptr(domain)) : ppList, text.c_str()) < 0) {
            syslog(LOG_ERR, "%s(%d) SLIBSzListPush failed!! err=[%d]", __func__, __LINE__, SLIBErrorGet());
            return -1;
        }
    }
    if (r < 0)
        return -1;
    SLIBSzListSetSortMode(*ppList, restore.mode);
    SLIBSzListSetSortMode(domain.get(), SLIBSZLIST_SORT_NONE);
    if (homes && domain->count > 0 && !PslSLIBSzListOr(ppList, domain.get(), 0))
        return -1;
    return (*ppList)->count;
}
