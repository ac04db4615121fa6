#include "updater/analysis/package_digests.h"

#include "updater/flash/flash_internal.h"
#include "updater/plan/patch_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <nettle/sha2.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "internal/fd.h"

namespace {

static_assert(SHA256_DIGEST_SIZE == updt::kDigestSize);

// The system archive is staged for the next boot: it is as much an image of the package as
// the flash images the plan names.
constexpr char kSystemArchive[] = "hda1.tgz";

bool ReadList(std::string *text)
{
    quor::Fd fd(updt::OpenSource(updt::kDigestFile));
    if (fd.fd < 0)
        return false;
    char buf[4096];
    return updt::ReadToEnd(::read, fd.fd, buf, sizeof buf, [&](size_t n) {
        text->append(buf, n);
        if (text->size() > updt::kDigestFileMax) {
            errno = EFBIG;
            return false;
        }
        return true;
    });
}

// 1 equal, 0 different, -1 the file cannot be read. An image the plan holds in memory is
// checked on those bytes, the ones the rewrite writes, never on the file again.
int MatchesDigest(const updt::DigestLine &line)
{
    if (const std::vector<unsigned char> *image = updt::PackageImage(line.name.c_str())) {
        sha256_ctx ctx;
        sha256_init(&ctx);
        sha256_update(&ctx, image->size(), image->data());
        uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_digest(&ctx, sizeof digest, digest);
        return memcmp(digest, line.digest, sizeof digest) == 0 ? 1 : 0;
    }
    quor::Fd fd(updt::OpenSource(line.name.c_str()));
    if (fd.fd < 0)
        return -1;
    sha256_ctx ctx;
    sha256_init(&ctx);
    unsigned char buf[16384];
    if (!updt::ReadToEnd(::read, fd.fd, buf, sizeof buf, [&](size_t n) {
            sha256_update(&ctx, n, buf);
            return true;
        }))
        return -1;
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    return memcmp(digest, line.digest, sizeof digest) == 0 ? 1 : 0;
}

bool InPackage(const char *szName)
{
    struct stat st;
    return fstatat(AT_FDCWD, szName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

int ErrUPDTCheckPackageDigests(const UPDT_PATCH_INFO *pRows)
{
    std::string text;
    if (!ReadList(&text)) {
        if (errno == ENOENT)
            return 0; // a package without digests is taken as it always was
        syslog(LOG_ERR, "%s(%d): cannot read [%s]: (%d) %s", __func__, __LINE__, updt::kDigestFile, errno,
               strerror(errno));
        return -1;
    }
    std::vector<updt::DigestLine> lines;
    int badLine = 0;
    if (!updt::ParseDigestList(text, &lines, &badLine)) {
        syslog(LOG_ERR, "%s(%d): line %d of [%s] is not a digest line", __func__, __LINE__, badLine, updt::kDigestFile);
        return -1;
    }

    std::set<std::string> named;
    for (const updt::DigestLine &line : lines) {
        int match = MatchesDigest(line);
        if (match < 0) {
            syslog(LOG_ERR, "%s(%d): image [%s] named in [%s] cannot be read: (%d) %s", __func__, __LINE__,
                   line.name.c_str(), updt::kDigestFile, errno, strerror(errno));
            return -1;
        }
        if (match == 0) {
            syslog(LOG_ERR, "%s(%d): image [%s] does not match its digest in [%s]", __func__, __LINE__,
                   line.name.c_str(), updt::kDigestFile);
            return -1;
        }
        named.insert(line.name);
    }

    // An image the list leaves out would be written unchecked.
    std::vector<const char *> images;
    for (int i = 0; pRows[i].szPartName; ++i)
        if (pRows[i].szFileName)
            images.push_back(pRows[i].szFileName);
    images.push_back(kSystemArchive);
    for (const char *szImage : images) {
        if (InPackage(szImage) && !named.count(szImage)) {
            syslog(LOG_ERR, "%s(%d): image [%s] is not named in [%s]", __func__, __LINE__, szImage, updt::kDigestFile);
            return -1;
        }
    }
    syslog(LOG_ERR, "%s(%d): %zu images match [%s]", __func__, __LINE__, named.size(), updt::kDigestFile);
    return 0;
}
