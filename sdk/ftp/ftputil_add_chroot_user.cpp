#include <quor/error.h>
#include <quor/ftp.h>

#include <string>

#include "ftp/ftp_internal.h"
#include "internal/file_rewrite.h"

extern "C" int QUORFTPAddChrootUser(PSLIBSZLIST pList)
{
    if (!pList)
        return -1;
    if (!quor::ftp::names_ok(pList)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(QUOR_FTP_CHROOT_CONF) < 0) {
        // Only a file that does not exist is started anew; an unreadable one is left alone.
        if (!rw.missing() || rw.create(QUOR_FTP_CHROOT_CONF, quor::file::Rewrite::kDefaultMode, true, false) < 0)
            return -1;
    } else {
        std::string_view line, name;
        int r;
        while ((r = rw.next(line)) > 0) {
            if (!quor::ftp::chroot_name(line, name))
                continue; // comments are not carried over
            // A name already listed is kept as it is and not written twice.
            for (int idx; (idx = quor::ftp::case_find(pList, name)) >= 0;)
                SzSLIBSzListRemove(pList, idx);
            if (rw.write(name) < 0 || rw.write("\n") < 0)
                return -1;
        }
        if (r < 0)
            return -1;
    }
    for (int i = 0; i < pList->count; ++i) {
        const char *name = SzSLIBSzListGet(pList, i);
        if (name && (rw.write(name) < 0 || rw.write("\n") < 0))
            return -1;
    }
    return rw.commit();
}
