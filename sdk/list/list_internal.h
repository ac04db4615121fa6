// Layout arithmetic and shared steps of the string list operations.
#pragma once

#include <quor/list.h>

#include <cstddef>
#include <cstdint>

namespace quor::list {

// Header and item pointer sizes of the host: 24 + 4 per item on the unit, 32 + 8 on x86_64.
constexpr int64_t kHeader = offsetof(SLIBSZLIST, items);
constexpr int64_t kPtr = sizeof(char *);
constexpr int kMinSize = 512;

inline bool byteSorted(int mode)
{
    return (mode & SLIBSZLIST_SORT_STRCMP) != 0;
}
inline bool caseSorted(int mode)
{
    return !byteSorted(mode) && (mode & SLIBSZLIST_SORT_NOCASE) != 0;
}
inline bool isSorted(int mode)
{
    return byteSorted(mode) || caseSorted(mode);
}

inline char *blockEnd(const SLIBSZLIST *l)
{
    return const_cast<char *>(reinterpret_cast<const char *>(l)) + l->allocSize;
}

// A fresh empty block of cbSize bytes (no minimum applied); NULL with 0x0200.
PSLIBSZLIST allocBlock(int64_t cbSize);

// A new block of cbSize bytes holding the items of l, with the strings packed again from
// the top; l is left untouched. NULL with 0x0200.
PSLIBSZLIST rebuild(const SLIBSZLIST *l, int64_t cbSize);

// Makes room for cbNeed bytes by doubling. Leaves *ppOld alone and returns the new block in
// *ppNew (NULL when no growth was needed) so that a string that lives in the old block can
// still be copied before the caller frees it. -1 with 0x0200.
int grow(const SLIBSZLIST *l, int64_t cbNeed, PSLIBSZLIST *ppNew);

// Copies s (len bytes and a terminator) just below strTop; the caller accounts for free.
char *storeString(SLIBSZLIST *l, const char *s, size_t len);

// Sign of the comparison of the sort mode; -2 when a case-insensitive comparison fails.
int compare(int mode, const char *a, const char *b);

// Binary search over a sorted list: the index of an equal item (*found set), or where s
// belongs. A failed comparison ends the search at the current lower bound.
int search(const SLIBSZLIST *l, int mode, const char *s, bool *found);

// Linear search from the start skipping placeholders; -1 when absent.
int linearFind(const SLIBSZLIST *l, int mode, const char *s);

// Sorts the item pointers with the comparison of mode. Safe for any comparison result.
void sortItems(SLIBSZLIST *l, int mode);

void dropPlaceholders(SLIBSZLIST *l);

// Insertion without argument checks (SLIBSzListInsert's steps 1 to 5).
int insert(PSLIBSZLIST *ppList, int idx, const char *s);

} // namespace quor::list
