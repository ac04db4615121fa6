/*
 * Sends an event mail chosen by tag without blocking the caller on the SMTP exchange.
 * QUORMailSendMessage forks a child that forks again and exits at once. The grandchild detaches
 * its standard streams and runs Send. Send loads the settings when none are given, builds subject
 * and body from the template in the configured language, fills an SMTP request and hands it to
 * functions loaded at run time from the SMTP library. The parent only waits for the short-lived
 * child, so its result tells whether the fork chain started, not whether the mail went out.
 */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/lock.h>
#include <quor/mail.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "mail/mail_internal.h"
#include "internal/owned.h"

namespace {

// Extra headers set on every request, declaring the body as 8-bit UTF-8 plain text.
constexpr char kHeaders[] = "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n";
constexpr std::size_t kFromNameMax = 127;

void DetachStdio()
{
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0)
        return;
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    // If /dev/null was opened as 0, 1 or 2, it is now one of the standard streams and must stay
    // open.
    if (fd > STDERR_FILENO)
        close(fd);
}

std::string Language()
{
    char lang[8] = {};
    // maillang fits in 7 characters. A read error, an absent key or an empty value falls back to
    // enu.
    if (SLIBFileGetKeyValue(quor::mail::kQuorInfo, "maillang", lang, sizeof lang, 0) <= 0 || !lang[0]) {
        syslog(LOG_ERR, "%s:%d Failed to get maillang, use enu instead. quorerr=[0x%04X]", QUOR_FILE, __LINE__,
               SLIBErrorGet());
        return "enu";
    }
    return lang;
}

std::string FromName()
{
    char company[512] = {};
    if (SLIBFileGetKeyValue(quor::mail::kQuorInfoDefaults, "mailfrom", company, sizeof company, 0) <= 0)
        std::snprintf(company, sizeof company, "%s", quor::mail::kDefaultCompany);
    char name[kFromNameMax + 1];
    // The sender name is "host - company", cut to 127 bytes: host box1 and company Example give
    // "box1 - Example".
    std::snprintf(name, sizeof name, "%s - %s", quor::mail::ShortHostName().c_str(), company);
    return name;
}

// Everything the child does; it ends the child in any case.
void Send(const char *szTag, PSLIBSZHASH *ppHash, const char *szTo, const QUORMAILSETTING *pSetting)
{
    QUORMAILSETTING own{};
    if (!pSetting) {
        if (QUORMailGet(&own) != 0) {
            syslog(LOG_ERR, "%s:%d Failed to get mail setting.", QUOR_FILE, __LINE__);
            return;
        }
        pSetting = &own;
    }
    // Frees own on every return. When the caller passed pSetting, own is still all null and
    // nothing is released.
    quor::Owned<QUORMAILSETTING, QUORMailSettingFree> ownedSetting(&own);
    if (!pSetting->smtpServer || !*pSetting->smtpServer || !pSetting->mail1 || !*pSetting->mail1)
        return;

    // Static, so the 4 KB body is not on the stack; Send runs once in its process.
    static char subject[512], body[4096];
    if (QUORMailReadByTagAndConvert(Language().c_str(), szTag, subject, sizeof subject, body, sizeof body, ppHash) !=
        0) {
        syslog(LOG_ERR, "%s:%d Failed to get mail content.", QUOR_FILE, __LINE__);
        return;
    }
    QUORSMTP req{};
    if (QUORMailFillSMTPStruct(&req, pSetting, FromName().c_str(), szTo) != 0) {
        syslog(LOG_ERR, "%s:%d Failed to fill SMTP struct.", QUOR_FILE, __LINE__);
        return;
    }
    // A node can exist with a null address when its source string was empty, so the addresses are
    // checked, not just the nodes.
    if (!req.to || !req.to->address) {
        syslog(LOG_ERR, "%s:%d There is no to email.", QUOR_FILE, __LINE__);
        return;
    }
    if (!req.from || !req.from->address) {
        syslog(LOG_ERR, "%s:%d There is no from email.", QUOR_FILE, __LINE__);
        return;
    }

    // Each symbol is looked up separately, so every one that is missing gets logged.
    void *lib = dlopen(QUOR_SMTP_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        syslog(LOG_ERR, "%s:%d dlopen failed. (%s)\n", QUOR_FILE, __LINE__, dlerror());
        return;
    }
    auto send = reinterpret_cast<QUORSMTPSendEmailFunc>(dlsym(lib, "QUORSMTPSendEmail"));
    if (!send)
        syslog(LOG_ERR, "%s:%d dlsym failed. (%s)", QUOR_FILE, __LINE__, dlerror());
    auto release = reinterpret_cast<QUORSMTPFreeQUORSMTPFunc>(dlsym(lib, "QUORSMTPFreeQUORSMTP"));
    if (!release)
        syslog(LOG_ERR, "%s:%d dlsym failed. (%s)", QUOR_FILE, __LINE__, dlerror());
    auto encode = reinterpret_cast<SzBase64EncodeFunc>(dlsym(lib, "SzBase64Encode"));
    if (!encode)
        syslog(LOG_ERR, "%s:%d dlsym failed. (%s)", QUOR_FILE, __LINE__, dlerror());

    if (send && release && encode) {
        char *b64 = encode(subject, static_cast<int>(std::strlen(subject)));
        if (!b64) {
            syslog(LOG_ERR, "%s:%d Failed to do base64 encode on subject.", QUOR_FILE, __LINE__);
        } else {
            // The subject goes out as an RFC 2047 encoded word, so non-ASCII text survives in the
            // header.
            std::string word = "=?UTF-8?B?" + std::string(b64) + "?=";
            std::free(b64);
            req.subject = strdup(word.c_str());
            req.body = strdup(body);
            req.headers = strdup(kHeaders);
            if (req.subject && req.body && req.headers)
                send(&req, QUORMailSMTPErrorCallBack);
        }
    }
    // Whenever the library's free function was found, it releases the request, whether or not the
    // mail was sent.
    if (release)
        release(&req);
    dlclose(lib);
}

} // namespace

extern "C" int QUORMailSendMessage(const char *szTag, PSLIBSZHASH *ppHash, const char *szTo,
                                   const QUORMAILSETTING *pSetting)
{
    // No tag means there is nothing to send, and that counts as success.
    if (!szTag || !*szTag)
        return 0;
    // The mail goes out from a grandchild: the caller collects the short-lived child at once
    // and is never left with a process to reap, however long the SMTP exchange takes.
    pid_t child = fork();
    if (child < 0) {
        syslog(LOG_ERR, "%s:%d Failed to fork(). errno=[%d/%m]", QUOR_FILE, __LINE__, errno);
        return -1;
    }
    if (child == 0) {
        SLIBFileLockCloseAll();
        pid_t worker = fork();
        // The middle child exits at once: with 0 once the grandchild exists, or with 1 if the
        // second fork failed, which the parent reports as a failure.
        if (worker != 0)
            _exit(worker < 0 ? 1 : 0);
        DetachStdio();
        Send(szTag, ppHash, szTo, pSetting);
        _exit(0);
    }
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal or exiting non-zero means the grandchild was not started.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        syslog(LOG_ERR, "%s:%d Failed to fork(). errno=[%d/%m]", QUOR_FILE, __LINE__, EAGAIN);
        return -1;
    }
    return 0;
}
