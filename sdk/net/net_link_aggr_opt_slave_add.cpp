/*
 * Adds one interface name to an aggregation record's slave table and keeps the table sorted by
 * strcmp, so duplicates can be found by binary search. Fails when the count is out of range, the
 * table is full or the name is already there.
 */
#include <quor/error.h>
#include <quor/net.h>

#include <cstdlib>
#include <cstring>

namespace {

int CompareName(const void *a, const void *b)
{
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

} // namespace

extern "C" int SLIBNetLinkAggrOptSlaveAdd(PSLIBNETLINKAGGR pAggr, const char *szName)
{
    if (!pAggr || !szName || pAggr->slaveCount < 0 || pAggr->slaveCount > SLIB_NET_MAX_SLAVES) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (pAggr->slaveCount == SLIB_NET_MAX_SLAVES) {
        QUOR_ERR(QUOR_ERR_SLAVE_LIST_FULL);
        return -1;
    }
    // A name longer than SLIB_NET_IFNAME_MAX - 1 is cut before comparison, and the zero padding
    // fills the whole slot copied below.
    char szKey[SLIB_NET_IFNAME_MAX] = {};
    std::strncpy(szKey, szName, sizeof(szKey) - 1);
    size_t n = static_cast<size_t>(pAggr->slaveCount);
    if (std::bsearch(szKey, pAggr->szSlaves, n, sizeof(pAggr->szSlaves[0]), CompareName)) {
        QUOR_ERR(QUOR_ERR_SLAVE_EXISTS);
        return -1;
    }
    std::memcpy(pAggr->szSlaves[n], szKey, sizeof(szKey));
    ++pAggr->slaveCount;
    std::qsort(pAggr->szSlaves, n + 1, sizeof(pAggr->szSlaves[0]), CompareName);
    return 0;
}
