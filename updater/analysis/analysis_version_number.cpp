#include "updater/analysis/analysis_internal.h"

namespace updt {

int64_t VersionNumber(const char *sz)
{
    int64_t n = 0;
    for (; *sz >= '0' && *sz <= '9'; ++sz) {
        if (n > (INT64_MAX - 9) / 10)
            break; // a size beyond any disk; keep what was read
        n = n * 10 + (*sz - '0');
    }
    return n;
}

} // namespace updt
