/*
 * Fills a QUORSMTP request from the stored mail settings: server, port, the auth and SSL flags,
 * credentials when auth is on, a sender and a recipient list. Strings are duplicated onto the
 * heap, so the request holds its own copies. When a step fails partway, the fields already set
 * stay in pSmtp.
 */
#include <quor/error.h>
#include <quor/mail.h>

#include <cstdlib>
#include <cstring>
#include <syslog.h>

namespace {

// Allocates a zeroed address node. The address is copied only when it is non-empty, so a null or
// empty address gives a node whose address is null, not a failure.
QUORSMTPADDR *Node(const char *address)
{
    auto *n = static_cast<QUORSMTPADDR *>(std::calloc(1, sizeof(QUORSMTPADDR)));
    if (n && address && *address && !(n->address = strdup(address))) {
        std::free(n);
        return nullptr;
    }
    return n;
}

} // namespace

extern "C" int QUORMailFillSMTPStruct(QUORSMTP *pSmtp, const QUORMAILSETTING *pSetting, const char *szFromName,
                                      const char *szTo)
{
    if (!pSmtp || !pSetting || !szFromName) {
        syslog(LOG_ERR, "%s (%d) Bad parameter.", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const QUORMAILSETTING &s = *pSetting;
    if (!s.smtpServer || !*s.smtpServer) {
        syslog(LOG_ERR, "%s (%d) SMTP server can't be empty.", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    pSmtp->port = s.smtpPort;
    pSmtp->auth = s.authEnabled;
    pSmtp->ssl = s.useSSL;
    // Credentials are copied only when authEnabled is exactly 1, and a missing user or password
    // becomes an empty string.
    if (!(pSmtp->server = strdup(s.smtpServer)) ||
        (s.authEnabled == 1 && (!(pSmtp->user = strdup(s.authUser ? s.authUser : "")) ||
                                !(pSmtp->password = strdup(s.authPassword ? s.authPassword : ""))))) {
        syslog(LOG_ERR, "%s (%d) Failed to calloc().", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }

    const bool haveMail1 = s.mail1 && *s.mail1;
    // The sender address is mail1 when it is set; otherwise it is the explicit recipient szTo.
    pSmtp->from = Node(haveMail1 ? s.mail1 : szTo);
    if (!pSmtp->from || !(pSmtp->from->name = strdup(szFromName))) {
        syslog(LOG_ERR, "%s (%d) Failed to malloc pFrom.", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (szTo) {
        pSmtp->to = Node(szTo);
    } else {
        // Without szTo the recipients are mail1 and, if set, mail2. The mail2 node is pushed in
        // front, so the list runs mail2 then mail1.
        pSmtp->to = Node(s.mail1);
        if (pSmtp->to && s.mail2 && *s.mail2) {
            QUORSMTPADDR *second = Node(s.mail2);
            if (second) {
                second->next = pSmtp->to;
                pSmtp->to = second;
            } else {
                pSmtp->to->next = nullptr;
                syslog(LOG_ERR, "%s (%d) Failed to malloc pTo.", QUOR_FILE, __LINE__);
                QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
                return -1;
            }
        }
    }
    // Catches a failed Node for szTo or mail1.
    if (!pSmtp->to) {
        syslog(LOG_ERR, "%s (%d) Failed to malloc pTo.", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    return 0;
}
