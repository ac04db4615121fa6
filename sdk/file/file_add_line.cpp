/*
 * Adds one line to a text file, before or after the line chosen from text and flags, or at the top
 * when there is no text. Without text but with OP_ADD_AFTER the line is appended in place. The
 * other cases copy the file line by line through a rewrite and insert the line on the way. A
 * missing file is created holding just the line. Returns 1 when the line was added, 0 when no line
 * was chosen, and -1 on error.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

namespace {

int writeAll(int fd, std::string_view s)
{
    // Retries on EINTR and carries on after partial writes; a write of zero bytes counts as
    // failure.
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Appends the line at the end of the file in place. A failed append is cut back to the old
// length, so that no partial line is left behind.
int appendInPlace(quor::file::InputFile &in, std::string_view line)
{
    const int fd = in.fd();
    const off_t size = in.status().st_size;
    bool needEnd = false;
    if (size > 0) {
        char last;
        if (::pread(fd, &last, 1, size - 1) != 1) {
            QUOR_ERR(QUOR_ERR_FILE_READ_FAILED);
            return -1;
        }
        // A file "a" with no final newline becomes "a", newline, the line, newline, so the old
        // last line is not joined to the new one.
        needEnd = last != '\n';
    }
    if (::lseek(fd, 0, SEEK_END) < 0 || (needEnd && writeAll(fd, "\n") < 0) || writeAll(fd, line) < 0 ||
        writeAll(fd, "\n") < 0 || ::fsync(fd) != 0) {
        quor::file::note_write_failure();
        if (::ftruncate(fd, size) == 0)
            ::fsync(fd);
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
        return -1;
    }
    return 0;
}

int createWith(const char *file, std::string_view line)
{
    quor::file::Rewrite rw(QUOR_ERR_FILE_WRITE_FAILED);
    if (rw.create(file, quor::file::Rewrite::kDefaultMode, true, false) < 0 || rw.write(line) < 0 ||
        rw.write("\n") < 0 || rw.commit() < 0)
        return -1;
    return 1;
}

} // namespace

extern "C" int SLIBFileAddLine(const char *file, const char *text, const char *line, int flags)
{
    if (!file || !line || flags < 0 || quor::file::has_line_end(line)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }

    if (!text && (flags & OP_ADD_AFTER)) {
        quor::file::InputFile in;
        if (in.open(file, O_RDWR) < 0)
            return in.missing() ? createWith(file, line) : -1;
        return appendInPlace(in, line) < 0 ? -1 : 1;
    }

    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(file, O_RDWR) < 0)
        return rw.missing() ? createWith(file, line) : -1;

    // The new line goes just before the line with this number (past the last line: at the end).
    long position = 1;
    if (text) {
        long chosen = quor::file::choose_edit_line(rw, text, flags);
        if (chosen <= 0)
            return chosen < 0 ? -1 : 0;
        position = (flags & OP_ADD_AFTER) ? chosen + 1 : chosen;
    }

    long number = 0;
    bool written = false;
    std::string_view current;
    int r;
    while ((r = rw.next(current)) > 0) {
        if (++number == position) {
            if (rw.write(line) < 0 || rw.write("\n") < 0)
                return -1;
            written = true;
        }
        if (rw.copy(current) < 0)
            return -1;
    }
    if (r < 0)
        return -1;
    // When position is past the last line, for example after the last of five lines (6), the line
    // goes at the end.
    if (!written && (rw.endLine() < 0 || rw.write(line) < 0 || rw.write("\n") < 0))
        return -1;
    return rw.commit() < 0 ? -1 : 1;
}
