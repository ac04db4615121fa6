/*
 * Maps between a share's fType and the "guest ok" and "writeable" values of the SMB configuration,
 * in both directions. Reading accepts exactly three value pairs. Writing tests the flags in a
 * fixed order.
 */
#include <quor/error.h>
#include <quor/share.h>

#include <cstdio>
#include <cstring>

#include "share_internal.h"

namespace quor::share {

int ShareFTypeGetFromConf(const char *szGuestOk, const char *szWriteable)
{
    if (!szGuestOk || !szWriteable) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // Only the exact lower-case "yes" and "no" count. "yes"/"no" gives READ_ONLY, while "no"/"yes"
    // matches no case and fails.
    bool guest = std::strcmp(szGuestOk, "yes") == 0, write = std::strcmp(szWriteable, "yes") == 0;
    if (guest && write)
        return QUOR_SHARE_READ_WRITE;
    if (guest && std::strcmp(szWriteable, "no") == 0)
        return QUOR_SHARE_READ_ONLY;
    if (std::strcmp(szGuestOk, "no") == 0 && std::strcmp(szWriteable, "no") == 0)
        return QUOR_SHARE_NO_ACCESS;
    QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
    return -1;
}

int ShareFTypeSetToConf(int fType, char *szGuestOk, char *szWriteable, int cbGuestOk, int cbWriteable)
{
    // Each buffer must hold at least 4 bytes, enough for "yes" and its NUL.
    if (fType <= 0 || !szGuestOk || !szWriteable || cbGuestOk <= 3 || cbWriteable <= 3) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const char *g, *w;
    // When several flags are set, the first test that matches wins. NO_ACCESS|READ_WRITE writes
    // "no"/"no".
    if (fType & QUOR_SHARE_NO_ACCESS) {
        g = "no";
        w = "no";
    } else if (fType & QUOR_SHARE_READ_WRITE) {
        g = "yes";
        w = "yes";
    } else if (fType & QUOR_SHARE_READ_ONLY) {
        g = "yes";
        w = "no";
    } else {
        QUOR_ERR(QUOR_ERR_BAD_SHARE_TYPE_FLAGS);
        return -1;
    }
    std::snprintf(szGuestOk, static_cast<std::size_t>(cbGuestOk), "%s", g);
    std::snprintf(szWriteable, static_cast<std::size_t>(cbWriteable), "%s", w);
    return 0;
}

} // namespace quor::share
