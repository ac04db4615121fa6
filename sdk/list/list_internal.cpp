/*
 * Implements the list block: one allocation holding the header, an item pointer table that grows
 * upward, and strings stored downward from a terminator at the last byte, with free counting the
 * bytes between the two. allocBlock, rebuild and grow create and enlarge blocks, and storeString
 * places strings. compare, search and linearFind look items up, while sortItems, dropPlaceholders
 * and insert change the table. Items equal to emptyMarker are placeholders left by inserting past
 * the end.
 */
#include "list_internal.h"

#include <quor/error.h>
#include <quor/unicode.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace quor::list {

PSLIBSZLIST allocBlock(int64_t cbSize)
{
    // kHeader + 1 is the smallest block: the header plus the marker byte at the end.
    if (cbSize > INT_MAX || cbSize < kHeader + 1) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    auto *l = static_cast<PSLIBSZLIST>(std::malloc(static_cast<size_t>(cbSize)));
    if (!l) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    l->allocSize = static_cast<int>(cbSize);
    l->count = 0;
    l->sortMode = SLIBSZLIST_SORT_NONE;
    l->emptyMarker = blockEnd(l) - 1;
    *l->emptyMarker = '\0';
    l->strTop = l->emptyMarker;
    // Everything between the empty item table and the marker byte is free; for example, 512 bytes
    // on x86_64 give 512-32-1 = 479.
    l->free = static_cast<int>(cbSize - kHeader - 1);
    return l;
}

PSLIBSZLIST rebuild(const SLIBSZLIST *l, int64_t cbSize)
{
    PSLIBSZLIST n = allocBlock(cbSize);
    if (!n)
        return nullptr;
    n->sortMode = l->sortMode;
    n->count = l->count;
    for (int i = 0; i < l->count; ++i) {
        const char *s = l->items[i];
        // Placeholders keep pointing at the new marker instead of receiving a copy of an empty
        // string.
        n->items[i] = s == l->emptyMarker ? n->emptyMarker : storeString(n, s, std::strlen(s));
    }
    n->free = static_cast<int>(n->strTop - reinterpret_cast<char *>(&n->items[n->count]));
    return n;
}

int grow(const SLIBSZLIST *l, int64_t cbNeed, PSLIBSZLIST *ppNew)
{
    *ppNew = nullptr;
    if (l->free >= cbNeed)
        return 0;
    // Each doubling rebuilds the strings without the stale bytes; the loop of doublings is
    // worked out first so that the block is copied once.
    int64_t live = 1;
    for (int i = 0; i < l->count; ++i)
        if (l->items[i] != l->emptyMarker)
            live += static_cast<int64_t>(std::strlen(l->items[i])) + 1;
    int64_t size = l->allocSize;
    int64_t room = l->free;
    while (room < cbNeed) {
        size *= 2;
        if (size > INT_MAX) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        // Room after a rebuild is the size less the header, the item table and the live strings;
        // for example, on x86_64 with 10 items and live 101, doubling 512 to 1024 leaves
        // 1024-32-80-101 = 811.
        room = size - kHeader - kPtr * l->count - live;
    }
    *ppNew = rebuild(l, size);
    return *ppNew ? 0 : -1;
}

char *storeString(SLIBSZLIST *l, const char *s, size_t len)
{
    l->strTop -= len + 1;
    std::memcpy(l->strTop, s, len);
    l->strTop[len] = '\0';
    return l->strTop;
}

int compare(int mode, const char *a, const char *b)
{
    if (caseSorted(mode))
        return SLIBUnicodeUTF8StrCaseCmp(a, b);
    int c = std::strcmp(a, b);
    // strcmp's result is reduced to -1, 0 or 1, so -2 can come only from the case-insensitive
    // comparison.
    return (c > 0) - (c < 0);
}

