/*
 * Releases a list block, which is a single malloc'd allocation.
 */
#include <quor/list.h>

#include <cstdlib>

extern "C" void SLIBSzListFree(PSLIBSZLIST pList)
{
    std::free(pList);
}
