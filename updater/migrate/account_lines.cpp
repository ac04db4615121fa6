#include "updater/migrate/account_migrate.h"

#include <quor/error.h>
#include <quor/file.h>
#include <quor/user.h>

#include "internal/file_rewrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int quor::migrate::account_insert_line(const char *szFile, const char *szLine)
{
    // The line writer would create a missing file with the usual mode, which would leave the
    // password hashes added later readable by everyone.
    struct stat st;
    if (!std::strcmp(szFile, QUOR_SHADOW_FILE) && lstat(szFile, &st) != 0 && errno == ENOENT) {
        quor::file::Rewrite rw(QUOR_ERR_FILE_WRITE_FAILED);
        if (rw.create(szFile, 0600, false, false) < 0 || rw.write(szLine) < 0 || rw.write("\n") < 0 || rw.commit() < 0)
            return -1;
        return 1;
    }
    return SLIBFileAddLine(szFile, nullptr, szLine, 0);
}

int quor::migrate::account_ensure_file(const char *szPath)
{
    int fd = open(szPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return 0;
        quor::file::note_write_failure();
        return -1;
    }
    // The creation mask must not narrow what every reader of the file needs.
    const int rc = fchmod(fd, 0644) == 0 && fsync(fd) == 0 ? 0 : -1;
    const int err = errno;
    close(fd);
    if (rc < 0) {
        quor::file::note_write_failure();
        unlink(szPath);
        errno = err;
    }
    return rc;
}
