#include <quor/error.h>
#include <quor/file.h>

#include <cstring>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

extern "C" int SLIBFileGetKeyValue(const char *file, const char *key, char *buf, int size, int flags)
{
    if (!file || !key || flags < 0 || (!buf && size != 0)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::file::InputFile in;
    if (in.open(file) < 0)
        return -1;

    const std::string_view wanted(key);
    const bool last = flags & OP_FIND_LAST;
    // The last value seen is kept aside while reading on (OP_FIND_LAST), so that the caller's
    // buffer is written once, at the end, and never when the call fails.
    quor::file::TextCopy held;
    bool found = false;
    std::string_view line;
    bool candidate;
    int r;
    // Only lines that contain the key's text can name it; the rest is passed over in runs.
    while ((r = in.nextPiece(wanted, line, candidate, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        if (!candidate || !quor::file::key_line_matches(line, wanted))
            continue;
        quor::file::KeyLine kl;
        quor::file::split_key_line(line, kl);
        // A key with nothing after its "=" carries no value: the line is passed over as if
        // the key were not there, and a later line of the key still counts.
        if (kl.value.empty())
            continue;
        if (!held.assign(quor::file::trim(kl.value))) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        found = true;
        if (!last)
            break;
    }
    if (r < 0)
        return -1;
    if (!found) {
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return 0;
    }
    const std::size_t need = held.len + 1;
    if (buf) {
        if (size < 0 || static_cast<std::size_t>(size) < need) {
            QUOR_ERR(QUOR_ERR_BUFFER_TOO_SMALL);
            return -1;
        }
        std::memcpy(buf, held.text, need);
    }
    return static_cast<int>(need);
}
