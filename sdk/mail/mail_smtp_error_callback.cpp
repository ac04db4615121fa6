/*
 * Reports an SMTP send failure to both the event log and syslog; syslog logs a null message as
 * empty.
 */
#include <quor/error.h>
#include <quor/eventlog.h>
#include <quor/mail.h>

#include <syslog.h>

extern "C" void QUORMailSMTPErrorCallBack(const char *szMessage)
{
    QUORLogSet1(1, 3, 0x11100800, szMessage, nullptr, nullptr, nullptr);
    syslog(LOG_ERR, "%s (%d) Failed to send email. (%s)", QUOR_FILE, __LINE__, szMessage ? szMessage : "");
}
