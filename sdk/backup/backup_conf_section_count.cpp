/*
 * Counts the header lines of a set file. It returns 0 when the file is missing, and -1 on a null
 * path or a read error.
 */
#include <quor/backup.h>
#include <quor/error.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

extern "C" int QUORBackupConfSectionCount(const char *szFile)
{
    if (!szFile) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::file::InputFile in;
    if (in.open(szFile) < 0)
        return in.missing() ? 0 : -1;
    int count = 0;
    std::string_view line;
    int r;
    while ((r = in.next(line, QUOR_ERR_FILE_READ_FAILED)) > 0)
        if (quor::file::is_section_line(line))
            ++count;
    return r < 0 ? -1 : count;
}
