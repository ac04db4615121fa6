/*
 * Frees every node of a user list and its name, then clears the head pointer.
 */
#include <quor/user.h>

#include <cstdlib>

extern "C" void QUORLocalUserInfoFree(PLocalUserInfo *ppHead)
{
    if (!ppHead)
        return;
    PLocalUserInfo p = *ppHead;
    while (p) {
        PLocalUserInfo next = p->next;
        std::free(p->szName);
        std::free(p);
        p = next;
    }
    *ppHead = nullptr;
}
