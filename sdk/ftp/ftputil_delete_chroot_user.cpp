/*
 * Removes the listed names, matched without regard to case, from the FTP chroot file by rewriting
 * it. Comment and empty lines are dropped along the way. A missing file counts as success with
 * nothing to do. Other open or read failures return -1; otherwise the commit result is returned.
 */
#include <quor/error.h>
#include <quor/ftp.h>

#include <cerrno>
#include <cstring>
#include <syslog.h>

#include "ftp/ftp_internal.h"
#include "internal/file_rewrite.h"

extern "C" int QUORFTPDeleteChrootUser(const SLIBSZLIST *pList)
{
    if (!pList)
        return -1;
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(QUOR_FTP_CHROOT_CONF) < 0) {
        if (rw.missing())
            return 0; // nothing to delete
        syslog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", "QUORFTPDeleteChrootUser", __LINE__, std::strerror(errno));
        return -1;
    }
    std::string_view line, name;
    int r;
    while ((r = rw.next(line)) > 0) {
        if (!quor::ftp::chroot_name(line, name) || quor::ftp::case_find(pList, name) >= 0)
            continue;
        if (rw.write(name) < 0 || rw.write("\n") < 0)
            return -1;
    }
    if (r < 0)
        return -1;
    return rw.commit();
}
