/* The SMTP library "/lib/libquorsmtp.so": the three entry points the system resolves at run
 * time, over the request record of <quor/mail.h>. */
#ifndef QUOR_SMTP_H
#define QUOR_SMTP_H

#include <quor/mail.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sends the request: plain SMTP, STARTTLS required when ssl is set, AUTH when auth is set.
 * 0 when the server accepted the mail; -1 otherwise, after telling pfnError (may be NULL)
 * why in one line. */
int QUORSMTPSendEmail(QUORSMTP *pSmtp, QUORSMTPErrorFunc pfnError);

/* Releases everything the request points to, wiping the password first, and clears the
 * record (which stays the caller's). */
void QUORSMTPFreeQUORSMTP(QUORSMTP *pSmtp);

/* Standard Base64 of cbData bytes, "=" padded, no line breaks: a heap string to free(). */
char *SzBase64Encode(const char *pData, int cbData);

#ifdef __cplusplus
}
#endif
#endif
