/*
 * Returns the 1-based number of the first line that line_match accepts, or of the last one with
 * OP_FIND_LAST; it returns 0 when none match and -1 on a read error.
 */
#include <quor/error.h>
#include <quor/file.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

namespace quor::file {

long choose_line(InputFile &in, std::string_view text, int flags)
{
    long number = 0, chosen = 0;
    std::string_view line;
    int r;
    while ((r = in.next(line, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        ++number;
        if (line_match(line, text, flags) != 1)
            continue;
        chosen = number;
        if (!(flags & OP_FIND_LAST))
            break;
    }
    return r < 0 ? -1 : chosen;
}

} // namespace quor::file
