/*
 * Records a new automatic block in the event log and, when the policy asks for notice, mails it
 * with the block time, client address and policy numbers filled into the message's variables.
 */
#include <quor/autoblock.h>
#include <quor/error.h>
#include <quor/eventlog.h>
#include <quor/hash.h>
#include <quor/mail.h>
#include <quor/str.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <syslog.h>

extern "C" void AutoBlockAddNotify(const char *szIP, uint32_t blockTime, const AutoBlockConf *pConf)
{
    if (!szIP || !pConf) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return;
    }
    char when[1024] = {};
    time_t t = static_cast<time_t>(blockTime);
    // ctime_r's text ends in a newline and goes through the trim before use; if either step fails
    // the time reads 00:00:00.
    if (!ctime_r(&t, when) || SLIBStrTrimSpace(when, nullptr) < 0) {
        syslog(LOG_ERR, "%s:%d SLIBStrTrimSpace() failed! szInput[%s], quorerr=[0x%04X]", QUOR_FILE, __LINE__, when,
               SLIBErrorGet());
        std::snprintf(when, sizeof when, "00:00:00");
    }
    // Logged before the notify check, so every block reaching this line is recorded whether or not
    // mail goes out.
    QUORLogSet1(1, 2, 0x12A00003, szIP, when, "", "");
    if (!pConf->notify)
        return;

    PSLIBSZHASH vars = PshSLIBSzHashAlloc(512);
    if (!vars)
        return;
    char attempts[32], minutes[32];
    std::snprintf(attempts, sizeof attempts, "%d", pConf->attempts);
    std::snprintf(minutes, sizeof minutes, "%d", pConf->attemptMin);
    // The mail goes only when all four variables were stored; the hash is freed either way.
    if (SLIBSzHashSetValue(&vars, "%AUTOBLOCK_TIME%", when) >= 0 &&
        SLIBSzHashSetValue(&vars, "%CLIENT_IP%", szIP) >= 0 &&
        SLIBSzHashSetValue(&vars, "%AUTOBLOCK_ATTEMPTS%", attempts) >= 0 &&
        SLIBSzHashSetValue(&vars, "%AUTOBLOCK_ATTEMPT_MIN%", minutes) >= 0)
        QUORMailSendMessage("AutoBlockAdd", &vars, nullptr, nullptr);
    SLIBSzHashFree(vars);
}
