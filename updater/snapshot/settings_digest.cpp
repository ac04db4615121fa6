/*
 * Computes a file's size and SHA-256 with nettle, and converts the digest to and from lowercase
 * hex text.
 */
#include "updater/snapshot/settings_snapshot.h"

#include "internal/owned.h"

#include <nettle/sha2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace updt {

int DigestFile(const std::string &path, FileDigest *pDigest)
{
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps open from waiting on a FIFO. The
    // regular-file check after fstat then refuses the FIFO and any other non-file.
    quor::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    sha256_ctx ctx;
    sha256_init(&ctx);
    // The size is counted from the bytes actually read, not taken from fstat, so it matches what
    // was hashed.
    uint64_t total = 0;
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        sha256_update(&ctx, (size_t)n, buf);
        total += (uint64_t)n;
    }
    // pDigest is written only on success; every error path leaves it untouched.
    pDigest->size = total;
    sha256_digest(&ctx, sizeof pDigest->sha256, pDigest->sha256);
    return 0;
}

std::string DigestHex(const FileDigest &digest)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest.sha256) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

bool DigestFromHex(const std::string &hex, FileDigest *pDigest)
{
    // 32 hash bytes need exactly 64 hex characters.
    if (hex.size() != 2 * sizeof pDigest->sha256)
        return false;
    // Only digits and lowercase letters are accepted, the form DigestHex writes, so "AB" fails.
    auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (size_t i = 0; i < sizeof pDigest->sha256; ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        pDigest->sha256[i] = (unsigned char)(hi << 4 | lo);
    }
    return true;
}

} // namespace updt
