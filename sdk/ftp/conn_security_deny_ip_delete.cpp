/*
 * Removes from the hosts-deny file every line whose client field is one of the listed addresses.
 * The addresses are loaded into a hash. The file is then streamed through a Rewrite, and every
 * other line is copied unchanged. Returns the number of lines dropped, 0 when none matched (the
 * file is left untouched), or -1 on any failure.
 */
#include <quor/error.h>
#include <quor/ftp.h>
#include <quor/hash.h>

#include <string>
#include <syslog.h>

#include "ftp/ftp_internal.h"
#include "internal/file_rewrite.h"
#include "internal/owned.h"

namespace {

int remove_lines(const SLIBSZLIST *pList)
{
    // The hash is sized from the count plus one, so an empty list still gets a hash of 16.
    quor::Owned<SLIBSZHASH, SLIBSzHashFree> del(PshSLIBSzHashAlloc(16 * (pList->count + 1)));
    if (!del) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    for (int i = 0; i < pList->count; ++i) {
        const char *address = SzSLIBSzListGet(pList, i);
        // Each address is a key with an empty value; null list entries are skipped.
        if (address && SLIBSzHashSetValue(quor::inout_ptr(del), address, "") < 0)
            return -1;
    }
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(QUOR_HOSTS_DENY) < 0)
        return -1;
    int dropped = 0;
    std::string_view line, client;
    int r;
    while ((r = rw.next(line)) > 0) {
        if (quor::ftp::deny_client(line, client) && SzSLIBSzHashGetValue(del.get(), std::string(client).c_str())) {
            ++dropped;
            continue;
        }
        if (rw.copy(line) < 0) {
            syslog(LOG_ERR, "%s:%d fputs(szBuf, pfStreamOut) failed; [szBuf] == [%.*s]", QUOR_FILE, __LINE__,
                   static_cast<int>(line.size()), line.data());
            return -1;
        }
    }
    if (r < 0)
        return -1;
    // Without a dropped line the file stays as it was.
    if (dropped == 0) {
        rw.abandon();
        return 0;
    }
    return rw.commit() < 0 ? -1 : dropped;
}

} // namespace

extern "C" int ConnSecurityDenyIPDelete(const SLIBSZLIST *pList)
{
    if (!pList) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    int r = remove_lines(pList);
    if (r < 0)
        syslog(LOG_ERR, "%s:%d NetBackupIModifyConf(&pshHashDel) failed", QUOR_FILE, __LINE__);
    return r;
}
