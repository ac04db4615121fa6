#include <quor/autoblock.h>

#include <cerrno>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <quor/error.h>

// Releases the list's lock and closes it; a negative descriptor is ignored, and the close happens
// even when unlocking fails.
extern "C" void AutoBlockFileClose(int fd)
{
    if (fd < 0)
        return;
    if (flock(fd, LOCK_UN) != 0)
        syslog(LOG_ERR, "%s:%d Fail to unlock autoblock file, errno=[%d/%m]", QUOR_FILE, __LINE__, errno);
    close(fd);
}
