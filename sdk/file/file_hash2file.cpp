/*
 * Writes an optional "[name]" header and then the pairs of a hash to an open stream, using one
 * printf with the given format for each filled slot.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <cstdio>
#include <cstring>

#include "internal/file_text.h"

namespace {

constexpr char kDefaultFormat[] = "%s=%s\n";

} // namespace

extern "C" int SLIBSzHash2File(FILE *out, const char *name, PSLIBSZHASH hash, const char *format)
{
    if (!format)
        format = kDefaultFormat;
    if (!out || !quor::file::section_format_ok(format) || !quor::file::section_name_ok(name) ||
        (hash && !quor::file::pairs_ok(hash))) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (name && std::fprintf(out, "[%s]\n", name) < 0) {
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
        return -1;
    }
    // A null hash writes only the header and a null name only the pairs; slots with a null key are
    // skipped.
    for (int i = 0; hash && i < hash->slotCount; ++i) {
        if (hash->slots[i].key && std::fprintf(out, format, hash->slots[i].key, hash->slots[i].value) < 0) {
            QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
            return -1;
        }
    }
    return 0;
}
