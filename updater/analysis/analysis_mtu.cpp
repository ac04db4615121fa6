#include "updater/analysis/analysis.h"

#include <quor/file.h>
#include <quor/net.h>

#include <cstring>
#include <strings.h>

#include "updater/migrate/update_config_internal.h"
#include "updater/run/run_state.h"

extern "C" void UPDTLowerEth0MTU(void)
{
    char szSupport[8];
    if (SLIBFileGetKeyValue("/etc.defaults/quorinfo.conf", "supportMTU", szSupport, sizeof(szSupport), 0) < 1 ||
        strcasecmp(szSupport, "yes") != 0)
        return;
    char szMTU[UPDT_MTU_MAX];
    if (SLIBFileGetKeyValue("/etc/quorinfo.conf", "eth0_mtu", szMTU, sizeof(szMTU), 0) < 1 ||
        std::strcmp(szMTU, "1500") == 0)
        return;
    std::memcpy(UPDTRunState().szSavedMTU, szMTU, sizeof(UPDTRunState().szSavedMTU));
    // The setter saves "eth0_mtu" even when the live change fails and it reports failure, so
    // the run owes the unit its old value whatever the result.
    SLIBNetSetMTUValue("1500", "eth0");
    UPDTRunState().blMTURestore = 1;
}

extern "C" int UPDTRestoreEth0MTU(void)
{
    if (!UPDTRunState().blMTURestore)
        return 0;
    const quor::migrate::SettingsWrites writes;
    SLIBNetSetMTUValue(UPDTRunState().szSavedMTU, "eth0");
    UPDTRunState().blMTURestore = 0;
    return writes.failed() ? -1 : 0;
}

extern "C" const char *UPDTEth0MTUBeforeRun(void)
{
    return UPDTRunState().blMTURestore ? UPDTRunState().szSavedMTU : nullptr;
}
