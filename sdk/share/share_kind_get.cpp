/*
 * Classifies a share name as USB, SATA or normal by its exact, case-sensitive spelling. A null
 * name counts as normal.
 */
#include <quor/share.h>

#include <cstring>

extern "C" int QUORShareKindGet(const char *szName)
{
    if (!szName)
        return QUOR_SHARE_ENUM_NORMAL;
    // "usbshare" followed only by digits, or by nothing, is USB. "usbshare12" is USB, while
    // "usbshare1a" falls through to normal.
    if (std::strncmp(szName, "usbshare", 8) == 0) {
        const char *p = szName + 8;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (!*p)
            return QUOR_SHARE_ENUM_USB;
    }
    if (std::strcmp(szName, "usbbackup") == 0)
        return QUOR_SHARE_ENUM_USB;
    if (std::strcmp(szName, "satashare") == 0 || std::strcmp(szName, "satabackup") == 0)
        return QUOR_SHARE_ENUM_SATA;
    return QUOR_SHARE_ENUM_NORMAL;
}
