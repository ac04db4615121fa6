#include "updater/migrate/migrate.h"
#include "updater/migrate/migration_steps.h"
#include "updater/migrate/update_config_internal.h"

#include "updater/analysis/analysis.h"
#include "updater/report/report.h"
#include "updater/run/execute.h"
#include "updater/run/run_state.h"

#include <quor/error.h>
#include <quor/file.h>
#include <quor/lock.h>

#include <glob.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace quor::migrate;
using updt::migrate::MigrationStep;
using updt::migrate::StepContext;

namespace {

constexpr const char *kQuorInfo = "/etc/quorinfo.conf";
// The log of every step names the configuration update.
constexpr const char *kUpdateConfig = "UPDTUpdateConfig";

// Removal whose failure message names the file in its own text.
bool remove_with_message(const char *szPath, const char *szFormat)
{
    if (remove_file(szPath) == 0)
        return true;
    syslog(LOG_ERR, szFormat, QUOR_FILE, __LINE__, kUpdateConfig, errno, std::strerror(errno));
    return false;
}

bool run_logged(const char *szFormat, const char *szDisplay, const std::vector<const char *> &argv)
{
    std::vector<const char *> v(argv);
    v.push_back(nullptr);
    if (UPDTExecuteArgv(szDisplay, v.data()) == 0)
        return true;
    syslog(LOG_ERR, szFormat, QUOR_FILE, __LINE__, kUpdateConfig, szDisplay, errno, std::strerror(errno));
    return false;
}

// A step that rewrites shared files under their locks: its failure is a non-zero result.
int locked_step(const MigrationStep &step, int request, const char *szName, int (*fn)(void))
{
    if (run_locked(request, szName, fn) == 0)
        return 0;
    syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__);
    return -1;
}

} // namespace

namespace updt::migrate {

int RemoveFile(const MigrationStep &step, const StepContext &)
{
    const char *szPath = step.rgPaths[0].szPath;
    if (remove_file(szPath) == 0)
        return 0;
    syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__, kUpdateConfig, szPath, errno, std::strerror(errno));
    return -1;
}

int RemoveFileNamedInText(const MigrationStep &step, const StepContext &)
{
    return remove_with_message(step.rgPaths[0].szPath, step.rgszLog[0]) ? 0 : -1;
}

int AddFtpAccount(const MigrationStep &step, const StepContext &)
{
    if (run_locked(QUOR_LOCK_PW | QUOR_LOCK_GR, "AddFTPUserAndGroup", AddFTPUserAndGroup) >= 0)
        return 0;
    syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__);
    return -1;
}

// The first flash layout kept the configuration and logs under "/writeable", which the new
// layout no longer mounts: a copy goes to the data volume. The volume path comes from the
// command line, so both programs get it as one argument and the file names are expanded here.
int SaveWriteableArea(const MigrationStep &step, const StepContext &)
{
    bool ok = remove_with_message(step.rgPaths[0].szPath, step.rgszLog[0]);
    ok = remove_with_message(step.rgPaths[1].szPath, step.rgszLog[1]) && ok;

    const std::string saved = std::string(UPDTRunState().szUpdateVolume) + "/s@vedconfig";
    std::string display = "/bin/mkdir -p " + saved;
    ok = run_logged(step.rgszLog[2], display.c_str(), {"/bin/mkdir", "-p", "--", saved.c_str()}) && ok;

    display = "/bin/cp -a /writeable/configs/* /writeable/logs/* " + saved;
    glob_t g{};
    // A pattern that matches nothing (an empty "/writeable/logs") has nothing to save; handed
    // to cp as it is, it would fail the step on every run.
    int rc = glob("/writeable/configs/*", 0, nullptr, &g);
    if (rc != 0 && rc != GLOB_NOMATCH) {
        globfree(&g);
        return -1;
    }
    rc = glob("/writeable/logs/*", g.gl_pathc ? GLOB_APPEND : 0, nullptr, &g);
    if (rc != 0 && rc != GLOB_NOMATCH) {
        globfree(&g);
        return -1;
    }
    if (g.gl_pathc > 0) {
        std::vector<const char *> argv = {"/bin/cp", "-a", "--"};
        for (std::size_t i = 0; i < g.gl_pathc; ++i)
            argv.push_back(g.gl_pathv[i]);
        argv.push_back(saved.c_str());
        ok = run_logged(step.rgszLog[2], display.c_str(), argv) && ok;
    }
    globfree(&g);
    return ok ? 0 : -1;
}

int CrontabDropVacuumdb(const MigrationStep &step, const StepContext &)
{
    if (crontab_drop_lines("vacuumdb") < 0)
        syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__);
    return 0;
}

int CrontabDropHtmlCleanup(const MigrationStep &step, const StepContext &)
{
    if (crontab_drop_lines("/bin/rm -f /var/log/*.html") < 0)
        syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__);
    return 0;
}

// The jumbo-frame values of older builds; the move to the per-interface key comes after.
int LowerJumboMtu(const MigrationStep &step, const StepContext &)
{
    char szValue[32] = {};
    if (SLIBFileGetKeyValue(kQuorInfo, "MTUValue", szValue, sizeof szValue, 0) <= 0)
        return 0;
    const char *szNew = !std::strcmp(szValue, "4074") ? "4000" : !std::strcmp(szValue, "9000") ? "8000" : nullptr;
    if (szNew && QUORINFOSetKeyValue("MTUValue", szNew) < 0)
        syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__);
    return 0;
}

