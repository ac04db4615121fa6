/*
 * Removes each line that names a key, using a Rewrite, and returns how many lines were removed;
 * when none match it returns 0 and leaves the file untouched.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <string_view>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

extern "C" int SLIBFileRemoveKey(const char *file, const char *key)
{
    if (!file || !key) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::file::Rewrite rw(QUOR_ERR_FILE_WRITE_FAILED);
    if (rw.open(file) < 0)
        return -1;

    const std::string_view wanted(key);
    int removed = 0;
    std::string_view line;
    bool candidate;
    int r;
    // Only pieces that nextPiece marks as containing the key's text are tested; all other pieces
    // are copied as they are.
    while ((r = rw.nextPiece(wanted, line, candidate)) > 0) {
        if (candidate && quor::file::key_line_matches(line, wanted))
            ++removed;
        else if (rw.copy(line) < 0)
            return -1;
    }
    if (r < 0)
        return -1;
    if (removed == 0) {
        // Nothing to remove: the file keeps its content, inode and modification time.
        rw.abandon();
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return 0;
    }
    return rw.commit() < 0 ? -1 : removed;
}
