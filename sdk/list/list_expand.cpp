/*
 * Replaces a list with a copy of twice its size and freshly packed strings; the old block is freed
 * only once the copy exists.
 */
#include <quor/error.h>
#include <quor/list.h>

#include <cstdlib>

#include "list_internal.h"

extern "C" PSLIBSZLIST PslSLIBSzListExpand(PSLIBSZLIST pList)
{
    if (!pList) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    PSLIBSZLIST n = quor::list::rebuild(pList, 2 * static_cast<int64_t>(pList->allocSize));
    if (!n)
        return nullptr;
    std::free(pList);
    return n;
}
