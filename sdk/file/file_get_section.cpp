/*
 * Loads the key=value pairs of the first section with a given name into a caller's hash, trimming
 * both sides of each pair. Lines before that section are skipped, and reading stops at the next
 * header. Returns the hash's entry count afterwards.
 */
#include <quor/error.h>
#include <quor/file.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

extern "C" int SLIBFileGetSection(const char *file, const char *name, PSLIBSZHASH *hash)
{
    if (!file || !name || !hash || !*hash) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::file::InputFile in;
    if (in.open(file) < 0)
        return -1;

    const std::string_view wanted(name);
    bool inSection = false;
    quor::file::TextCopy key, value;
    std::string_view line;
    int r;
    while ((r = in.next(line, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        if (!line.empty() && line.front() == '[') {
            if (inSection)
                break; // only the first section of that name is read
            auto found = quor::file::section_name(line);
            // Headers that do not match leave inSection false, so the search goes on to later
            // headers.
            inSection = found && *found == wanted;
            continue;
        }
        if (!inSection)
            continue;
        // Comment lines are not special here: "#k=v" is the pair "#k" = "v".
        std::string_view text = quor::file::c_view(line);
        // Only the first "=" splits the line, so "a=b=c" gives key "a" and value "b=c"; lines
        // without "=", or with an empty key, are skipped.
        std::size_t eq = text.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view k = quor::file::trim(text.substr(0, eq));
        if (k.empty())
            continue;
        if (!key.assign(k) || !value.assign(quor::file::trim(text.substr(eq + 1)))) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (SLIBSzHashSetValue(hash, key.text, value.text) < 0)
            return -1;
    }
    if (r < 0)
        return -1;
    return (*hash)->entryCount;
}
