/*
 * Reads the first line of the hardware version file into buf and returns its length. A line end is
 * included when it fits. Failure returns -1 with an error code and errno set.
 */
#include <quor/error.h>
#include <quor/kernel.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

extern "C" int QUORKernelHwVersion(char *buf, size_t size)
{
    if (!buf || size == 0 || size > INT_MAX) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        errno = EINVAL;
        return -1;
    }
    buf[0] = '\0';
    std::FILE *f = std::fopen(QUOR_HW_VERSION_PATH, "r");
    if (!f) {
        int saved = errno;
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        errno = saved;
        return -1;
    }
    int saved = 0;
    // fgets keeps at most size - 1 characters. An empty file is not an error and gives 0, because
    // ferror stays clear.
    if (!std::fgets(buf, static_cast<int>(size), f)) {
        buf[0] = '\0';
        if (std::ferror(f))
            saved = errno ? errno : EIO;
    }
    std::fclose(f);
    if (saved) {
        QUOR_ERR(QUOR_ERR_FILE_READ_FAILED);
        errno = saved;
        return -1;
    }
    return static_cast<int>(std::strlen(buf));
}
