#include "internal/account_name.h"

#include <quor/unicode.h>

#include <cstring>

namespace quor {

int AccountNameIsValid(const char *szName, int maxChars)
{
    if (!szName || !*szName)
        return 0;
    std::size_t len = std::strlen(szName);
    // Names become path components (a user's home, a share's folder): the two names of a
    // directory itself would give the account its parent.
    if (std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0)
        return 0;
    if (szName[0] == ' ' || szName[0] == '-' || szName[len - 1] == ' ')
        return 0;
    int chars = SLIBUnicodeUTF8StrCountChar(szName);
    if (chars <= 0 || chars > maxChars)
        return 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(szName); *p; ++p) {
        unsigned char c = *p;
        if (c >= 0x80)
            continue;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
                  c == '.' || c == '_';
        if (!ok)
            return 0;
    }
    return 1;
}

} // namespace quor
