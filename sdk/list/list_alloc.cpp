/*
 * Allocates an empty list block, raising any request below kMinSize to kMinSize.
 */
#include <quor/list.h>

#include "list_internal.h"

extern "C" PSLIBSZLIST PslSLIBSzListAlloc(int cbSize)
{
    return quor::list::allocBlock(cbSize < quor::list::kMinSize ? quor::list::kMinSize : cbSize);
}
