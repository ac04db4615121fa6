/*
 * Reports whether a line is the "Partner Mac Address" line with a non-zero address. White space
 * after the key is ignored, and an empty or all-zero address counts as absent.
 */
#include "net/net_internal.h"

#include <cstring>
#include <string>

namespace quor {

bool NetBondPartnerPresent(const char *szLine)
{
    static const char szKey[] = "\tPartner Mac Address: ";
    if (std::strncmp(szLine, szKey, sizeof(szKey) - 1) != 0)
        return false;
    std::string mac;
    for (const char *p = szLine + sizeof(szKey) - 1; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            mac += *p;
    return !mac.empty() && mac != "00:00:00:00:00:00";
}

} // namespace quor
