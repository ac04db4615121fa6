#include <quor/error.h>
#include <quor/list.h>

#include <cstring>

#include "list_internal.h"

extern "C" const char *SzSLIBSzListRemove(PSLIBSZLIST pList, int idx)
{
    if (!pList || idx < 0 || idx >= pList->count) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    // The string stays where it is: the returned pointer is good until the block is rebuilt.
    char *removed = pList->items[idx];
    std::memmove(&pList->items[idx], &pList->items[idx + 1],
                 sizeof(char *) * static_cast<size_t>(pList->count - idx - 1));
    --pList->count;
    pList->free += static_cast<int>(quor::list::kPtr);
    return removed;
}
