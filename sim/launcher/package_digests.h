// The digest list "SHA256SUMS" of a built package, in the form sha256sum writes.
#pragma once

#include <string>
#include <vector>

#include "common/settings.h"

namespace quor::sim {

// The SHA-256 of a file as 64 lower-case hex digits, or "" when it cannot be read.
std::string FileSha256(const std::string &path);

// Writes out/SHA256SUMS naming the images, unless the package says digests="no". A package with
// digest_corrupt="NAME" is a damaged download: the list holds the digest of the image as built,
// then one byte of that image is changed in place (its size stays the same).
bool WritePackageDigests(const Settings &package, const std::string &out, const std::vector<std::string> &images,
                         std::string *error);

} // namespace quor::sim
