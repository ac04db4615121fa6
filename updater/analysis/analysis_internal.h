// Pieces of the analysis shared by its operations and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace updt {

// Decimal value of the leading digits of a version text; 0 when it does not start with one.
int64_t VersionNumber(const char *sz);

// One of the first-generation model identifiers, ignoring case.
bool IsFirstGenerationModel(const char *szUnique);

// The package's version description, read once into memory within fixed bounds, so that no
// package can make the analysis use more memory or time than these few KiB.
constexpr std::size_t kDescriptionLineMax = 4096; // line end not counted
constexpr std::size_t kDescriptionMax = 16384;
struct PackageDescription {
    char text[kDescriptionMax];
    std::size_t len;
};
// 0, or -1 when the file cannot be read, is not a regular file, or exceeds a bound.
int ReadPackageDescription(const char *szPath, PackageDescription &d);
// A key's value by the rules of the key/value files (first line that names it with a value,
// trimmed): its size with the terminator, 0 when absent, -1 when it does not fit in size bytes.
int DescriptionValue(const PackageDescription &d, const char *szKey, char *buf, std::size_t size);

// A value made of decimal digits only (no sign, blank, base prefix or exponent), at least one.
// A number beyond the 64-bit range reads as a size near its top, which no unit has room for.
bool PlainDecimal(const char *sz, int64_t &value);

} // namespace updt
