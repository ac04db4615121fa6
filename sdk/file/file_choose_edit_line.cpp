/*
 * Picks the line a rewrite should edit and rewinds the input for the copy pass; when nothing
 * matches, it abandons the rewrite and returns 0.
 */
#include <quor/error.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

namespace quor::file {

long choose_edit_line(Rewrite &rw, std::string_view text, int flags)
{
    long chosen = choose_line(rw.input(), text, flags);
    if (chosen < 0)
        return -1;
    if (chosen == 0) {
        rw.abandon();
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return 0;
    }
    return rw.rewind() < 0 ? -1 : chosen;
}

} // namespace quor::file
