// Conversions shared by the Unicode helpers: every UTF-8 operation works on UTF-16.
#pragma once

#include <unicode/utypes.h>

#include "internal/owned.h"

namespace quor::unicode {

// The root locale: case mapping and collation are the same whatever the language setting.
constexpr const char *kRootLocale = "";

using quor::HeapPtr;

// UTF-8 to UTF-16 in a heap buffer of twice the byte length plus one units. Sets 0x0200 or
// 0x8000 and returns false on failure.
bool toUtf16(const char *in, HeapPtr<UChar> &out, int32_t &len);

// Upper-cases UTF-16 in the root locale into a new heap buffer. Sets 0x0200 or 0x8000.
bool upper(const UChar *in, int32_t len, HeapPtr<UChar> &out, int32_t &outLen);

// UTF-16 to UTF-8 in a heap buffer of six bytes per unit plus one. Sets 0x0200 or 0x8000.
bool toUtf8(const UChar *in, int32_t len, HeapPtr<char> &out, int32_t &outLen);

// The output rule of the UTF-8 producers: copied with its terminator when shorter than
// cbOut, otherwise the output is emptied; the length is returned either way.
int deliver(const char *result, int32_t len, char *out, int cbOut);

} // namespace quor::unicode
