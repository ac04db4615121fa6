/*
 * Sends the tagged mail to szTo alone, using the stored settings.
 */
#include <quor/mail.h>

extern "C" int QUORMailSendMessageTo(const char *szTag, PSLIBSZHASH *ppHash, const char *szTo)
{
    return QUORMailSendMessage(szTag, ppHash, szTo, nullptr);
}
