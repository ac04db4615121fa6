/*
 * Frees every node of a disk list, reading each next pointer before the free; a null list does
 * nothing.
 */
#include <quor/raid.h>

#include <cstdlib>

extern "C" void SLIBRaidDiskListFree(PSLIBRAIDDISK pList)
{
    while (pList) {
        PSLIBRAIDDISK pNext = pList->pNext;
        std::free(pList);
        pList = pNext;
    }
}
