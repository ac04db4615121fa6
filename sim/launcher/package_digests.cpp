/*
 * Hashes a package's built images with nettle's SHA-256 and writes them as a sha256sum-style list.
 * When the package asks for it, one image is then damaged by a single flipped bit after its digest
 * is listed, so the list no longer matches the file.
 */
#include "launcher/package_digests.h"

#include <fcntl.h>
#include <unistd.h>

#include <nettle/sha2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace quor::sim {

// Reads in 16 KiB chunks; a failed open or read gives "" rather than a partial digest.
std::string FileSha256(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    sha256_ctx ctx;
    sha256_init(&ctx);
    unsigned char buf[16384];
    ssize_t n;
    // Loops on data or EINTR and stops at end of file (0) or another error; n keeps that last
    // result for the check below.
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            sha256_update(&ctx, static_cast<size_t>(n), buf);
    close(fd);
    if (n < 0)
        return "";
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    std::string hex;
    char two[3];
    // Each of the 32 bytes becomes two hex digits, 64 in all; two holds them plus the NUL.
    for (uint8_t b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

bool WritePackageDigests(const Settings &package, const std::string &out, const std::vector<std::string> &images,
                         std::string *error)
{
    if (package.Get("digests", "yes") == "no")
        return true;
    std::string list;
    for (const std::string &name : images) {
        std::string hex = FileSha256(out + "/" + name);
        if (hex.empty()) {
            *error = "cannot read " + out + "/" + name;
            return false;
        }
        // The " *" before the name marks binary mode in sha256sum's format.
        list += hex + " *" + name + "\n";
    }
    if (!WriteFile(out + "/SHA256SUMS", list)) {
        *error = "cannot write " + out + "/SHA256SUMS";
        return false;
    }
    // The list is already written, so it holds the digest of the intact image.
    std::string corrupt = package.Get("digest_corrupt");
    if (corrupt.empty())
        return true;
    if (std::find(images.begin(), images.end(), corrupt) == images.end()) {
        *error = "digest_corrupt names " + corrupt + ", which the package does not build";
        return false;
    }
    // One bit in the middle of the image: the size and the start still look right.
    int fd = open((out + "/" + corrupt).c_str(), O_RDWR | O_CLOEXEC);
    // A 1000-byte image gets offset 500; an empty one gets 0, where pread reads nothing and ok
    // turns false.
    off_t middle = fd < 0 ? -1 : lseek(fd, 0, SEEK_END) / 2;
    unsigned char byte = 0;
    bool ok = fd >= 0 && pread(fd, &byte, 1, middle) == 1;
    // XOR with 0x10 flips exactly one bit of that byte.
    byte ^= 0x10;
    ok = ok && pwrite(fd, &byte, 1, middle) == 1;
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    if (!ok)
        *error = "cannot change " + out + "/" + corrupt;
    return ok;
}

} // namespace quor::sim
