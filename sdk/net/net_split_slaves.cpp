/*
 * Splits a line into whitespace-separated names: "eth0  eth1\n" gives eth0 and eth1, with no empty
 * names from runs of spaces.
 */
#include "net/net_internal.h"

#include <cstring>

namespace quor {

std::vector<std::string> NetSplitSlaves(const char *szLine)
{
    std::vector<std::string> names;
    const char *p = szLine;
    while (*p) {
        p += std::strspn(p, " \t\r\n");
        size_t len = std::strcspn(p, " \t\r\n");
        if (len)
            names.emplace_back(p, len);
        p += len;
    }
    return names;
}

} // namespace quor
