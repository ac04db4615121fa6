/*
 * Trims spaces, tabs, CR and LF from both ends, then removes one pair of enclosing double quotes.
 * The result goes to szOut, or in place when szOut is null, and the length is returned.
 */
#include <quor/error.h>
#include <quor/str.h>

#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

extern "C" int SLIBStrTrimSpace(char *szValue, char *szOut)
{
    if (!szValue) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    size_t len = std::strlen(szValue);
    // An output that starts inside the string would be overwritten while it is read.
    if (szOut && szOut > szValue && szOut <= szValue + len) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const char *begin = szValue;
    const char *end = szValue + len;
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    // Only one quote pair is removed, and only after the blanks. " \"ab\" " gives ab, and "\" a
    // \"" keeps its inner blanks as " a ". A lone quote stays.
    if (end - begin >= 2 && *begin == '"' && end[-1] == '"') {
        ++begin;
        --end;
    }
    char *out = szOut ? szOut : szValue;
    size_t n = static_cast<size_t>(end - begin);
    std::memmove(out, begin, n);
    out[n] = '\0';
    return static_cast<int>(n);
}
