#include "updater/migrate/migrate.h"
#include "internal/file_rewrite.h"

#include <quor/error.h>

#include "internal/owned.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr const char *kNetBackupDir = "/var/services/NetBackup";
constexpr const char *kConfigBackup = "configbackup.dss";
constexpr const char *kAppDir = "@app";
constexpr const char *kCopyName = ".configbackup.dss.moving";

// A path for the log lines only: every step below goes through the opened directories.
struct Path {
    char sz[1024];
    Path(const char *szTarget, const char *szLeaf)
    {
        std::snprintf(sz, sizeof sz, "%s/%s%s%s", kNetBackupDir, szTarget, szLeaf ? "/" : "", szLeaf ? szLeaf : "");
    }
};

// Copies the file and then removes it, for an "@app" on another file system than its target.
// The copy keeps owner, mode and times and replaces the destination only once it is whole.
bool copy_and_remove(int fromDir, int toDir)
{
    quor::UniqueFd in(openat(fromDir, kConfigBackup, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (in.get() < 0 || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    unlinkat(toDir, kCopyName, 0);
    quor::UniqueFd out(openat(toDir, kCopyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return false;
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out.get(), buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
        if (!ok)
            break;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && fchown(out.get(), st.st_uid, st.st_gid) == 0 && fchmod(out.get(), st.st_mode & 07777) == 0 &&
         futimens(out.get(), times) == 0 && fsync(out.get()) == 0 && out.close() == 0 &&
         renameat(toDir, kCopyName, toDir, kConfigBackup) == 0;
    if (!ok) {
        const int err = errno;
        unlinkat(toDir, kCopyName, 0);
        errno = err;
        return false;
    }
    return unlinkat(fromDir, kConfigBackup, 0) == 0;
}

// The target's "@app" directory, made when missing with the target's own mode and owner: the
// clients that may write the target may write there too, and nobody else gains access.
int open_app_dir(int targetDir, const char *szTarget)
{
    const Path app(szTarget, kAppDir);
    struct stat st;
    if (fstatat(targetDir, kAppDir, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            syslog(LOG_ERR, "%s:%d Failed to stat [%s], errno=[%d/%m]", QUOR_FILE, __LINE__, app.sz, errno);
            return -1;
        }
        struct stat target;
        if (fstat(targetDir, &target) != 0 || mkdirat(targetDir, kAppDir, 0700) != 0) {
            quor::file::note_write_failure();
            syslog(LOG_ERR, "%s:%d Failed to mkdir!! szPath=[%s], errno=[%d/%m]", QUOR_FILE, __LINE__, app.sz, errno);
            return -1;
        }
        int fd = openat(targetDir, kAppDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The process's creation mask must not narrow it.
        if (fd >= 0 && (fchown(fd, target.st_uid, target.st_gid) != 0 || fchmod(fd, target.st_mode & 03777) != 0)) {
            quor::file::note_write_failure();
            syslog(LOG_ERR, "%s:%d Failed to chmod!! szPath=[%s], errno=[%d/%m]", QUOR_FILE, __LINE__, app.sz, errno);
        }
        return fd;
    }
    int fd = openat(targetDir, kAppDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        syslog(LOG_ERR, "%s:%d [%s] is not a directory, the configuration backup stays, errno=[%d/%m]", QUOR_FILE,
               __LINE__, app.sz, errno);
    return fd;
}

// One target: every name below it is opened without following links, since the clients of
// the backup write there and could point "@app" or the file itself anywhere.
void move_one(int baseDir, const char *szTarget)
{
    quor::UniqueFd target(openat(baseDir, szTarget, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (target.get() < 0)
        return;
    struct stat st;
    if (fstatat(target.get(), kConfigBackup, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const Path file(szTarget, kConfigBackup);
    if (!S_ISREG(st.st_mode)) {
        syslog(LOG_ERR, "%s:%d [%s] is not a plain file, left where it is", QUOR_FILE, __LINE__, file.sz);
        return;
    }
    quor::UniqueFd app(open_app_dir(target.get(), szTarget));
    if (app.get() < 0)
        return;
    if (renameat(target.get(), kConfigBackup, app.get(), kConfigBackup) == 0)
        return;
    if (errno == EXDEV && copy_and_remove(target.get(), app.get()))
        return;
    quor::file::note_write_failure();
    syslog(LOG_ERR, "%s:%d Failed to move [%s] to [%s], errno=[%d/%m]", QUOR_FILE, __LINE__, file.sz,
           Path(szTarget, kAppDir).sz, errno);
}

} // namespace

// The current layout keeps a backup target's configuration backup in its "@app" directory.
// Entry names come from the remote side of the backup, so they only ever reach system calls.
extern "C" void MoveNetBackupConfigBackup(void)
{
    quor::Owned<DIR, closedir> dir(opendir(kNetBackupDir));
    if (!dir)
        return;

    while (struct dirent *entry = readdir(dir.get())) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        move_one(dirfd(dir.get()), entry->d_name);
    }
}
