#include "updater/migrate/db_upgrade.h"

#include "internal/proc_run.h"

#include <syslog.h>

#include <charconv>
#include <cstring>

// Asked as the update's dumps connect: as root, for the owner account, over the local socket.
extern "C" long UPDTDbServerVersionNum(void)
{
    const char *const argv[] = {"/usr/quor/pgsql/bin/psql", "-X",   "-A", "-t", "-U", "admin", "-d", "template1", "-c",
                                "SHOW server_version_num",  nullptr};
    char szLine[64] = {};
    long n = quor::ProcPipeFirstLine(argv, szLine, sizeof szLine);
    long version = 0;
    auto [end, ec] = std::from_chars(szLine, szLine + std::strlen(szLine), version);
    if (n <= 0 || ec != std::errc() || version <= 0 || (*end != '\n' && *end != '\0')) {
        syslog(LOG_ERR, "%s(%d): the database server did not tell its version", __func__, __LINE__);
        return 0;
    }
    return version;
}
