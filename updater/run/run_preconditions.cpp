#include "updater/run/run_error.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/analysis/analysis.h"

#include <quor/file.h>
#include <quor/kernel.h>

#include <sys/sysinfo.h>
#include <syslog.h>

#include <cerrno>

namespace {

constexpr long kMaxUptimeSeconds = 300;
constexpr int kNoSuchCall = 38; // ENOSYS: a kernel without the flash driver buffer call

void tellUser(const char *szMessage)
{
    UPDTSetMessage(szMessage);
}

} // namespace

int UPDTCheckPreconditions(void)
{
    if (gblReserveMtdBuffer) {
        UPDTLowerEth0MTU();
        if (QUORKernelFlashBuffer(1) != 0) {
            int error = errno;
            syslog(LOG_ERR, "%s(%d): fail to malloc mtd driver buffer, error = %d", __func__, __LINE__, error);
            if (error != kNoSuchCall) {
                tellUser("Please reboot the system and upgrade immediately.");
                return RUN_ERR_FLASH_BUFFER;
            }
        }
        return 0;
    }

    // Older builds cannot reserve the driver buffer: the flash stage then needs the memory of a
    // freshly booted unit.
    if (gblJuniorModel || gblRamdiskRoot)
        return 0;
    struct sysinfo info = {};
    if (sysinfo(&info) != 0 || info.uptime > kMaxUptimeSeconds) {
        tellUser("To perform upgrade task, you have to REBOOT your Harborbox first.");
        return RUN_ERR_UPTIME;
    }
    return 0;
}
