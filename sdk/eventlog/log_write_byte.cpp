/*
 * Makes one plain write(): a failure is logged to syslog, and the count written, possibly short,
 * or -1 is returned unchanged.
 */
#include <quor/eventlog.h>

#include <syslog.h>
#include <unistd.h>

extern "C" ssize_t QUORLogWriteByte(int fd, const void *pBuf, size_t count)
{
    ssize_t n = write(fd, pBuf, count);
    if (n == -1)
        syslog(LOG_ERR, "QUORLogWriteByte(): write() error!, input count is [%d]", static_cast<int>(count));
    return n;
}
