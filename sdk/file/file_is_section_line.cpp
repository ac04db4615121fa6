/*
 * Reports, as 1 or 0, whether a buffer of len bytes is a section header line.
 */
#include <quor/file.h>

#include "internal/file_text.h"

extern "C" int SLIBFileIsSectionLine(const char *line, int len)
{
    if (!line || len <= 0)
        return 0;
    return quor::file::is_section_line(std::string_view(line, static_cast<std::size_t>(len))) ? 1 : 0;
}
