#include "net/net_internal.h"

#include <cstring>

namespace quor {

bool NetIfNameValid(const char *szName)
{
    if (!szName)
        return false;
    size_t len = std::strlen(szName);
    // The kernel's name field holds 15 characters and the terminator; the name also becomes
    // part of a file name, so it must not climb out of the configuration directory.
    if (len == 0 || len >= SLIB_NET_IFNAME_MAX || !std::strcmp(szName, ".") || !std::strcmp(szName, ".."))
        return false;
    return std::strpbrk(szName, "/ \t\r\n\v\f") == nullptr;
}

std::string NetIfcfgPath(const char *szName)
{
    return std::string(SLIB_NET_IFCFG_PREFIX) + szName;
}

} // namespace quor
