/*
 * Holds the ordered table of migration steps and the functions that select and run them. Each row
 * pairs a build gate and a phase with an optional flag or mask bit that the analysis sets, the
 * step function, the run error its failure gives, and its log formats and paths. RunMigrationPhase
 * walks one phase's rows in table order and runs those whose flag value is set. AnySelected asks
 * the same selection question without running anything. GateHolds evaluates only build ranges and
 * leaves the other gate kinds to the analysis.
 */
#include "updater/migrate/migration_table.h"
#include "updater/migrate/migration_steps.h"

#include "updater/run/run_error.h"
#include "updater/run/run_state.h"

#include <quor/file.h>
#include <quor/net.h>

#include <cstring>

namespace updt::migrate {

namespace {

// The lower bound is 0, so UpTo(659) holds for every build from 0 through 659 inclusive. When
// unitCheck is given, the unit must also pass it, as copy-mtu-to-bond0 does with Bond0NeedsOwnMTU.
constexpr BuildGate UpTo(int maxBuild, bool (*unitCheck)(void) = nullptr)
{
    return {BuildGate::kBuildRange, 0, maxBuild, unitCheck};
}
// Both ends are inclusive, so Between(401, 424) holds for 401 and for 424, with no unit check.
constexpr BuildGate Between(int minBuild, int maxBuild)
{
    return {.kind = BuildGate::kBuildRange, .minBuild = minBuild, .maxBuild = maxBuild};
}
// These three carry no range, and GateHolds returns false for each. A kEveryRun row here has no
// pFlag, so StepSelected always picks it.
constexpr BuildGate kEveryRun = {.kind = BuildGate::kEveryRun};
constexpr BuildGate kOtherFacts = {.kind = BuildGate::kOtherFacts};
constexpr BuildGate kNever = {.kind = BuildGate::kNever};

// File names one path that a step changes or removes. BackupTargets names a directory whose
// targets' configuration backups the step works on.
constexpr TouchedPath File(const char *szPath)
{
    return {TouchedPath::kFile, szPath};
}
constexpr TouchedPath BackupTargets(const char *szDir)
{
    return {TouchedPath::kBackupTargets, szDir};
}

// The texts of the removals whose failure names the path through "[%s]".
constexpr const char *kFailedToUpdate = "%s:%d(%s) Failed to update [%s], errno=(%d)[%s]";
// Both MTU rows share this text, so their failures read alike in the log.
constexpr const char *kMTUValueFailed = "%s(%d) Failed to update MTUValue in /etc/quorinfo.conf.";

using enum Phase;

// Rows are grouped by phase, and RunMigrationPhase filters by phase, so position matters only
// among rows of the same phase. Unset fields keep bit 1, nRunError 0 and empty texts and paths.
// This is why most configuration rows only log a failure without failing the run.
const MigrationStep kSteps[] = {
    // The FIS directory repair runs before these; its flag follows from the unit, not the build.
    {.szName = "fix-ftp-passive-ports",
     .gate = UpTo(659),
     .phase = kPreFlash,
     .pFlag = &gblFixFTPPassivePortRange,
     .run = FixFtpPassivePorts,
     .nRunError = RUN_ERR_MIGRATION},
    {.szName = "rsyncd-without-chroot",
     .gate = UpTo(483),
     .phase = kPreFlash,
     .pFlag = &gblUpdateRsyncdConf,
     .run = RsyncdWithoutChroot},
    {.szName = "check-rsyncd-secrets",
     .gate = UpTo(552),
     .phase = kPreFlash,
     .pFlag = &gblUpdateRsyncdSecrets,
     .run = CheckRsyncdSecrets},
    {.szName = "add-smmsp-group",
     .gate = UpTo(555),
     .phase = kPreFlash,
     .pFlag = &gblUpdateSmmspGroup,
     .run = AddSmmspGroup},
    {.szName = "usb-backup-to-local-backup",
     .gate = UpTo(681),
     .phase = kPreFlash,
     .pFlag = &gblConvertUSBBackup,
     .run = ConvertUsbBackup},
    {.szName = "convert-net-backup-sets",
     .gate = UpTo(770),
     .phase = kPreFlash,
     .pFlag = &gblConvertNetBackup,
     .run = ConvertNetBackup,
     .rgPaths = {BackupTargets("/var/services/NetBackup")}},
    {.szName = "convert-codepage-keys",
     .gate = UpTo(807),
     .phase = kPreFlash,
     .pFlag = &gblConvertCodepage,
     .run = ConvertCodepageKeys,
     .rgszLog = {"%s(%d): cannot lock /etc/quorinfo.conf, codepage_apple kept"}},

    {.szName = "open-photo-attr-dirs",
     .gate = UpTo(702),
     .phase = kAfterFlash,
     .pFlag = &gblFixPhotoAttrDirMode,
     .run = OpenPhotoAttrDirs},

    {.szName = "add-photo-columns",
     .gate = Between(401, 424),
     .phase = kDatabase,
     .pFlag = &gnDatabaseUpgradeMask,
     .bit = 1,
     .run = AddPhotoColumns},
    {.szName = "add-video-tables",
     .gate = Between(401, 481),
     .phase = kDatabase,
     .pFlag = &gnDatabaseUpgradeMask,
     .bit = 2,
     .run = AddVideoTables,
     .rgszLog = {"Update photo db to add video tables"},
     .blServerVersion = true},
    {.szName = "drop-mediaserver-db",
     .gate = UpTo(867),
     .phase = kDatabase,
     .pFlag = &gblDropMediaServerDB,
     .run = DropMediaServerDb},
    {.szName = "dump-databases",
     .gate = UpTo(882),
     .phase = kDatabase,
     .pFlag = &gblDumpDatabases,
     .run = DumpDatabases,
     .rgszLog = {"%s(%d): the databases were not all saved in %s/.@pgsql_upgrade"},
     .blServerVersion = true},

    {.szName = "remove-appletalk-script",
     .gate = UpTo(107),
     .phase = kConfiguration,
     .pFlag = &gblRemoveRcAtalk,
     .run = RemoveFile,
     .nRunError = RUN_ERR_UPDATE_CONFIG,
     .rgszLog = {kFailedToUpdate},
     .rgPaths = {File("/usr/quor/etc/rc.atalk")}},
    {.szName = "remove-papd-conf",
     .gate = UpTo(210),
     .phase = kConfiguration,
     .pFlag = &gblRemovePapdConf,
     .run = RemoveFile,
     .nRunError = RUN_ERR_UPDATE_CONFIG,
     .rgszLog = {kFailedToUpdate},
     .rgPaths = {File("/usr/quor/etc/papd.conf")}},
    {.szName = "add-ftp-account",
     .gate = UpTo(229),
     .phase = kConfiguration,
     .pFlag = &gblAddFtpAccount,
     .run = AddFtpAccount,
     .nRunError = RUN_ERR_UPDATE_CONFIG,
     .rgszLog = {"%s (%d) Failed to add ftp user/group."}},
    {.szName = "remove-profile",
     .gate = UpTo(250),
     .phase = kConfiguration,
     .pFlag = &gblRemoveProfile,
     .run = RemoveFileNamedInText,
     .nRunError = RUN_ERR_UPDATE_CONFIG,
     .rgszLog = {"%s:%d(%s) Failed to remove /etc/profile, errno=(%d)[%s]"},
     .rgPaths = {File("/etc/profile")}},
    {.szName = "remove-jumbo-frame-script",
     .gate = UpTo(251),
     .phase = kConfiguration,
     .pFlag = &gblRemoveJumboFrameScript,
     .run = RemoveFileNamedInText,
     .nRunError = RUN_ERR_UPDATE_CONFIG,
     .rgszLog = {"%s:%d(%s) Failed to remove /usr/quor/etc/rc.d, errno=(%d)[%s]"},
     .rgPaths = {File("/usr/quor/etc/rc.d/S78JumboFrame.sh")}},
    {.szName = "remove-manutil-conf",
     .gate = kEveryRun,
     .phase = kConfiguration,
     .run = RemoveFile,
     .nRunError = RUN_ERR_UPDATE_CONFIG,
     .rgszLog = {kFailedToUpdate},
     .rgPaths = {File("/usr/quor/etc/manutil.conf")}},
    {.szName = "save-writeable-area",
     .gate = kOtherFacts,
     .phase = kConfiguration,
     .pFlag = &gblWriteablePartition,
     .run = SaveWriteableArea,
     .nRunError = RUN_ERR_UPDATE_CONFIG,
     .rgszLog = {"%s:%d(%s) Failed to remove /etc/rc, errno=(%d)[%s]",
                 "%s:%d(%s) Failed to remove /etc/fstab, errno=(%d)[%s]",
                 "%s:%d(%s) Failed to execute szCmd=[%s], errno=(%d)[%s]"},
     .rgPaths = {File("/etc/rc"), File("/etc/fstab")}},
    {.szName = "remove-php-ini",
     .gate = kEveryRun,
     .phase = kConfiguration,
     .run = RemoveFileNamedInText,
     .rgszLog = {"%s:%d(%s) Failed to remove /usr/quor/etc/php.ini, errno=(%d)[%s]"},
     .rgPaths = {File("/usr/quor/etc/php.ini")}},
    {.szName = "crontab-drop-vacuumdb",
     .gate = kEveryRun,
     .phase = kConfiguration,
     .run = CrontabDropVacuumdb,
     .rgszLog = {"%s(%d) Failed to remove vacuumdb from crontab."}},
    {.szName = "crontab-drop-html-cleanup",
     .gate = kEveryRun,
     .phase = kConfiguration,
     .run = CrontabDropHtmlCleanup,
     .rgszLog = {"%s(%d) Failed to remove \"rm -f /var/log/*.html\" from crontab."}},
    {.szName = "lower-jumbo-mtu",
     .gate = UpTo(308),
     .phase = kConfiguration,
     .pFlag = &gblConvertMTUValue,
     .run = LowerJumboMtu,
     .rgszLog = {kMTUValueFailed}},
    {.szName = "move-mtu-to-eth0",
     .gate = UpTo(547),
     .phase = kConfiguration,
     .pFlag = &gblMoveMTUValue,
     .run = MoveMtuToEth0,
     .rgszLog = {kMTUValueFailed}},
    {.szName = "rewrite-passwd-homes",
     .gate = UpTo(770),
     .phase = kConfiguration,
     .pFlag = &gblRewritePasswdHome,
     .run = RewritePasswdHomes,
     .rgszLog = {"%s(%d) Rewrite /etc/passwd user home failed."}},
    {.szName = "create-user-conf",
     .gate = UpTo(770),
     .phase = kConfiguration,
     .pFlag = &gblCreateUserConfigFile,
     .run = CreateUserConf,
     .rgszLog = {"%s(%d) Create /etc/quoruser failed."}},
    {.szName = "add-mail-users",
     .gate = UpTo(775),
     .phase = kConfiguration,
     .pFlag = &gblCreateMailUsers,
     .run = AddMailUsers,
     .rgszLog = {"%s(%d) Create postwell users failed."}},
    {.szName = "copy-mtu-to-bond0",
     .gate = UpTo(865, Bond0NeedsOwnMTU),
     .phase = kConfiguration,
     .pFlag = &gblCopyBond0MTU,
     .run = CopyMtuToBond0,
     .rgszLog = {"%s:%d Failed to update [%s] in /etc/quorinfo.conf."}},
    {.szName = "ftp-write-only-flag",
     .gate = UpTo(867),
     .phase = kConfiguration,
     .pFlag = &gblConvertFTPWriteOnly,
     .run = ConvertFtpWriteOnly,
     .rgszLog = {"%s (%d) Failed to convert FTP write only flag"}},
    {.szName = "remove-adaptive-load-balancing",
     .gate = UpTo(886),
     .phase = kConfiguration,
     .pFlag = &gblRemoveALB,
     .run = RemoveAdaptiveLoadBalancing,
     .rgszLog = {"%s (%d) Failed to remove ALB"}},
    {.szName = "ftp-block-ip-to-auto-block",
     .gate = UpTo(886),
     .phase = kConfiguration,
     .pFlag = &gblConvertFTPBlockIP,
     .run = ConvertFtpBlockIp,
     .rgszLog = {"%s:%d AutoBlockConvertFTPBlockIP() failed!!"}},
    // The texts go with the files: removing and linking the first, then the second.
    {.szName = "relink-squeeze-errmsg",
     .gate = UpTo(887),
     .phase = kConfiguration,
     .pFlag = &gblRelinkSqueezeErrmsg,
     .run = RelinkSqueezeErrmsg,
     .rgszLog = {"%s(%d) Failed to remove errmsg.sys in Squeeze Center.",
                 "%s(%d) Failed to link errmsg.sys in Squeeze Center from system.",
                 "%s(%d) Failed to remove errmsg.txt in Squeeze Center.",
                 "%s(%d) Failed to link errmsg.txt in Squeeze Center from system."},
     .rgPaths = {File("/var/packages/SqueezeCenter/target/MySQL/errmsg.sys"),
                 File("/var/packages/SqueezeCenter/target/MySQL/errmsg.txt")}},
    {.szName = "remove-event-test-key",
     .gate = UpTo(902),
     .phase = kConfiguration,
     .pFlag = &gblRemoveEventTestKey,
     .run = RemoveEventTestKey,
     .rgszLog = {"%s:%d Fail to remove key [eventtest] from %s, quorerr=[0x%04X]"}},
    // Left clear for every installed build, so the password files keep their permissions.
    {.szName = "restrict-password-files",
     .gate = kNever,
     .phase = kConfiguration,
     .pFlag = &gblRestrictPasswordFiles,
     .run = RestrictPasswordFiles,
     .rgPaths = {File("/usr/quor/etc/private/smbpasswd"), File("/etc/shadow")}},
};

} // namespace

// Returns the whole static array as a span, covering every phase's rows in table order.
std::span<const MigrationStep> MigrationSteps()
{
    return kSteps;
}

// Only a kBuildRange gate can hold; any other kind returns false whatever the build. The unitCheck
// runs only after the build is in range, so copy-mtu-to-bond0's gate asks Bond0NeedsOwnMTU only
// for builds 0 to 865.
bool GateHolds(const BuildGate &gate, int build)
{
    return gate.kind == BuildGate::kBuildRange && build >= gate.minBuild && build <= gate.maxBuild &&
           (!gate.unitCheck || gate.unitCheck());
}

// A row without a flag always runs. Otherwise the flag is masked with bit: add-video-tables (bit
// 2) is selected by a mask of 3 (3 & 2 = 2) but not by a mask of 1 (1 & 2 = 0).
bool StepSelected(const MigrationStep &step)
{
    return !step.pFlag || (*step.pFlag & step.bit) != 0;
}

// Returns true at the first selected row of the phase that passes pick, and a null pick accepts
// every selected row. A pick testing blServerVersion, for instance, tells whether the version must
// be asked at all.
bool AnySelected(Phase phase, bool (*pick)(const MigrationStep &))
{
    for (const MigrationStep &step : kSteps)
        if (step.phase == phase && StepSelected(step) && (!pick || pick(step)))
            return true;
    return false;
}

int RunMigrationPhase(Phase phase, const StepContext &context)
{
    // Keeps only the first deciding error after the flash. Later failures neither stop the loop
    // nor replace it.
    int error = 0;
    for (const MigrationStep &step : kSteps) {
        if (step.phase != phase || !StepSelected(step))
            continue;
        // A failed row whose nRunError is 0 is left to its own log, and the loop moves on.
        if (step.run(step, context) == 0 || step.nRunError == 0)
            continue;
        // Before the flash the old system is still whole: the run stops there rather than
        // write the flash over settings it could not convert.
        if (phase == kPreFlash)
            return step.nRunError;
        // For example, if remove-appletalk-script and add-ftp-account both fail, every later row
        // still runs, and the first one's RUN_ERR_UPDATE_CONFIG is what the phase returns.
        if (error == 0)
            error = step.nRunError;
    }
    // Returns 0 when every selected step succeeded or each failure had nRunError 0.
    return error;
}

bool Bond0NeedsOwnMTU()
{
    SLIBNETIFINFO rgIf[8];
    // Exactly one non-slave interface, named bond0, must be reported. A count of 0 or of several,
    // or any other name, returns false.
    if (SLIBNetGetInterfaceInfo(rgIf, 8, SLIB_NET_IF_NO_SLAVE) != 1 || std::strcmp(rgIf[0].szName, "bond0") != 0)
        return false;
    // Any result of 0 or below, including a failed read, counts as no bond0_mtu key yet, so the
    // copy is needed.
    return SLIBFileGetKeyValue("/etc/quorinfo.conf", "bond0_mtu", nullptr, 0, 0) <= 0;
}

} // namespace updt::migrate
