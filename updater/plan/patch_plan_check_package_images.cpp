#include "updater/plan/patch_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/fd.h"
#include "updater/analysis/package_digests.h"

// The package is unpacked from outside: an image that is a link would have the rewrite copy
// whatever it points at into the flash, a directory or a FIFO would fail (or block) only after
// the partition was erased. Each image the plan names must be absent or a regular file of the
// update directory itself; the run refuses the package before anything is backed up.
int ErrUPDTCheckPackageImages(void)
{
    for (int i = 0; gPatchInfo[i].szPartName; ++i) {
        const char *szFile = gPatchInfo[i].szFileName;
        if (!szFile || !szFile[0] || strchr(szFile, '/')) {
            syslog(LOG_ERR, "%s(%d): refuse image name [%s]", __func__, __LINE__, szFile ? szFile : "");
            return -1;
        }
        quor::Fd fd(open(szFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.fd < 0 && errno == ENOENT)
            continue;
        struct stat st;
        if (fd.fd < 0 || fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            syslog(LOG_ERR, "%s(%d): image [%s] of the package is not a regular file: (%d) %s", __func__, __LINE__,
                   szFile, fd.fd < 0 ? errno : 0, fd.fd < 0 ? strerror(errno) : "not a regular file");
            return -1;
        }
    }
    // Only now that every image is a plain file may the digests be read from them.
    return ErrUPDTCheckPackageDigests();
}
