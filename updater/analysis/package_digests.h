// The package's digest list, "SHA256SUMS" in the update directory, in the form sha256sum writes
// and sha256sum -c reads: every image it names is checked before anything is backed up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "updater/plan/patch_plan.h"

extern "C" {

// 0 when the update directory (the current directory) has no "SHA256SUMS", or when every file
// it names is there with that digest and every image of the package is named in it; -1,
// logged with the file's name, otherwise. The images are those of the rows pRows.
int ErrUPDTCheckPackageDigests(const UPDT_PATCH_INFO *pRows);
}

namespace updt {

inline constexpr char kDigestFile[] = "SHA256SUMS";
inline constexpr size_t kDigestSize = 32;
// A line longer than this cannot name a file of the package; the list itself is bounded so
// that reading it never costs more than the images do.
inline constexpr size_t kDigestLineMax = 1024;
inline constexpr size_t kDigestFileMax = 64 * 1024;

struct DigestLine {
    uint8_t digest[kDigestSize];
    std::string name;
};

// One line without its end: "<64 hex digits> <' ' or '*'><name>", with a leading '\' when the
// name carries the escapes "\\" and "\n". The name must be a plain file name of the package
// directory: no "/", not "." or "..". False for anything else.
bool ParseDigestLine(std::string_view line, DigestLine *out);

// The whole list: false with the 1-based number of the first bad line in *pBadLine (a name
// given twice counts as bad). An empty last line (the file's final new line) is allowed.
bool ParseDigestList(std::string_view text, std::vector<DigestLine> *out, int *pBadLine);

} // namespace updt
