/*
 * Plain system-call pass-throughs for device contents; opening adds close-on-exec so handles are
 * not inherited by programs the process starts.
 */
#include "mtd/mtd.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" int QUORMTDOpen(const char *szDev, int flags)
{
    return open(szDev, flags | O_CLOEXEC);
}

extern "C" ssize_t QUORMTDRead(int handle, void *pBuf, size_t cb)
{
    return read(handle, pBuf, cb);
}

extern "C" ssize_t QUORMTDWrite(int handle, const void *pBuf, size_t cb)
{
    return write(handle, pBuf, cb);
}

extern "C" int QUORMTDClose(int handle)
{
    return close(handle);
}
