#include "updater/analysis/analysis.h"

#include <quor/file.h>
#include <quor/net.h>

#include <cstring>
#include <iterator>

#include "updater/run/run_state.h"

namespace {

// Flags that follow from the installed build alone: set when the build is at most the bound.
struct UpToBuild {
    int *pFlag;
    int maxBuild;
};

const UpToBuild kUpToBuild[] = {
    {&gblRemoveRcAtalk, 107},          {&gblRemovePapdConf, 210},         {&gblAddFtpAccount, 229},
    {&gblRemoveProfile, 250},          {&gblRemoveJumboFrameScript, 251}, {&gblConvertMTUValue, 308},
    {&gblFixFTPPassivePortRange, 659},
};

const UpToBuild kUpToBuildAfterDatabase[] = {
    {&gblDropMediaServerDB, 867},   {&gblUpdateRsyncdConf, 483},  {&gblMoveMTUValue, 547},
    {&gblUpdateRsyncdSecrets, 552}, {&gblUpdateSmmspGroup, 555},  {&gblConvertUSBBackup, 681},
    {&gblFixPhotoAttrDirMode, 702}, {&gblRewritePasswdHome, 770}, {&gblCreateUserConfigFile, 770},
    {&gblCreateMailUsers, 775},     {&gblConvertNetBackup, 770},  {&gblConvertCodepage, 807},
};

const UpToBuild kUpToBuildAfterBond[] = {
    {&gblConvertFTPWriteOnly, 867}, {&gblDumpDatabases, 882},       {&gblRemoveALB, 886},
    {&gblConvertFTPBlockIP, 886},   {&gblRelinkSqueezeErrmsg, 887}, {&gblRemoveEventTestKey, 902},
};

void SetUpTo(const UpToBuild *p, const UpToBuild *end, int build)
{
    for (; p != end; ++p)
        if (build <= p->maxBuild)
            *p->pFlag = 1;
}

// A unit whose traffic runs through "bond0" alone must give the bond its own MTU key, unless it
// already has one.
bool Bond0NeedsOwnMTU()
{
    SLIBNETIFINFO rgIf[8];
    if (SLIBNetGetInterfaceInfo(rgIf, 8, SLIB_NET_IF_NO_SLAVE) != 1 || std::strcmp(rgIf[0].szName, "bond0") != 0)
        return false;
    return SLIBFileGetKeyValue("/etc/quorinfo.conf", "bond0_mtu", nullptr, 0, 0) <= 0;
}

} // namespace

extern "C" void UPDTSetMigrationFlags(int buildNumber)
{
    const int B = buildNumber;
    SetUpTo(std::begin(kUpToBuild), std::end(kUpToBuild), B);
    if (B >= 401 && B <= 424)
        gnDatabaseUpgradeMask |= 1;
    if (B >= 401 && B <= 481)
        gnDatabaseUpgradeMask |= 2;
    SetUpTo(std::begin(kUpToBuildAfterDatabase), std::end(kUpToBuildAfterDatabase), B);
    if (B <= 865 && Bond0NeedsOwnMTU())
        gblCopyBond0MTU = 1;
    SetUpTo(std::begin(kUpToBuildAfterBond), std::end(kUpToBuildAfterBond), B);
    // Left clear for every installed build, so the configuration update keeps the permissions of
    // the password files as they are.
    gblRestrictPasswordFiles = 0;
}
