/*
 * Sends the tagged mail to the configured recipients, using the stored settings.
 */
#include <quor/mail.h>

extern "C" int QUORMailSendMessageTag(const char *szTag, PSLIBSZHASH *ppHash)
{
    return QUORMailSendMessage(szTag, ppHash, nullptr, nullptr);
}
