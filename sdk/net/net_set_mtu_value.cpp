/*
 * Sets an interface's MTU both live and in saved configuration. The live change is tried only on a
 * link reported at speed 1000, the saved value is always attempted, and any earlier failure still
 * makes the result -1.
 */
#include <quor/error.h>
#include <quor/net.h>

#include <syslog.h>
#include <unistd.h>

extern "C" int SLIBNetSetMTUValue(const char *szValue, const char *szIf)
{
    if (!szValue || !szIf) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    bool failed = false;
    SLIBNETETHINFO eth = {0, -1, -1};
    if (SLIBNetGetEthInfo(&eth, szIf) != 0) {
        syslog(LOG_ERR, "%s:%d Can not get EthInfo(%X).", QUOR_FILE, __LINE__, SLIBErrorGet());
        // With no link information the speed is taken as 100, so only the saved value changes.
        eth.speed = 100;
        failed = true;
    }
    // Jumbo frames exist only on gigabit links; a slower link picks the saved value up when it
    // next starts.
    if (eth.speed == 1000) {
        if (SLIBNetSetMTUEth(szValue, szIf) != 0) {
            syslog(LOG_ERR, "%s:%d Failed to ifconfig MTU Value(0x%04X)", QUOR_FILE, __LINE__, SLIBErrorGet());
            failed = true;
        }
        // The pause follows the live change whether it succeeded or not.
        sleep(5);
    }
    if (SLIBNetConfSetMTUValue(szValue, szIf) != 0) {
        syslog(LOG_ERR, "%s:%d Failed to ifconfig MTU Value(0x%04X)", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return failed ? -1 : 0;
}
