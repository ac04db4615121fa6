/*
 * Releases a QUORSMTP request: every owned string and both address lists are freed, and the record
 * is zeroed so a second call frees nothing twice.
 */
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "quorsmtp.h"

namespace {

void FreeList(QUORSMTPADDR *node)
{
    while (node) {
        QUORSMTPADDR *next = node->next;
        std::free(node->name);
        std::free(node->address);
        std::free(node);
        node = next;
    }
}

} // namespace

extern "C" void QUORSMTPFreeQUORSMTP(QUORSMTP *pSmtp)
{
    if (!pSmtp)
        return;
    if (pSmtp->password) {
        // The volatile pointer keeps the compiler from dropping these stores before the free.
        volatile char *p = pSmtp->password;
        while (*p)
            *p++ = 0;
    }
    for (char *s : {pSmtp->server, pSmtp->user, pSmtp->password, pSmtp->subject, pSmtp->body, pSmtp->headers})
        std::free(s);
    FreeList(pSmtp->to);
    FreeList(pSmtp->from);
    std::memset(pSmtp, 0, sizeof *pSmtp);
}
