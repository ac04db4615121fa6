#include "updater/migrate/migrate.h"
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

namespace {

constexpr const char *kQuorInfo = "/etc/quorinfo.conf";

// Removal whose failure is logged with the path.
bool remove_logged(const char *szPath)
{
    if (remove_file(szPath) == 0)
        return true;
    syslog(LOG_ERR, "%s:%d(%s) Failed to update [%s], errno=(%d)[%s]", QUOR_FILE, __LINE__, "UPDTUpdateConfig", szPath,
           errno, std::strerror(errno));
    return false;
}

// Removal whose failure message names the file in its own text.
bool remove_with_message(const char *szPath, const char *szFormat)
{
    if (remove_file(szPath) == 0)
        return true;
    syslog(LOG_ERR, szFormat, QUOR_FILE, __LINE__, "UPDTUpdateConfig", errno, std::strerror(errno));
    return false;
}

bool run_logged(const char *szDisplay, const std::vector<const char *> &argv)
{
    std::vector<const char *> v(argv);
    v.push_back(nullptr);
    if (UPDTExecuteArgv(szDisplay, v.data()) == 0)
        return true;
    syslog(LOG_ERR, "%s:%d(%s) Failed to execute szCmd=[%s], errno=(%d)[%s]", QUOR_FILE, __LINE__, "UPDTUpdateConfig",
           szDisplay, errno, std::strerror(errno));
    return false;
}

// The first flash layout kept the configuration and logs under "/writeable", which the new
// layout no longer mounts: a copy goes to the data volume. The volume path comes from the
// command line, so both programs get it as one argument and the file names are expanded here.
bool save_writeable_area()
{
    bool ok = remove_with_message("/etc/rc", "%s:%d(%s) Failed to remove /etc/rc, errno=(%d)[%s]");
    ok = remove_with_message("/etc/fstab", "%s:%d(%s) Failed to remove /etc/fstab, errno=(%d)[%s]") && ok;

    const std::string saved = std::string(gszUpdateVolume) + "/s@vedconfig";
    std::string display = "/bin/mkdir -p " + saved;
    ok = run_logged(display.c_str(), {"/bin/mkdir", "-p", "--", saved.c_str()}) && ok;

    display = "/bin/cp -a /writeable/configs/* /writeable/logs/* " + saved;
    glob_t g{};
    // A pattern that matches nothing (an empty "/writeable/logs") has nothing to save; handed
    // to cp as it is, it would fail the step on every run.
    int rc = glob("/writeable/configs/*", 0, nullptr, &g);
    if (rc != 0 && rc != GLOB_NOMATCH) {
        globfree(&g);
        return false;
    }
    rc = glob("/writeable/logs/*", g.gl_pathc ? GLOB_APPEND : 0, nullptr, &g);
    if (rc != 0 && rc != GLOB_NOMATCH) {
        globfree(&g);
        return false;
    }
    if (g.gl_pathc > 0) {
        std::vector<const char *> argv = {"/bin/cp", "-a", "--"};
        for (std::size_t i = 0; i < g.gl_pathc; ++i)
            argv.push_back(g.gl_pathv[i]);
        argv.push_back(saved.c_str());
        ok = run_logged(display.c_str(), argv) && ok;
    }
    globfree(&g);
    return ok;
}

// Steps 11 and 12: the jumbo-frame values of older builds, then the per-interface key.
void convert_mtu_value()
{
    char szValue[32] = {};
    if (SLIBFileGetKeyValue(kQuorInfo, "MTUValue", szValue, sizeof szValue, 0) <= 0)
        return;
    const char *szNew = !std::strcmp(szValue, "4074") ? "4000" : !std::strcmp(szValue, "9000") ? "8000" : nullptr;
    if (szNew && QUORINFOSetKeyValue("MTUValue", szNew) < 0)
        syslog(LOG_ERR, "%s(%d) Failed to update MTUValue in /etc/quorinfo.conf.", QUOR_FILE, __LINE__);
}

void move_mtu_value()
{
    char szValue[32] = {};
    int r = SLIBFileGetKeyValue(kQuorInfo, "MTUValue", szValue, sizeof szValue, 0);
    if (r < 0) {
        syslog(LOG_ERR, "%s(%d) Failed to update MTUValue in /etc/quorinfo.conf.", QUOR_FILE, __LINE__);
        return;
    }
    if (r > 0 && QUORINFOSetKeyValue("eth0_mtu", szValue) < 0) {
        // The old key stays, so the value is not lost and a later run can move it.
        syslog(LOG_ERR, "%s(%d) Failed to update MTUValue in /etc/quorinfo.conf.", QUOR_FILE, __LINE__);
        return;
    }
    if (remove_settings_key("MTUValue") < 0)
        syslog(LOG_ERR, "%s(%d) Failed to update MTUValue in /etc/quorinfo.conf.", QUOR_FILE, __LINE__);
}

// Step 16. The run may have lowered eth0 to 1500 for the flash stage; the unit's own value is
// the one from before the run.
void copy_bond0_mtu()
{
    char szValue[32] = {};
    const char *szBefore = UPDTEth0MTUBeforeRun();
    if (szBefore) {
        std::snprintf(szValue, sizeof szValue, "%s", szBefore);
    } else if (SLIBFileGetKeyValue(kQuorInfo, "eth0_mtu", szValue, sizeof szValue, 0) <= 0) {
        return;
    }
    if (QUORINFOSetKeyValue("bond0_mtu", szValue) < 0)
        syslog(LOG_ERR, "%s:%d Failed to update [%s] in /etc/quorinfo.conf.", QUOR_FILE, __LINE__, "bond0_mtu");
}

// Step 20: the package's own copies of the message files become links to the system's.
void relink_squeeze_errmsg()
{
    const struct {
        const char *szPackage, *szSystem, *szRemoveMsg, *szLinkMsg;
    } pairs[] = {
        {"/var/packages/SqueezeCenter/target/MySQL/errmsg.sys", "/usr/quor/mysql/share/mysql/english/errmsg.sys",
         "%s(%d) Failed to remove errmsg.sys in Squeeze Center.",
         "%s(%d) Failed to link errmsg.sys in Squeeze Center from system."},
        {"/var/packages/SqueezeCenter/target/MySQL/errmsg.txt", "/usr/quor/mysql/share/mysql/errmsg.txt",
         "%s(%d) Failed to remove errmsg.txt in Squeeze Center.",
         "%s(%d) Failed to link errmsg.txt in Squeeze Center from system."},
    };
    for (const auto &p : pairs) {
        char szLink[2048];
        if (readlink(p.szPackage, szLink, sizeof szLink) >= 0 || errno != EINVAL)
            continue;
        if (unlink(p.szPackage) != 0) {
            quor::file::note_write_failure();
            syslog(LOG_ERR, p.szRemoveMsg, QUOR_FILE, __LINE__);
        }
        if (symlink(p.szSystem, p.szPackage) != 0) {
            quor::file::note_write_failure();
            syslog(LOG_ERR, p.szLinkMsg, QUOR_FILE, __LINE__);
        }
    }
}

// Step 22: the password files lose every permission of other users.
void restrict_password_files()
{
    for (const char *szPath : {"/usr/quor/etc/private/smbpasswd", "/etc/shadow"}) {
        struct stat st;
        if (stat(szPath, &st) == 0 && chmod(szPath, st.st_mode & 07777 & ~S_IRWXO) != 0)
            quor::file::note_write_failure();
    }
}

} // namespace

