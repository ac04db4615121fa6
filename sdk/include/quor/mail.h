/* Notification mail: a tagged template per language, filled with the caller's and the
 * standard variables, sent from a background child through the SMTP library that is loaded
 * at run time ("/lib/libquorsmtp.so"). */
#ifndef QUOR_MAIL_H
#define QUOR_MAIL_H

#include <quor/hash.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_SMTP_LIBRARY "/lib/libquorsmtp.so"
#define QUOR_MAIL_TEMPLATE_DIR "/usr/quor/quorman/webui/texts/"

/* The mail settings of "/etc/quorinfo.conf". Strings are heap copies, released (and the
 * password wiped) by QUORMailSettingFree. */
typedef struct _tag_QUORMAILSETTING {
    char *smtpServer;   /* "eventsmtp" */
    int smtpPort;       /* "eventport"; 25 when 0 or absent */
    int authEnabled;    /* "eventauth" is "yes" */
    char *authUser;     /* "eventuser" */
    char *authPassword; /* "eventpass" */
    int useSSL;         /* "eventusessl" is "yes" */
    char *mail1;        /* "eventmail1" */
    char *mail2;        /* "eventmail2" */
} QUORMAILSETTING;

/* A mail address; the display name is set only for the sender. */
typedef struct _tag_QUORSMTPADDR {
    char *name;
    char *address;
    struct _tag_QUORSMTPADDR *next;
} QUORSMTPADDR;

/* The request handed to the SMTP library. Every pointer is a heap block owned by the request
 * once filled; the library's free function releases them all (the record itself stays the
 * caller's) and wipes the password. */
typedef struct _tag_QUORSMTP {
    char *server;
    int port;
    int auth;
    char *user;     /* only when auth is 1 */
    char *password; /* only when auth is 1 */
    int ssl;        /* STARTTLS required */
    QUORSMTPADDR *to;
    QUORSMTPADDR *from;
    void *reserved[2];
    char *subject; /* "=?UTF-8?B?...?=" */
    char *body;
    char *headers; /* extra header lines, each ending in "\n" */
} QUORSMTP;

/* The three entry points of the SMTP library, resolved by these names. */
typedef void (*QUORSMTPErrorFunc)(const char *szMessage);
typedef int (*QUORSMTPSendEmailFunc)(QUORSMTP *pSmtp, QUORSMTPErrorFunc pfnError);
typedef void (*QUORSMTPFreeQUORSMTPFunc)(QUORSMTP *pSmtp);
/* Base64 of cbData bytes as a heap string the caller frees with free(); NULL on failure. */
typedef char *(*SzBase64EncodeFunc)(const char *pData, int cbData);

/* Sends the notification of tag from a background child and returns at once: 0 when the
 * child was started (or the tag is NULL or empty: nothing to send), -1 when fork failed.
 * ppHash: the caller's variables or NULL; szTo: the recipient or NULL for the configured
 * ones; pSetting: the settings or NULL to read them. */
int QUORMailSendMessage(const char *szTag, PSLIBSZHASH *ppHash, const char *szTo, const QUORMAILSETTING *pSetting);
/* The same with the settings read from the file. */
int QUORMailSendMessageTo(const char *szTag, PSLIBSZHASH *ppHash, const char *szTo);
/* The same to the configured recipients. */
int QUORMailSendMessageTag(const char *szTag, PSLIBSZHASH *ppHash);

/* Reads the settings. 0, or -1 (what was filled is freed). */
int QUORMailGet(QUORMAILSETTING *pSetting);
void QUORMailSettingFree(QUORMAILSETTING *pSetting);

/* Fills the request's server, account, sender and recipients. 0, or -1 (the request then
 * holds only what QUORSMTPFreeQUORSMTP releases). */
int QUORMailFillSMTPStruct(QUORSMTP *pSmtp, const QUORMAILSETTING *pSetting, const char *szFromName, const char *szTo);

/* The subject and body of the tag's section of the language's template, variables
 * replaced. 0, or -1. */
int QUORMailReadByTagAndConvert(const char *szLang, const char *szTag, char *szSubject, int cbSubject, char *szBody,
                                int cbBody, PSLIBSZHASH *ppHash);

/* Removes trailing blanks, tabs, CR and LF. 0, or -1 for NULL. */
int QUORMailTrimTail(char *szLine);

/* The SMTP library's error callback: an event of the system class and a log line. */
void QUORMailSMTPErrorCallBack(const char *szMessage);

#ifdef __cplusplus
}
#endif
#endif
