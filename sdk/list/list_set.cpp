/*
 * Replaces the string at an index, overwriting it in place when the new one is no longer.
 * Otherwise a copy is stored below strTop, growing the block if needed. A sorted list is then
 * sorted again, and the string's new position is returned.
 */
#include <quor/error.h>
#include <quor/list.h>

#include <cstdlib>
#include <cstring>

#include "list_internal.h"

extern "C" int SLIBSzListSet(PSLIBSZLIST *ppList, int idx, const char *szValue)
{
    using namespace quor::list;
    if (!ppList || !*ppList || !szValue || idx < 0 || idx >= (*ppList)->count) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    SLIBSZLIST *l = *ppList;
    size_t len = std::strlen(szValue);
    char *stored = l->items[idx];
    if (len <= std::strlen(stored)) {
        // memmove allows szValue to overlap the stored string; the leftover old bytes stay unused.
        std::memmove(stored, szValue, len + 1);
    } else {
        PSLIBSZLIST grown;
        if (grow(l, static_cast<int64_t>(len) + 1, &grown) != 0)
            return -1;
        SLIBSZLIST *old = nullptr;
        if (grown) {
            old = l;
            l = grown;
        }
        stored = storeString(l, szValue, len); // szValue may live in the old block
        l->items[idx] = stored;
        l->free -= static_cast<int>(len + 1);
        if (old) {
            std::free(old);
            *ppList = l;
        }
    }
    // After sorting, the item's index may have changed, so it is looked up again by content.
    if (byteSorted(l->sortMode)) {
        sortItems(l, SLIBSZLIST_SORT_STRCMP);
        return SLIBSzListFind(l, stored);
    }
    if (caseSorted(l->sortMode)) {
        sortItems(l, SLIBSZLIST_SORT_NOCASE);
        return SLIBSzListCaseFind(l, stored);
    }
    return idx;
}
