/*
 * Releases a QUORMAILSETTING's strings, wiping the password first. It then zeroes the struct, so a
 * second call frees nothing.
 */
#include <quor/mail.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mail/mail_internal.h"

extern "C" void QUORMailSettingFree(QUORMAILSETTING *pSetting)
{
    if (!pSetting)
        return;
    if (pSetting->authPassword)
        quor::mail::Wipe(pSetting->authPassword, std::strlen(pSetting->authPassword));
    for (char *p : {pSetting->smtpServer, pSetting->authUser, pSetting->authPassword, pSetting->mail1, pSetting->mail2})
        std::free(p);
    std::memset(pSetting, 0, sizeof *pSetting);
}
