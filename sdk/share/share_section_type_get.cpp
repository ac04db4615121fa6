#include <quor/share.h>

#include <initializer_list>
#include <strings.h>

extern "C" int QUORShareSectionTypeGet(const char *szName)
{
    if (!szName)
        return QUOR_SHARE_SECTION_SHARE;
    // "homes" is the file server's own name for the home folders' section: kept as it is, like
    // the other sections that are not shares of this system.
    for (const char *reserved : {"global", "home", "homes", "printers"})
        if (strcasecmp(szName, reserved) == 0)
            return QUOR_SHARE_SECTION_RESERVED;
    return QUOR_SHARE_SECTION_SHARE;
}