int MoveMtuToEth0(const MigrationStep &step, const StepContext &)
{
    char szValue[32] = {};
    int r = SLIBFileGetKeyValue(kQuorInfo, "MTUValue", szValue, sizeof szValue, 0);
    if (r < 0) {
        syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__);
        return 0;
    }
    if (r > 0 && QUORINFOSetKeyValue("eth0_mtu", szValue) < 0) {
        // The old key stays, so the value is not lost and a later run can move it.
        syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__);
        return 0;
    }
    if (remove_settings_key("MTUValue") < 0)
        syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__);
    return 0;
}

// These steps only log: their failures do not decide the configuration update's result.
int RewritePasswdHomes(const MigrationStep &step, const StepContext &)
{
    return locked_step(step, QUOR_LOCK_PW, "RewritePasswdUserHome", RewritePasswdUserHome);
}

int CreateUserConf(const MigrationStep &step, const StepContext &)
{
    return locked_step(step, QUOR_LOCK_PW, "CreateUserConfFile", CreateUserConfFile);
}

int AddMailUsers(const MigrationStep &step, const StepContext &)
{
    return locked_step(step, QUOR_LOCK_PW | QUOR_LOCK_GR, "CreateMailUsers", CreateMailUsers);
}

// The run may have lowered eth0 to 1500 for the flash stage; the unit's own value is the one
// from before the run.
int CopyMtuToBond0(const MigrationStep &step, const StepContext &)
{
    char szValue[32] = {};
    const char *szBefore = UPDTEth0MTUBeforeRun();
    if (szBefore) {
        std::snprintf(szValue, sizeof szValue, "%s", szBefore);
    } else if (SLIBFileGetKeyValue(kQuorInfo, "eth0_mtu", szValue, sizeof szValue, 0) <= 0) {
        return 0;
    }
    if (QUORINFOSetKeyValue("bond0_mtu", szValue) < 0)
        syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__, "bond0_mtu");
    return 0;
}

int ConvertFtpWriteOnly(const MigrationStep &step, const StepContext &)
{
    return locked_step(step, QUOR_LOCK_SMB, "ConvertFTPWriteOnlyFlag", ConvertFTPWriteOnlyFlag);
}

int RemoveAdaptiveLoadBalancing(const MigrationStep &step, const StepContext &)
{
    if (RemoveALB() == 0)
        return 0;
    syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__);
    return -1;
}

int ConvertFtpBlockIp(const MigrationStep &step, const StepContext &)
{
    if (AutoBlockConvertFTPBlockIP() >= 0)
        return 0;
    syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__);
    return -1;
}

// The package's own copies of the message files become links to the system's.
int RelinkSqueezeErrmsg(const MigrationStep &step, const StepContext &)
{
    const char *const rgszSystem[] = {"/usr/quor/mysql/share/mysql/english/errmsg.sys",
                                      "/usr/quor/mysql/share/mysql/errmsg.txt"};
    for (int i = 0; i < 2; ++i) {
        const char *szPackage = step.rgPaths[i].szPath;
        char szLink[2048];
        if (readlink(szPackage, szLink, sizeof szLink) >= 0 || errno != EINVAL)
            continue;
        if (unlink(szPackage) != 0) {
            quor::file::note_write_failure();
            syslog(LOG_ERR, step.rgszLog[2 * i], QUOR_FILE, __LINE__);
        }
        if (symlink(rgszSystem[i], szPackage) != 0) {
            quor::file::note_write_failure();
            syslog(LOG_ERR, step.rgszLog[2 * i + 1], QUOR_FILE, __LINE__);
        }
    }
    return 0;
}

int RemoveEventTestKey(const MigrationStep &step, const StepContext &)
{
    if (remove_settings_key("eventtest") <= 0)
        syslog(LOG_ERR, step.rgszLog[0], QUOR_FILE, __LINE__, kQuorInfo, SLIBErrorGet());
    return 0;
}

// The password files lose every permission of other users.
int RestrictPasswordFiles(const MigrationStep &step, const StepContext &)
{
    for (const auto &path : step.rgPaths) {
        struct stat st;
        if (stat(path.szPath, &st) == 0 && chmod(path.szPath, st.st_mode & 07777 & ~S_IRWXO) != 0)
            quor::file::note_write_failure();
    }
    return 0;
}

} // namespace updt::migrate

// Each step stands alone: a failure is logged and the next step runs. The steps that decide the
// result do so by their own outcome; in every step, a settings file that could not be written
// does.
extern "C" int UPDTUpdateConfig(void)
{
    const SettingsWrites writes;
    int result = updt::migrate::RunMigrationPhase(updt::migrate::Phase::kConfiguration) == 0 ? 0 : -1;
    if (writes.failed()) {
        syslog(LOG_ERR, "%s:%d(%s) a settings file could not be written, the configuration update failed", QUOR_FILE,
               __LINE__, kUpdateConfig);
        result = -1;
    }
    return result;
}
