/*
 * Merges the strings of a source list into a destination list, either in place or into a rebuilt
 * copy. Destination placeholders are dropped first and source placeholders are skipped. A sorted
 * destination takes the strings it lacks and is sorted again, and an unsorted destination with an
 * unsorted source takes the strings missing by byte comparison. With a sorted source, all of its
 * strings are appended and the earlier destination items it also holds are removed.
 */
#include <quor/error.h>
#include <quor/list.h>

#include <cstdlib>

#include "list_internal.h"

namespace {

using namespace quor::list;

bool isMember(const SLIBSZLIST *l, int mode, const char *s)
{
    // On a sorted list, membership uses the list's own sort mode and ignores mode.
    if (isSorted(l->sortMode)) {
        bool found;
        search(l, l->sortMode, s, &found);
        return found;
    }
    return linearFind(l, mode, s) >= 0;
}

int unite(PSLIBSZLIST *ppDst, const SLIBSZLIST *src)
{
    SLIBSZLIST *dst = *ppDst;
    dropPlaceholders(dst);
    // Uniting a list with itself changes nothing beyond dropping placeholders.
    if (dst == src)
        return 0;
    int mode = dst->sortMode;
    if (isSorted(mode)) {
        // Appended unsorted, membership by the list's own comparison, then sorted again.
        (*ppDst)->sortMode = SLIBSZLIST_SORT_NONE;
        int rc = 0;
        for (int i = 0; i < src->count && rc == 0; ++i) {
            const char *s = src->items[i];
            if (s != src->emptyMarker && linearFind(*ppDst, mode, s) < 0 && insert(ppDst, (*ppDst)->count, s) < 0)
                rc = -1;
        }
        (*ppDst)->sortMode = mode;
        sortItems(*ppDst, mode);
        return rc;
    }
    if (!isSorted(src->sortMode)) {
        for (int i = 0; i < src->count; ++i) {
            const char *s = src->items[i];
            if (s != src->emptyMarker && linearFind(*ppDst, SLIBSZLIST_SORT_STRCMP, s) < 0 &&
                insert(ppDst, (*ppDst)->count, s) < 0)
                return -1;
        }
        return 0;
    }
    // A sorted source is kept whole at the end; the earlier items it also holds are dropped.
    int before = dst->count;
    for (int i = 0; i < src->count; ++i) {
        const char *s = src->items[i];
        if (s != src->emptyMarker && insert(ppDst, (*ppDst)->count, s) < 0)
            return -1;
    }
    // The loop walks backward so that removals never shift items still to be visited; for example,
    // dst [a,b] with src [b,c] becomes [a,b,b,c] and then [a,b,c].
    for (int i = before - 1; i >= 0; --i)
        if (isMember(src, src->sortMode, (*ppDst)->items[i]))
            SzSLIBSzListRemove(*ppDst, i);
    return 0;
}

} // namespace

extern "C" PSLIBSZLIST PslSLIBSzListOr(PSLIBSZLIST *ppList, const SLIBSZLIST *pSrc, int flags)
{
    if (!ppList || !*ppList || !pSrc || (flags != 0 && flags != SLIBSZLIST_OR_NEW)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    int dstMode = (*ppList)->sortMode;
    // Byte-sorted and case-sorted lists are never merged together.
    if (isSorted(dstMode) && isSorted(pSrc->sortMode) && byteSorted(dstMode) != byteSorted(pSrc->sortMode)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    if (flags == SLIBSZLIST_OR_NEW) {
        // SLIBSZLIST_OR_NEW works on a same-sized copy and leaves the caller's list untouched.
        PSLIBSZLIST n = rebuild(*ppList, (*ppList)->allocSize);
        if (!n)
            return nullptr;
        if (unite(&n, pSrc) != 0) {
            std::free(n);
            return nullptr;
        }
        return n;
    }
    return unite(ppList, pSrc) == 0 ? *ppList : nullptr;
}