// Each step stands alone: a failure is logged and the next step runs. Steps 1 to 7 decide the
// result by their own outcome; in every step, a settings file that could not be written does.
extern "C" int UPDTUpdateConfig(void)
{
    const SettingsWrites writes;
    int result = 0;
    auto counts = [&result](bool ok) {
        if (!ok)
            result = -1;
    };

    if (gblRemoveRcAtalk)
        counts(remove_logged("/usr/quor/etc/rc.atalk"));
    if (gblRemovePapdConf)
        counts(remove_logged("/usr/quor/etc/papd.conf"));
    if (gblAddFtpAccount && run_locked(QUOR_LOCK_PW | QUOR_LOCK_GR, "AddFTPUserAndGroup", AddFTPUserAndGroup) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to add ftp user/group.", QUOR_FILE, __LINE__);
        result = -1;
    }
    if (gblRemoveProfile)
        counts(remove_with_message("/etc/profile", "%s:%d(%s) Failed to remove /etc/profile, errno=(%d)[%s]"));
    if (gblRemoveJumboFrameScript)
        counts(remove_with_message("/usr/quor/etc/rc.d/S78JumboFrame.sh",
                                   "%s:%d(%s) Failed to remove /usr/quor/etc/rc.d, errno=(%d)[%s]"));
    counts(remove_logged("/usr/quor/etc/manutil.conf"));
    if (gblWriteablePartition)
        counts(save_writeable_area());

    remove_with_message("/usr/quor/etc/php.ini", "%s:%d(%s) Failed to remove /usr/quor/etc/php.ini, errno=(%d)[%s]");
    if (crontab_drop_lines("vacuumdb") < 0)
        syslog(LOG_ERR, "%s(%d) Failed to remove vacuumdb from crontab.", QUOR_FILE, __LINE__);
    if (crontab_drop_lines("/bin/rm -f /var/log/*.html") < 0)
        syslog(LOG_ERR, "%s(%d) Failed to remove \"rm -f /var/log/*.html\" from crontab.", QUOR_FILE, __LINE__);
    if (gblConvertMTUValue)
        convert_mtu_value();
    if (gblMoveMTUValue)
        move_mtu_value();

    if (gblRewritePasswdHome && run_locked(QUOR_LOCK_PW, "RewritePasswdUserHome", RewritePasswdUserHome) != 0)
        syslog(LOG_ERR, "%s(%d) Rewrite /etc/passwd user home failed.", QUOR_FILE, __LINE__);
    if (gblCreateUserConfigFile && run_locked(QUOR_LOCK_PW, "CreateUserConfFile", CreateUserConfFile) != 0)
        syslog(LOG_ERR, "%s(%d) Create /etc/quoruser failed.", QUOR_FILE, __LINE__);
    if (gblCreateMailUsers && run_locked(QUOR_LOCK_PW | QUOR_LOCK_GR, "CreateMailUsers", CreateMailUsers) != 0)
        syslog(LOG_ERR, "%s(%d) Create postwell users failed.", QUOR_FILE, __LINE__);

    if (gblCopyBond0MTU)
        copy_bond0_mtu();

    if (gblConvertFTPWriteOnly && run_locked(QUOR_LOCK_SMB, "ConvertFTPWriteOnlyFlag", ConvertFTPWriteOnlyFlag) != 0)
        syslog(LOG_ERR, "%s (%d) Failed to convert FTP write only flag", QUOR_FILE, __LINE__);
    if (gblRemoveALB && RemoveALB() != 0)
        syslog(LOG_ERR, "%s (%d) Failed to remove ALB", QUOR_FILE, __LINE__);
    if (gblConvertFTPBlockIP && AutoBlockConvertFTPBlockIP() < 0)
        syslog(LOG_ERR, "%s:%d AutoBlockConvertFTPBlockIP() failed!!", QUOR_FILE, __LINE__);

    if (gblRelinkSqueezeErrmsg)
        relink_squeeze_errmsg();
    if (gblRemoveEventTestKey && remove_settings_key("eventtest") <= 0)
        syslog(LOG_ERR, "%s:%d Fail to remove key [eventtest] from %s, quorerr=[0x%04X]", QUOR_FILE, __LINE__,
               kQuorInfo, SLIBErrorGet());
    if (gblRestrictPasswordFiles)
        restrict_password_files();
    if (writes.failed()) {
        syslog(LOG_ERR, "%s:%d(%s) a settings file could not be written, the configuration update failed", QUOR_FILE,
               __LINE__, "UPDTUpdateConfig");
        result = -1;
    }
    return result;
}
