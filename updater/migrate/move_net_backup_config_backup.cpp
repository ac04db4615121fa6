#include "updater/migrate/migrate.h"

#include <quor/error.h>

#include <dirent.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr const char *kNetBackupDir = "/var/services/NetBackup";
constexpr mode_t kAppDirMode = 0755;

struct DirCloser {
    DIR *dir;
    ~DirCloser() { closedir(dir); }
};

bool format_path(char (&szPath)[1024], const char *szFormat, const char *szName)
{
    int n = std::snprintf(szPath, sizeof szPath, szFormat, kNetBackupDir, szName);
    return n > 0 && static_cast<std::size_t>(n) < sizeof szPath;
}
} // namespace

// The current layout keeps a backup target's configuration backup in its "@app" directory.
// Entry names come from the remote side of the backup, so they only ever reach system calls.
extern "C" void MoveNetBackupConfigBackup(void)
{
    DIR *dir = opendir(kNetBackupDir);
    if (!dir)
        return;
    DirCloser closer{dir};

    while (struct dirent *entry = readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        char szFile[1024], szApp[1024], szTarget[1024];
        if (!format_path(szFile, "%s/%s/configbackup.dss", entry->d_name) ||
            !format_path(szApp, "%s/%s/@app", entry->d_name) ||
            !format_path(szTarget, "%s/%s/@app/configbackup.dss", entry->d_name))
            continue;
        struct stat st;
        if (stat(szFile, &st) != 0)
            continue;
        if (stat(szApp, &st) != 0) {
            if (errno != ENOENT) {
                syslog(LOG_ERR, "%s:%d Failed to stat [%s], errno=[%d/%m]", QUOR_FILE, __LINE__, szApp, errno);
                continue;
            }
            if (mkdir(szApp, kAppDirMode) != 0) {
                syslog(LOG_ERR, "%s:%d Failed to mkdir!! szPath=[%s], errno=[%d/%m]", QUOR_FILE, __LINE__, szApp,
                       errno);
                continue;
            }
            // The process's creation mask must not narrow it.
            if (chmod(szApp, kAppDirMode) != 0)
                syslog(LOG_ERR, "%s:%d Failed to chmod!! szPath=[%s], errno=[%d/%m]", QUOR_FILE, __LINE__, szApp,
                       errno);
        }
        if (rename(szFile, szTarget) != 0)
            syslog(LOG_ERR, "%s:%d Failed to move [%s] to [%s], errno=[%d/%m]", QUOR_FILE, __LINE__, szFile, szApp,
                   errno);
    }
}
