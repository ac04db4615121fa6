/*
 * Replaces each section with a given name. The matching header and its non-comment lines are
 * dropped, and with kWriteSection the hash is written in their place under newName (or under the
 * old name when newName is null). The Rewrite is committed only when a section was found. Returns
 * 1 on success, 0 when nothing matched, and -1 on failure.
 */
#include <quor/error.h>
#include <quor/file.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

namespace {

constexpr char kDefaultFormat[] = "%s=%s\n";
constexpr int kWriteSection = 0x1;

} // namespace

extern "C" int SLIBFileModifySection(const char *file, const char *name, const char *newName, PSLIBSZHASH hash,
                                     int flags, const char *format)
{
    if (!format)
        format = kDefaultFormat;
    if (!newName)
        newName = name;
    // Without the write bit the matching sections are simply deleted, and the format and newName
    // are not checked.
    const bool write = flags & kWriteSection;
    if (!file || !name ||
        (write && (!quor::file::section_format_ok(format) || !quor::file::section_name_ok(newName) ||
                   (hash && !quor::file::pairs_ok(hash))))) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(file) < 0)
        return -1;

    const std::string_view wanted(name);
    bool found = false, inSection = false;
    std::string_view line;
    int r;
    while ((r = rw.next(line)) > 0) {
        if (line.front() == '[') {
            auto header = quor::file::section_name(line);
            inSection = header && *header == wanted;
            if (inSection) {
                // The old header and body go; the new section takes their place.
                found = true;
                FILE *out = rw.out();
                if (write && (!out || SLIBSzHash2File(out, newName, hash, format) < 0))
                    return -1;
                continue;
            }
        } else if (inSection && !quor::file::is_comment(line)) {
            continue;
        }
        if (rw.copy(line) < 0)
            return -1;
    }
    if (r < 0)
        return -1;
    if (!found) {
        // Nothing to change: the file is left as it is.
        rw.abandon();
        QUOR_ERR(QUOR_ERR_NOT_FOUND);
        return 0;
    }
    return rw.commit() < 0 ? -1 : 1;
}
