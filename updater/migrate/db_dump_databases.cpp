#include "updater/migrate/db_upgrade.h"

#include "internal/owned.h"
#include "updater/run/execute.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr const char *kDumpDir = ".@pgsql_upgrade";
constexpr const char *kDatabases[] = {"photo", "download", "surveillance", "roundcubemail"};

// The dump holds the users' data: the file is made here, root's alone, before pg_dump
// writes into it (pg_dump would make it with the umask's mode). A planted entry of that
// name is replaced, never followed.
bool MakeDumpFile(int dirFd, const char *szName)
{
    if (unlinkat(dirFd, szName, 0) != 0 && errno != ENOENT)
        return false;
    quor::UniqueFd fd(openat(dirFd, szName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.get() >= 0 && fchmod(fd.get(), 0600) == 0 && fd.close() == 0;
}

} // namespace

extern "C" int UPDTDbDumpDatabases(const char *szVolume, long nServerVersion)
{
    if (!szVolume)
        return -1;
    const int nDatabases = static_cast<int>(sizeof kDatabases / sizeof kDatabases[0]);
    char szDir[512] = {};
    if (std::snprintf(szDir, sizeof szDir, "%s/%s", szVolume, kDumpDir) >= static_cast<int>(sizeof szDir))
        return nDatabases;
    if (mkdir(szDir, 0700) != 0 && errno != EEXIST) {
        syslog(LOG_ERR, "%s(%d): mkdir %s failed: %s", __func__, __LINE__, szDir, std::strerror(errno));
        return nDatabases;
    }
    // A directory left by an earlier run is used; anything else of that name is not.
    quor::UniqueFd dir(open(szDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        syslog(LOG_ERR, "%s(%d): %s is not a directory: %s", __func__, __LINE__, szDir, std::strerror(errno));
        return nDatabases;
    }

    // pg_dump of servers from 12 on has no "-o": the tables have no OIDs to keep.
    const bool blOids = nServerVersion < UPDT_DB_NO_OIDS_VERSION;
    int nFailed = 0;
    for (const char *szDb : kDatabases) {
        char szName[128] = {}, szFile[512] = {}, szCmd[512] = {};
        std::snprintf(szName, sizeof szName, "%s.sql", szDb);
        std::snprintf(szFile, sizeof szFile, "%s/%s", szDir, szName);
        std::snprintf(szCmd, sizeof szCmd, "/usr/quor/pgsql/bin/pg_dump -C %s-U admin -f %s %s", blOids ? "-o " : "",
                      szFile, szDb);
        const char *const argvOids[] = {
            "/usr/quor/pgsql/bin/pg_dump", "-C", "-o", "-U", "admin", "-f", szFile, szDb, nullptr};
        const char *const argvPlain[] = {
            "/usr/quor/pgsql/bin/pg_dump", "-C", "-U", "admin", "-f", szFile, szDb, nullptr};
        if (!MakeDumpFile(dir.get(), szName)) {
            syslog(LOG_ERR, "%s(%d): cannot create %s: %s", __func__, __LINE__, szFile, std::strerror(errno));
            ++nFailed;
            continue;
        }
        if (UPDTExecuteArgv(szCmd, blOids ? argvOids : argvPlain) != 0) {
            syslog(LOG_ERR, "%s(%d): failed to dump database %s", __func__, __LINE__, szDb);
            ++nFailed;
        }
    }
    return nFailed;
}
