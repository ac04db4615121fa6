#include "updater/run/run_error.h"
#include "updater/analysis/analysis.h"

#include <quor/error.h>
#include <quor/file.h>
#include <quor/lock.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <syslog.h>

#include "updater/analysis/analysis_internal.h"
#include "updater/report/report.h"
#include "updater/run/run_state.h"

namespace {

const char kInstalledVersion[] = "/etc.defaults/VERSION";
const char kDefaults[] = "/etc.defaults/quorinfo.conf";
const char kSettings[] = "/etc/quorinfo.conf";
const char kWriteable[] = "/writeable";

// The texts of one version description; buffers sized to the longest value accepted.
struct Version {
    char szMajor[5];
    char szMinor[5];
    char szPhase[17];
    char szBuild[9];
};

// A value longer than its buffer does not fit and counts as unreadable, as does an absent key.
template <size_t N> bool ReadKey(const char *szFile, const char *szKey, char (&buf)[N])
{
    buf[0] = '\0';
    return SLIBFileGetKeyValue(szFile, szKey, buf, static_cast<int>(N), 0) >= 1;
}

// Where a description's keys come from: the installed file, or the package's copy in memory.
struct Source {
    const char *szFile;
    const updt::PackageDescription *pDesc;

    bool Get(const char *szKey, char *buf, int size) const
    {
        buf[0] = '\0';
        if (pDesc)
            return updt::DescriptionValue(*pDesc, szKey, buf, static_cast<size_t>(size)) >= 1;
        return SLIBFileGetKeyValue(szFile, szKey, buf, size, 0) >= 1;
    }
};

// Reads the four version keys in order; rgMsg holds the log line of each one's failure.
bool ReadVersion(const Source &src, Version &v, const char *const (&rgMsg)[4])
{
    struct {
        const char *szKey;
        char *buf;
        int size;
    } const keys[4] = {
        {"majorversion", v.szMajor, sizeof(v.szMajor)},
        {"minorversion", v.szMinor, sizeof(v.szMinor)},
        {"buildphase", v.szPhase, sizeof(v.szPhase)},
        {"buildnumber", v.szBuild, sizeof(v.szBuild)},
    };
    for (int i = 0; i < 4; ++i) {
        if (!src.Get(keys[i].szKey, keys[i].buf, keys[i].size)) {
            syslog(LOG_ERR, rgMsg[i], __func__, __LINE__);
            return false;
        }
    }
    return true;
}

bool IsReadableVersionFile(const char *szPath)
{
    struct stat st;
    return stat(szPath, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IRUSR) && st.st_size > 0;
}

// Every writer of the settings file holds its lock, so no other program's rewrite is lost.
bool SetSettingLocked(const char *szKey, const char *szValue)
{
    if (ErrSLIBFileLock(QUOR_LOCK_QUORINFO | QUOR_LOCK_EX, 5) != 0)
        return false;
    bool ok = SLIBFileSetKeyValue(kSettings, szKey, szValue, "%s=\"%s\"\n") == 1;
    return ErrSLIBFileUnlock(QUOR_LOCK_QUORINFO) == 0 && ok;
}

// First-generation units keep their settings on a separate "/writeable" partition, which needs
// "defaultfs" and some free room.
int CheckWriteablePartition()
{
    gblWriteablePartition = 1;

    char szFs[80];
    if (!ReadKey(kSettings, "defaultfs", szFs)) {
        syslog(LOG_ERR, "%s:%d(%s): can not get [%s] in [%s]", QUOR_FILE, __LINE__, __func__, "defaultfs", kSettings);
        if (!ReadKey(kDefaults, "defaultfs", szFs)) {
            syslog(LOG_ERR, "%s:%d(%s): can not get [%s] in [%s]", QUOR_FILE, __LINE__, __func__, "defaultfs",
                   kDefaults);
            std::snprintf(szFs, sizeof(szFs), "%s", "reiserfs");
        }
        if (!SetSettingLocked("defaultfs", szFs)) {
            syslog(LOG_ERR, "%s:%d(%s): can not set [%s=%s] to %s", QUOR_FILE, __LINE__, __func__, "defaultfs", szFs,
                   kSettings);
            return RUN_ERR_DEFAULT_FS_KEY;
        }
    }

    struct statfs sfs;
    if (statfs(kWriteable, &sfs) == 0) {
        unsigned long long mbFree = static_cast<unsigned long long>(sfs.f_bavail) *
                                    static_cast<unsigned long long>(sfs.f_bsize) / (1024 * 1024);
        if (mbFree <= 1)
            return RUN_ERR_NO_ROOM;
    }
    return 0;
}

bool IsDirectory(const char *szPath)
{
    DIR *pDir = opendir(szPath);
    if (!pDir)
        return false;
    closedir(pDir);
    return true;
}

// After the versions and models passed: the unit's own conditions, the flags that follow from
// the installed build, and the log line of the upgrade. Its log lines name no function, so it
// stands apart from the checks above.
int AdmitToThisUnit(const Version &org, const Version &neu, int orgBuild, const char *szOrgUnique,
                    const char *szNewUnique, int64_t kbExtract)
{
    if (orgBuild <= 261 && updt::IsFirstGenerationModel(szNewUnique) && IsDirectory(kWriteable)) {
        int rc = CheckWriteablePartition();
        if (rc != 0)
            return rc;
    }
    if (orgBuild == 284 && gblJuniorModel && strncasecmp(szOrgUnique, "quorvane_powerpc_q90r+_1hd", 32) == 0)
        gblRecoverFISDirectory = 1;
    if (orgBuild <= 350)
        gblReserveMtdBuffer = 0;

    if (IsSystemPartitionSufficient(kbExtract) == 0) {
        UPDTSetMessage("System volume is insufficient to extract upgrade patch, please backup all files and "
                       "restore to factory default.");
        return RUN_ERR_NO_ROOM;
    }
    if (!gblRamdiskRoot)
        UPDTSetMigrationFlags(orgBuild);

    char szLog[256];
    std::snprintf(szLog, sizeof(szLog), "Upgrade from version %s.%s.%s.%s to version %s.%s.%s.%s", org.szMajor,
                  org.szMinor, org.szPhase, org.szBuild, neu.szMajor, neu.szMinor, neu.szPhase, neu.szBuild);
    UPDTLog(szLog);
    return 0;
}

} // namespace

