#include "updater/flash/flash_internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace updt {

// Images and backups are read through here: a link swapped in after the plan was made must not
// carry another file into the flash, and a FIFO must not hold the run with a partition erased.
int OpenSource(const char *szPath)
{
    int fd = open(szPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // Reads of a regular file never wait; the flag is dropped so that nothing else sees it.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace updt
