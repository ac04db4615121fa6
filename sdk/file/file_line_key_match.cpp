/*
 * Tests whether a line names a key, then cuts the line at its first "=", in place, whether or not
 * it matched.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <cstring>

#include "internal/file_text.h"

extern "C" int SLIBFileLineKeyMatch(char *line, const char *key)
{
    if (!line || !key) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return 0;
    }
    int match = quor::file::key_line_matches(line, key) ? 1 : 0;
    if (char *eq = std::strchr(line, '='))
        *eq = '\0';
    return match;
}