extern "C" int ErrUPDTIAnalyze_WholeSystem(void)
{
    char szNewVersion[UPDT_DIR_MAX + 16];
    std::snprintf(szNewVersion, sizeof(szNewVersion), "%s/VERSION", UPDTRunState().szUpdateDir);
    // The package's description is read once, within a few KiB; a longer one is as unreadable
    // as a missing one.
    static updt::PackageDescription desc;
    if (!IsReadableVersionFile(szNewVersion) || updt::ReadPackageDescription(szNewVersion, desc) != 0) {
        syslog(LOG_ERR, "%s(%d): the file [%s]", __func__, __LINE__, szNewVersion);
        return RUN_ERR_PACKAGE_VERSION;
    }

    // Only the first 32 characters identify a model; the installed text may be longer.
    char szOrgUnique[128];
    if (!ReadKey(kDefaults, "unique", szOrgUnique))
        return RUN_ERR_INSTALLED_MODEL;

    Version org{};
    static const char *const rgOrgMsg[4] = {
        "%s(%d): fail to read major version",
        "%s(%d): fail to read minor version",
        "%s(%d): fail to read buildphase",
        "%s(%d): fail to read buildnumber",
    };
    if (!ReadVersion(Source{kInstalledVersion, nullptr}, org, rgOrgMsg))
        return RUN_ERR_INSTALLED_VERSION;
    const int orgMajor = static_cast<int>(updt::VersionNumber(org.szMajor));
    const int orgBuild = static_cast<int>(updt::VersionNumber(org.szBuild));
    if (orgMajor == 0 || orgBuild == 0) {
        syslog(LOG_ERR, "%s(%d): buildnumber or major version == 0", __func__, __LINE__);
        return RUN_ERR_INSTALLED_VERSION;
    }

    const Source pkg{szNewVersion, &desc};
    char szNewUnique[33];
    if (!pkg.Get("unique", szNewUnique, sizeof(szNewUnique)))
        return RUN_ERR_PACKAGE_MODEL;

    Version neu{};
    static const char *const rgNewMsg[4] = {
        "%s(%d): fail to read new major version",
        "%s(%d): fail to read new minor version",
        "%s(%d): fail to read new build phase",
        "%s(%d): fail to read new build number",
    };
    if (!ReadVersion(pkg, neu, rgNewMsg))
        return RUN_ERR_PACKAGE_VERSION;
    // The room the archive needs decides whether the unit is refused; a value that is not a
    // plain decimal number ("-1", "0x7fffffff", "1e12", " 5") would read as 0 or a small size
    // and be admitted, so it is as unreadable as a missing one.
    char szExtract[128];
    int64_t kbExtract = 0;
    if (!pkg.Get("extractsize", szExtract, sizeof(szExtract)) || !updt::PlainDecimal(szExtract, kbExtract)) {
        syslog(LOG_ERR, "%s(%d): fail to get patch size", __func__, __LINE__);
        return RUN_ERR_PACKAGE_VERSION;
    }
    const int newMajor = static_cast<int>(updt::VersionNumber(neu.szMajor));
    const int newBuild = static_cast<int>(updt::VersionNumber(neu.szBuild));
    if (newMajor == 0 || newBuild == 0) {
        syslog(LOG_ERR, "%s(%d): buildnumber or major version == 0", __func__, __LINE__);
        return RUN_ERR_PACKAGE_VERSION;
    }

    if (orgMajor <= 1 || newMajor <= 1) {
        syslog(LOG_ERR, "%s:%d orgMajorVersion=%d", QUOR_FILE, __LINE__, orgMajor);
        return RUN_ERR_MAJOR_VERSION;
    }
    if (newBuild <= orgBuild) {
        syslog(LOG_ERR, "%s(%d): orgBuildNumber = %d, newBuildNumber=%d", __func__, __LINE__, orgBuild, newBuild);
        return RUN_ERR_NOT_NEWER;
    }
    if (!szOrgUnique[0] || !szNewUnique[0] || strncasecmp(szOrgUnique, szNewUnique, 32) != 0) {
        syslog(LOG_ERR, "%s(%d): szOrgCompany = [%s], szNewCompany=[%s]", __func__, __LINE__, szOrgUnique, szNewUnique);
        return RUN_ERR_OTHER_MODEL;
    }

    return AdmitToThisUnit(org, neu, orgBuild, szOrgUnique, szNewUnique, kbExtract);
}