int search(const SLIBSZLIST *l, int mode, const char *s, bool *found)
{
    int lo = 0, hi = l->count;
    *found = false;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        int c = compare(mode, l->items[mid], s);
        // A failed comparison ends the search, and lo is returned as the insertion point.
        if (c == -2)
            break;
        if (c == 0) {
            *found = true;
            return mid;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int linearFind(const SLIBSZLIST *l, int mode, const char *s)
{
    for (int i = 0; i < l->count; ++i) {
        if (l->items[i] == l->emptyMarker)
            continue;
        if (compare(mode, l->items[i], s) == 0)
            return i;
    }
    return -1;
}

namespace {

// A comparison that failed falls back to byte order so the sort still sees an answer.
int sortCompare(int mode, const char *a, const char *b)
{
    int c = compare(mode, a, b);
    if (c == -2) {
        c = std::strcmp(a, b);
        c = (c > 0) - (c < 0);
    }
    return c;
}

// Merge sort: never reads outside the array whatever the comparison answers.
void mergeSort(char **a, char **tmp, int n, int mode)
{
    for (int width = 1; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            int mid = lo + width < n ? lo + width : n;
            int hi = lo + 2 * width < n ? lo + 2 * width : n;
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                tmp[k++] = sortCompare(mode, a[j], a[i]) < 0 ? a[j++] : a[i++];
            while (i < mid)
                tmp[k++] = a[i++];
            while (j < hi)
                tmp[k++] = a[j++];
        }
        // Each pass copies the merged runs back, and the run width doubles: 1, 2, 4 and so on.
        std::memcpy(a, tmp, sizeof(char *) * static_cast<size_t>(n));
    }
}

// Without memory for the merge buffer: a bounded insertion sort.
void insertionSort(char **a, int n, int mode)
{
    for (int i = 1; i < n; ++i) {
        char *v = a[i];
        int j = i;
        while (j > 0 && sortCompare(mode, v, a[j - 1]) < 0) {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = v;
    }
}

} // namespace

void sortItems(SLIBSZLIST *l, int mode)
{
    if (l->count < 2)
        return;
    auto **tmp = static_cast<char **>(std::malloc(sizeof(char *) * static_cast<size_t>(l->count)));
    if (tmp) {
        mergeSort(l->items, tmp, l->count, mode);
        std::free(tmp);
    } else {
        insertionSort(l->items, l->count, mode);
    }
}

void dropPlaceholders(SLIBSZLIST *l)
{
    int kept = 0;
    for (int i = 0; i < l->count; ++i)
        if (l->items[i] != l->emptyMarker)
            l->items[kept++] = l->items[i];
    // Each dropped placeholder frees one pointer slot; its string is the shared marker, so no
    // string bytes are freed.
    l->free += static_cast<int>((l->count - kept) * kPtr);
    l->count = kept;
}

int insert(PSLIBSZLIST *ppList, int idx, const char *s)
{
    SLIBSZLIST *l = *ppList;
    // A sorted list ignores the requested index and places s where search puts it.
    if (isSorted(l->sortMode)) {
        bool found;
        idx = search(l, l->sortMode, s, &found);
    }
    size_t len = std::strlen(s);
    int64_t need =
        static_cast<int64_t>(len) + 1 + (idx < l->count ? kPtr : kPtr * (static_cast<int64_t>(idx) - l->count + 1));
    PSLIBSZLIST grown;
    if (grow(l, need, &grown) != 0)
        return -1;
    SLIBSZLIST *old = nullptr;
    if (grown) {
        old = l;
        l = grown;
    }
    char *p = storeString(l, s, len); // s may live in the old block: copy before freeing it
    if (idx < l->count) {
        std::memmove(&l->items[idx + 1], &l->items[idx], sizeof(char *) * static_cast<size_t>(l->count - idx));
        ++l->count;
    } else {
        // The slots between the old end and idx are filled with the marker as placeholders.
        for (int i = l->count; i < idx; ++i)
            l->items[i] = l->emptyMarker;
        l->count = idx + 1;
    }
    l->items[idx] = p;
    l->free -= static_cast<int>(need);
    if (old) {
        std::free(old);
        *ppList = l;
    }
    return idx;
}

} // namespace quor::list
