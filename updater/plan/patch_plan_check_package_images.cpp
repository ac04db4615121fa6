#include "updater/plan/patch_plan.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "internal/fd.h"
#include "updater/analysis/package_digests.h"

namespace {

// The system archive is not written to the flash but staged for the next boot, by name: a link
// there would be moved into place as the link.
constexpr char kSystemArchive[] = "hda1.tgz";

// No flash of the product is larger: an image beyond it can only be refused, and must be before
// anyone spends minutes hashing it.
constexpr uint64_t kLargestFlash = 64ull << 20;

std::map<std::string, std::vector<unsigned char>> &Images()
{
    static std::map<std::string, std::vector<unsigned char>> images;
    return images;
}

// Opens szFile of the update directory without following a link or waiting on a FIFO: 1 with
// *pFd and *pSt for a regular file, 0 when there is no such file, -1 (logged) otherwise.
int OpenImage(const char *szFile, quor::Fd *pFd, struct stat *pSt)
{
    pFd->fd = open(szFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (pFd->fd < 0 && errno == ENOENT)
        return 0;
    if (pFd->fd < 0 || fstat(pFd->fd, pSt) != 0 || !S_ISREG(pSt->st_mode)) {
        syslog(LOG_ERR, "%s(%d): image [%s] of the package is not a regular file: (%d) %s", __func__, __LINE__, szFile,
               pFd->fd < 0 ? errno : 0, pFd->fd < 0 ? strerror(errno) : "not a regular file");
        return -1;
    }
    return 1;
}

// Reads exactly cb bytes from the start of fd: a file that changed its size since fstat, or
// cannot be read, is refused.
bool ReadExactly(int fd, std::vector<unsigned char> *out, size_t cb)
{
    out->assign(cb, 0);
    size_t got = 0;
    while (got < cb) {
        ssize_t n = pread(fd, out->data() + got, cb - got, (off_t)got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += (size_t)n;
    }
    unsigned char more;
    ssize_t n;
    while ((n = pread(fd, &more, 1, (off_t)cb)) < 0 && errno == EINTR) {
    }
    return n == 0;
}

} // namespace

int ErrUPDTICheckImageSize(const UPDT_PATCH_INFO *pRow, int64_t llSize, uint64_t cbMax, int fRedBoot,
                           const char *szFunc, int nLine)
{
    // The run writes each entry of the directory itself, after the partition it describes:
    // an image of the directory would overwrite those entries with whatever it holds.
    if (fRedBoot && strcasecmp(pRow->szPartName, "FIS Directory") == 0) {
        syslog(LOG_ERR, "%s(%d): refuse image [%s]: the run writes the FIS directory itself", szFunc, nLine,
               pRow->szFileName);
        return -1;
    }
    // An empty image can never be written and verified: refusing it now keeps the
    // partitions its failed attempts and the rollback would have erased.
    if ((fRedBoot && llSize <= 0) || (uint64_t)llSize > cbMax) {
        syslog(LOG_ERR, "%s(%d): image [%s] of the package has %lld bytes (%d to %llu allowed)", szFunc, nLine,
               pRow->szFileName, (long long)llSize, fRedBoot ? 1 : 0, (unsigned long long)cbMax);
        return -1;
    }
    return 0;
}

int ErrUPDTCheckPackageImagesFit(const UPDT_PATCH_INFO *pRows, uint64_t cbMax, int fRedBoot)
{
    Images().clear();
    struct Open {
        const char *szFile = nullptr;
        quor::Fd fd;
        struct stat st {};
    };
    Open opened[UPDT_MAX_PARTITIONS];
    int nOpened = 0;

    // Every name, type and size first: nothing is read before the whole package passed these.
    for (int i = 0; i < UPDT_MAX_PARTITIONS && pRows[i].szPartName; ++i) {
        const char *szFile = pRows[i].szFileName;
        if (!szFile || !szFile[0] || strchr(szFile, '/')) {
            syslog(LOG_ERR, "%s(%d): refuse image name [%s]", __func__, __LINE__, szFile ? szFile : "");
            return -1;
        }
        Open &o = opened[nOpened];
        o.szFile = szFile;
        int found = OpenImage(szFile, &o.fd, &o.st);
        if (found < 0)
            return -1;
        if (found == 0)
            continue;
        if (ErrUPDTICheckImageSize(&pRows[i], (int64_t)o.st.st_size, cbMax, fRedBoot, __func__, __LINE__) != 0)
            return -1;
        ++nOpened;
    }
    {
        quor::Fd fd;
        struct stat st;
        if (OpenImage(kSystemArchive, &fd, &st) < 0)
            return -1;
    }

    for (int i = 0; i < nOpened; ++i) {
        Open &o = opened[i];
        std::vector<unsigned char> bytes;
        if (!ReadExactly(o.fd.fd, &bytes, (size_t)o.st.st_size)) {
            syslog(LOG_ERR, "%s(%d): image [%s] of the package changed while it was read: (%d) %s", __func__, __LINE__,
                   o.szFile, errno, strerror(errno));
            Images().clear();
            return -1;
        }
        Images()[o.szFile] = std::move(bytes);
    }
    // Only now that every image is a plain file held in memory may the digests be checked.
    if (ErrUPDTCheckPackageDigests(pRows) != 0) {
        Images().clear();
        return -1;
    }
    return 0;
}

int ErrUPDTCheckPackageImages(const UPDT_PATCH_INFO *pRows)
{
    return ErrUPDTCheckPackageImagesFit(pRows, kLargestFlash, 0);
}

namespace updt {

const std::vector<unsigned char> *PackageImage(const char *szFile)
{
    auto it = szFile ? Images().find(szFile) : Images().end();
    return it == Images().end() ? nullptr : &it->second;
}

} // namespace updt
