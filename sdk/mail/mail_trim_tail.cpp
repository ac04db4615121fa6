/*
 * Strips trailing blanks, tabs, CRs and LFs in place, so "ab \r\n" becomes "ab". A null input is
 * logged and returns -1.
 */
#include <quor/mail.h>

#include <cstring>
#include <syslog.h>

extern "C" int QUORMailTrimTail(char *szLine)
{
    if (!szLine) {
        syslog(LOG_ERR, "%s: parameter error", "QUORMailTrimTail");
        return -1;
    }
    std::size_t n = std::strlen(szLine);
    while (n > 0 && std::strchr(" \t\r\n", szLine[n - 1]))
        szLine[--n] = '\0';
    return 0;
}
