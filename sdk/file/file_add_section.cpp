/*
 * Appends a "[name]" section holding a hash's pairs to the end of a file, but only when no section
 * of that name exists yet. The file is first scanned through an InputFile. The new text is then
 * appended in place through a stdio stream on a duplicate of the same descriptor. Returns 1 when
 * the section was added, 0 when the section already existed, and -1 on failure.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

namespace {

constexpr char kDefaultFormat[] = "%s=%s\n";

} // namespace

extern "C" int ErrSLIBFileAddSection(const char *file, const char *name, PSLIBSZHASH hash, const char *format)
{
    if (!format)
        format = kDefaultFormat;
    // Everything that could be refused is refused before the file is touched.
    if (!file || !name || !hash || !quor::file::section_format_ok(format) || !quor::file::section_name_ok(name) ||
        !quor::file::pairs_ok(hash)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // The file is opened read-write so that the descriptor used for reading can later be cut back.
    quor::file::InputFile in;
    if (in.open(file, O_RDWR) < 0)
        return -1;

    const std::string_view wanted(name);
    std::string_view line;
    bool endsWithLineEnd = false, any = false;
    int r;
    while ((r = in.next(line, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        any = true;
        endsWithLineEnd = line.back() == '\n';
        if (line.front() == '[') {
            auto found = quor::file::section_name(line);
            // An existing section of that name ends the call with 0, and the file is left
            // untouched.
            if (found && *found == wanted)
                return 0;
        }
    }
    if (r < 0)
        return -1;

    // Appended in place; a failure cuts the file back to its old length.
    const off_t size = ::lseek(in.fd(), 0, SEEK_END);
    // fclose closes the descriptor it wraps, so the stream gets a duplicate; the original stays
    // open for ftruncate.
    int fd = size < 0 ? -1 : ::dup(in.fd());
    FILE *out = fd < 0 ? nullptr : ::fdopen(fd, "r+");
    if (!out) {
        if (fd >= 0)
            ::close(fd);
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
        return -1;
    }
    bool ok = true;
    // A line end is added when the file is empty or its last line lacks one; for example, a file
    // ending "a=1" becomes "a=1\n[name]\n...", and an empty file starts with a blank line.
    if (std::fseek(out, 0, SEEK_END) != 0 || ((!any || !endsWithLineEnd) && std::fputs("\n", out) < 0)) {
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
        ok = false;
    } else if (SLIBSzHash2File(out, name, hash, format) < 0) {
        ok = false;
    } else if (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0) {
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
        ok = false;
    }
    // Closed first, so that nothing buffered can reach the file after it is cut back.
    if (std::fclose(out) != 0 && ok) {
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
        ok = false;
    }
    if (!ok) {
        quor::file::note_write_failure();
        // size was taken before anything was written, so cutting back to it removes all of the
        // partial section.
        if (::ftruncate(in.fd(), size) == 0)
            ::fsync(in.fd());
        return -1;
    }
    return 1;
}
