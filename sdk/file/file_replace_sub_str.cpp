/*
 * Replaces occurrences of a non-empty text in a file with another text and returns the number
 * replaced; when there are none it returns 0 and leaves the file unchanged.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <string_view>

#include "internal/file_rewrite.h"

extern "C" int SLIBFileReplaceSubStr(const char *file, const char *oldText, const char *newText)
{
    // An empty old text is refused because find would match it at position 0 every time, and the
    // inner loop would never advance.
    if (!file || !oldText || !newText || !*oldText) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(file) < 0)
        return -1;

    const std::string_view from(oldText), to(newText);
    int count = 0;
    std::string_view line;
    bool candidate;
    int r;
    while ((r = rw.nextPiece(from, line, candidate)) > 0) {
        // The whole line is searched, bytes after a NUL included, and copied around the
        // occurrences; the new text is never searched again.
        std::size_t at;
        while (candidate && (at = line.find(from)) != std::string_view::npos) {
            if (rw.copy(line.substr(0, at)) < 0 || rw.write(to) < 0)
                return -1;
            // Example with X replaced by YY: "aXbX" copies "a", writes "YY", copies "b", writes
            // "YY", then copies the empty rest, giving a count of 2.
            line.remove_prefix(at + from.size());
            ++count;
        }
        if (rw.copy(line) < 0)
            return -1;
    }
    if (r < 0)
        return -1;
    if (count == 0) {
        rw.abandon();
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return 0;
    }
    return rw.commit() < 0 ? -1 : count;
}
