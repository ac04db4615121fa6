/*
 * Replaces the line that choose_edit_line picks by text and flags, or deletes it when line is
 * null. It works in two passes: the first finds the line's number, the second copies the file
 * around that line. A missing file is created holding just the new line. Returns 1 when written
 * and 0 when no line matched.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <string_view>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

extern "C" int SLIBFileSetLine(const char *file, const char *text, const char *line, int flags)
{
    if (!file || !text || flags < 0 || quor::file::has_line_end(line)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(file) < 0) {
        if (!rw.missing())
            return -1;
        // A missing file is created holding just the new line (empty when deleting).
        if (rw.create(file, quor::file::Rewrite::kDefaultMode, true, false) < 0 ||
            (line && (rw.write(line) < 0 || rw.write("\n") < 0)) || rw.commit() < 0)
            return -1;
        return 1;
    }

    long chosen = quor::file::choose_edit_line(rw, text, flags);
    if (chosen <= 0)
        return chosen < 0 ? -1 : 0;

    long number = 0;
    std::string_view current;
    int r;
    while ((r = rw.next(current)) > 0) {
        // Numbering starts at 1, the same as choose_line's count, so the chosen number lines up.
        if (++number != chosen) {
            if (rw.copy(current) < 0)
                return -1;
        } else if (line && (rw.write(line) < 0 || rw.write("\n") < 0)) {
            return -1;
        }
    }
    if (r < 0)
        return -1;
    return rw.commit() < 0 ? -1 : 1;
}
