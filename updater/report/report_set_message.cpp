/*
 * Writes the text as the quoted "extramsg" value in the message file; any result other than 1 is
 * noted with errno.
 */
#include "updater/report/report.h"

#include <quor/error.h>
#include <quor/file.h>

#include <cerrno>

extern "C" void UPDTSetMessage(const char *text)
{
    if (SLIBFileSetKeyValue(UPDT_MESSAGE_FILE, UPDT_MESSAGE_KEY, text, "%s=\"%s\"\n") != 1)
        UPDTLogUnwritable(UPDT_MESSAGE_FILE, errno);
}
