/*
 * Appends to an already allocated caller list each client field of the hosts-deny file that parses
 * as an IP address. Comments, lines without a colon and clients that are not addresses are
 * skipped. Returns the list's count after the appends, which includes entries it held before, or
 * -1 on an open, read or push failure.
 */
#include <quor/error.h>
#include <quor/ftp.h>
#include <quor/net.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <syslog.h>

#include "ftp/ftp_internal.h"
#include "internal/file_rewrite.h"

extern "C" int ConnSecurityDenyIPEnum(PSLIBSZLIST *ppList)
{
    if (!ppList || !*ppList)
        return -1;
    quor::file::InputFile in;
    if (in.open(QUOR_HOSTS_DENY) < 0) {
        syslog(LOG_ERR, "%s: %s(%d) - fopen(%s) failed!! err=[%s]\n", QUOR_FILE, __func__, __LINE__, QUOR_HOSTS_DENY,
               std::strerror(errno));
        return -1;
    }
    std::string_view line, client;
    int r;
    while ((r = in.next(line, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        if (!quor::ftp::deny_client(line, client))
            continue;
        const std::string address(client);
        if (SLIBNetIsIPAddr(address.c_str()) != 1)
            continue;
        if (SLIBSzListPush(ppList, address.c_str()) < 0) {
            syslog(LOG_ERR, "%s: %s(%d) - SLIBSzListPush(%s) failed!! err=[%d]\n", QUOR_FILE, __func__, __LINE__,
                   address.c_str(), SLIBErrorGet());
            return -1;
        }
    }
    if (r < 0)
        return -1;
    return (*ppList)->count;
}
