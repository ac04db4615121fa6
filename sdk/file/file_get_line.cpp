/*
 * Copies the line of a file that line_match accepts (the first one, or the last one with
 * OP_FIND_LAST) into a caller buffer without its line end. It returns the bytes copied, terminator
 * included, or 0 when no line matches.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <cstring>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

extern "C" int SLIBFileGetLine(const char *file, const char *text, char *buf, int size, int flags)
{
    if (!file || !text || !buf || size <= 0 || flags < 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::file::InputFile in;
    if (in.open(file) < 0)
        return -1;

    quor::file::TextCopy chosen;
    bool found = false;
    std::string_view line;
    int r;
    while ((r = in.next(line, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        if (quor::file::line_match(line, text, flags) != 1)
            continue;
        line = quor::file::c_view(line);
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!chosen.assign(line)) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        found = true;
        if (!(flags & OP_FIND_LAST))
            break;
    }
    if (r < 0)
        return -1;
    if (!found) {
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return 0;
    }
    // The buffer is zeroed before the size check, so a buffer that is too small comes back empty
    // along with -1.
    std::memset(buf, 0, static_cast<std::size_t>(size));
    // A 10-byte line needs a size of at least 11, to leave room for the terminator.
    if (chosen.len + 1 > static_cast<std::size_t>(size)) {
        QUOR_ERR(QUOR_ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    std::memcpy(buf, chosen.text, chosen.len + 1);
    return static_cast<int>(chosen.len + 1);
}
