/*
 * Loads the mail settings from the quorinfo configuration into a QUORMAILSETTING, one key at a
 * time. Each key is read into a shared 256-byte buffer that Read clears first, and string fields
 * are heap copies. Once a read or a copy fails, the later keys are skipped and the partly filled
 * setting is freed, so the caller never gets half a result.
 */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/mail.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <syslog.h>

#include "mail/mail_internal.h"

namespace {

// The value of key, "" when absent; false on a read error.
bool Read(const char *key, char (&buf)[256])
{
    // Clearing first means nothing from the previous key is left behind a shorter value.
    std::memset(buf, 0, sizeof buf);
    return SLIBFileGetKeyValue(quor::mail::kQuorInfo, key, buf, sizeof buf, 0) >= 0;
}

bool Copy(char *&field, const char *value)
{
    field = strdup(value);
    return field != nullptr;
}

} // namespace

extern "C" int QUORMailGet(QUORMAILSETTING *pSetting)
{
    if (!pSetting) {
        syslog(LOG_ERR, "%s (%d) Bad parameter.", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // Zeroing first lets QUORMailSettingFree run on a half-filled setting, since every unset
    // pointer is null.
    std::memset(pSetting, 0, sizeof *pSetting);
    QUORMAILSETTING &s = *pSetting;
    char buf[256];
    bool ok = true;
    if (!Read("eventsmtp", buf)) {
        syslog(LOG_ERR, "%s (%d) Failed to get SMTP server setting.", QUOR_FILE, __LINE__);
        ok = false;
    } else if (!Copy(s.smtpServer, buf)) {
        ok = false;
    }
    if (ok && !Read("eventport", buf)) {
        syslog(LOG_ERR, "%s (%d) Failed to get SMTP port setting.", QUOR_FILE, __LINE__);
        ok = false;
    } else if (ok) {
        // A port that atoi reads as 0 or as out of range falls back to 25: "abc" gives 0 and so
        // 25, and "70000" also gives 25.
        s.smtpPort = std::atoi(buf);
        if (s.smtpPort <= 0 || s.smtpPort > 65535)
            s.smtpPort = 25;
    }
    if (ok && !Read("eventauth", buf)) {
        syslog(LOG_ERR, "%s (%d) Failed to get SMTP auth setting.", QUOR_FILE, __LINE__);
        ok = false;
    } else if (ok) {
        // "yes" in any case turns the flag on; anything else, empty included, leaves it off.
        s.authEnabled = strcasecmp(buf, "yes") == 0;
    }
    if (ok && !Read("eventuser", buf)) {
        syslog(LOG_ERR, "%s (%d) Failed to get SMTP auth user.", QUOR_FILE, __LINE__);
        ok = false;
    } else if (ok && !Copy(s.authUser, buf)) {
        ok = false;
    }
    if (ok && !Read("eventpass", buf)) {
        syslog(LOG_ERR, "%s (%d) Failed to get SMTP auth pass.", QUOR_FILE, __LINE__);
        ok = false;
    } else if (ok && !Copy(s.authPassword, buf)) {
        ok = false;
    }
    // The buffer last held the password, so it is wiped before it is reused.
    quor::mail::Wipe(buf, sizeof buf);
    if (ok && !Read("eventusessl", buf)) {
        syslog(LOG_ERR, "%s (%d) Failed to get SMTP auth setting.", QUOR_FILE, __LINE__);
        ok = false;
    } else if (ok) {
        s.useSSL = strcasecmp(buf, "yes") == 0;
    }
    // An absent mail1 or mail2 is copied as an empty string, not left null.
    ok = ok && Read("eventmail1", buf) && Copy(s.mail1, buf);
    ok = ok && Read("eventmail2", buf) && Copy(s.mail2, buf);
    if (!ok) {
        QUORMailSettingFree(pSetting);
        return -1;
    }
    return 0;
}
