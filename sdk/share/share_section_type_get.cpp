#include <quor/share.h>

#include <initializer_list>
#include <strings.h>

extern "C" int QUORShareSectionTypeGet(const char *szName)
{
    if (!szName)
        return QUOR_SHARE_SECTION_SHARE;
    for (const char *reserved : {"global", "home", "printers"})
        if (strcasecmp(szName, reserved) == 0)
            return QUOR_SHARE_SECTION_RESERVED;
    return QUOR_SHARE_SECTION_SHARE;
}
