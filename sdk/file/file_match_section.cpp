/*
 * Returns 1 when a buffer of len bytes is a section header with exactly the given name, 0
 * otherwise, and -1 when an argument is null.
 */
#include <quor/error.h>
#include <quor/file.h>

#include "internal/file_text.h"

extern "C" int SLIBFileMatchSection(const char *line, int len, const char *name)
{
    if (!line || !name) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (len <= 0)
        return 0;
    auto found = quor::file::section_name(std::string_view(line, static_cast<std::size_t>(len)));
    return found && *found == name ? 1 : 0;
}
