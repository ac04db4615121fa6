#include <quor/error.h>
#include <quor/net.h>

extern "C" int SLIBNetConfSetMTUValue(const char *szValue, const char *szIf)
{
    if (!szValue || !szIf) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // The saved "<if>_mtu" key is written once the settings-file writer is in place.
    return 0;
}
