#include "net/net_internal.h"

#include <quor/error.h>

#include <cstdlib>
#include <cstring>

namespace quor {

int NetDevReadNames(FILE *fp, char rgNames[kNetDevNamesMax][SLIB_NET_IFNAME_MAX])
{
    struct Line {
        char *p = nullptr;
        size_t cap = 0;
        ~Line() { std::free(p); }
    } line;
    int nLine = 0, n = 0;
    while (getline(&line.p, &line.cap, fp) >= 0) {
        if (++nLine <= 2)
            continue;
        // The table keeps the first eight interfaces the kernel lists; a ninth and any later one
        // are left out of every enumeration (and so never count as up).
        if (n == kNetDevNamesMax)
            continue;
        char *colon = std::strchr(line.p, ':');
        if (!colon)
            continue;
        *colon = '\0';
        const char *szName = line.p + std::strspn(line.p, " \t");
        std::strncpy(rgNames[n], szName, SLIB_NET_IFNAME_MAX - 1);
        rgNames[n][SLIB_NET_IFNAME_MAX - 1] = '\0';
        ++n;
    }
    if (std::ferror(fp)) {
        QUOR_ERR(QUOR_ERR_FILE_READ_FAILED);
        return -1;
    }
    return n;
}

} // namespace quor
