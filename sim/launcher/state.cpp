/*
 * Builds and fills a unit's state directory from a built profile. Tools::Find gathers the helper
 * programs' paths from build-time macros, lets environment variables replace some of them, and
 * drops those that cannot be run or read. PrepareState refuses a directory whose unit is running,
 * then wipes and recreates the layout, copies the profile's root, applies the overrides and writes
 * unit.conf, and copies the flash image. It then runs WriteSettingsFiles, LayOutRoot and
 * PutUnitPrograms in that order, stopping at the first failure. PutPackage copies a package tree
 * to an absolute path inside the unit's root.
 */
#include "launcher/state.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/settings.h"
#include "launcher/images.h"

namespace fs = std::filesystem;

namespace quor::sim {

const char *const kStandinPaths[] = {
    "/etc/rc.network",
    "/usr/quor/bin/quorlogset1",
    "/usr/quor/bin/quorindex",
    "/usr/quor/etc/rc.d/S84rsyncd.sh",
    "/usr/quor/etc/rc.d/S20pgsql.sh",
    nullptr,
};

namespace {

// Stores the text only when the caller passed somewhere to put it, and returns false so callers
// can write "return Fail(...)".
bool Fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

// readlink does not add a terminator, so one byte is kept free for it; "." is returned when the
// link cannot be read. Only the build without QUOR_SIM_DATA_DIR calls this.
[[maybe_unused]] std::string SelfDir()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = '\0';
    return fs::path(buf).parent_path().string();
}

// A variable that is set but empty counts as unset, so the built path stays.
std::string Pick(const char *env, const std::string &built)
{
    const char *v = getenv(env);
    if (v && *v)
        return v;
    return built;
}

// The target always ends up with mode 0755, whatever the source's mode; only a failure of the copy
// itself is reported.
bool CopyFileMode(const std::string &from, const std::string &to, std::string *error)
{
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return Fail(error, "copy " + from + " to " + to + ": " + ec.message());
    chmod(to.c_str(), 0755);
    return true;
}

} // namespace

Tools Tools::Find()
{
    Tools t;
#ifdef QUOR_SIM_STANDIN
    t.standin = QUOR_SIM_STANDIN;
#endif
#ifdef QUOR_GET_KEY_VALUE
    t.getKeyValue = QUOR_GET_KEY_VALUE;
#endif
#ifdef QUOR_FLASHD
    t.flashd = QUOR_FLASHD;
#endif
#ifdef QUOR_SIM_PROBE
    t.probe = QUOR_SIM_PROBE;
#endif
#ifdef QUOR_SMTP_LIB
    t.smtpLib = QUOR_SMTP_LIB;
#endif
#ifdef QUOR_SIM_DATA_DIR
    t.dataDir = QUOR_SIM_DATA_DIR;
#else
    t.dataDir = SelfDir();
#endif
#ifdef QUOR_SIM_SOURCE_DIR
    t.sourceDir = QUOR_SIM_SOURCE_DIR;
#endif
    // Only these four can be replaced from the environment; probe, smtpLib and sourceDir come from
    // the build alone.
    t.standin = Pick("QUOR_SIM_STANDIN", t.standin);
    t.getKeyValue = Pick("QUOR_GET_KEY_VALUE", t.getKeyValue);
    t.flashd = Pick("QUOR_FLASHD", t.flashd);
    t.dataDir = Pick("QUOR_SIM_DATA", t.dataDir);
    // A helper that cannot be run is cleared, so callers treat it as not built; standin is never
    // checked here.
    if (!t.getKeyValue.empty() && access(t.getKeyValue.c_str(), X_OK) != 0)
        t.getKeyValue.clear();
    if (!t.flashd.empty() && access(t.flashd.c_str(), X_OK) != 0)
        t.flashd.clear();
    if (!t.smtpLib.empty() && access(t.smtpLib.c_str(), R_OK) != 0)
        t.smtpLib.clear();
#if defined(QUOR_FLASHD) && defined(QUOR_FLASHD_IN_PROCESS)
    // True only while flashd is still the built path, i.e. no QUOR_FLASHD override replaced it and
    // the access check did not clear it.
    t.flashdLinked = t.flashd == QUOR_FLASHD;
#endif
    if (!t.probe.empty() && access(t.probe.c_str(), X_OK) != 0)
        t.probe.clear();
    return t;
}

namespace {

// Files the settings name, written here so that overrides reach them.
bool WriteSettingsFiles(const Settings &s, const std::string &root, std::string *error)
{
    std::error_code ec;
    fs::create_directories(root + "/etc.defaults", ec);
    fs::create_directories(root + "/etc", ec);
    // VERSION gets one key="value" line for each of the four keys, in this order, and is written
    // only when the settings hold buildnumber.
    if (s.Has("buildnumber")) {
        std::string version;
        for (const char *key : {"majorversion", "minorversion", "buildphase", "buildnumber"})
            version += std::string(key) + "=\"" + s.Get(key) + "\"\n";
        if (!WriteFile(root + "/etc.defaults/VERSION", version))
            return Fail(error, "cannot write /etc.defaults/VERSION");
    }
    if (s.Has("model")) {
        // The model goes into the "unique" key of both the defaults copy and the live copy of
        // quorinfo.conf.
        if (!SetKeyValue(root + "/etc.defaults/quorinfo.conf", "unique", s.Get("model")) ||
            !SetKeyValue(root + "/etc/quorinfo.conf", "unique", s.Get("model")))
            return Fail(error, "cannot write unique into quorinfo.conf");
    }
    return true;
}

// Mount points and the host's program directories.
bool LayOutRoot(const Settings &s, const StatePaths &st, std::string *error)
{
    std::error_code ec;
    std::string root = st.Root();
    for (const char *d : {"dev", "proc", "sys", "tmp", "var", "volume1", "usr/quor", "root"})
        fs::create_directories(root + "/" + d, ec);
    // World-writable with the sticky bit, as /tmp is on a host.
    chmod((root + "/tmp").c_str(), 01777);
    if (fs::exists("/etc/alternatives"))
        fs::create_directories(root + "/etc/alternatives", ec);
    // With ramdisk_root, /initrd must not exist in the unit at all; otherwise it is an empty
    // directory.
    if (s.Flag("ramdisk_root"))
        fs::remove_all(root + "/initrd", ec);
    else
        fs::create_directories(root + "/initrd", ec);
    // Each host directory is mirrored in shape: a symlink (a merged /usr host) becomes a symlink
    // to the same target, a real directory becomes an empty directory in root and in stub, and a
    // directory the host lacks is skipped.
    for (const char *d : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        std::string host = std::string("/") + d;
        fs::remove_all(root + "/" + d, ec);
        struct stat sb;
        if (lstat(host.c_str(), &sb) != 0)
            continue;
        if (S_ISLNK(sb.st_mode)) {
            fs::create_symlink(fs::read_symlink(host, ec), root + "/" + d, ec);
        } else if (S_ISDIR(sb.st_mode)) {
            fs::create_directories(root + "/" + d, ec);
            fs::create_directories(st.Stub() + "/" + d, ec);
        }
    }
    if (ec)
        return Fail(error, "cannot lay out the unit's root: " + ec.message());
    return true;
}

// The unit's own programs in the layers over the host's directories: on a merged /usr
// host /bin and /sbin are /usr/bin and /usr/sbin.
bool PutUnitPrograms(const Tools &tools, const StatePaths &st, std::string *error)
{
    std::string root = st.Root();
    // When /bin is a symlink, programs go under stub's usr/bin so that they land where the host's
    // /bin actually resolves.
    bool mergedBin = fs::is_symlink("/bin");
    std::string binDir = mergedBin ? st.Stub() + "/usr/bin" : st.Stub() + "/bin";
    std::string sbinDir = fs::is_symlink("/sbin") ? st.Stub() + "/usr/sbin" : st.Stub() + "/sbin";
    if (!tools.getKeyValue.empty() && !CopyFileMode(tools.getKeyValue, binDir + "/get_key_value", error))
        return false;
    if (!CopyFileMode(tools.standin, sbinDir + "/sfdisk", error))
        return false;
    // The unit's SMTP library, loaded by path by the mail notification.
    std::string libDir = fs::is_symlink("/lib") ? st.Stub() + "/usr/lib" : st.Stub() + "/lib";
    if (!tools.smtpLib.empty() && !CopyFileMode(tools.smtpLib, libDir + "/libquorsmtp.so", error))
        return false;
    // The unit's service scripts are small shell scripts, and the settings trees they lie in are
    // what the update program records before its first change: a script that runs the stand-in
    // keeps those trees the size they have on a unit, where a copy of the program would not.
    const std::string standinInUnit = (fs::is_symlink("/sbin") ? "/usr/sbin" : "/sbin") + std::string("/quor-standin");
    if (!CopyFileMode(tools.standin, sbinDir + "/quor-standin", error))
        return false;
    for (int i = 0; kStandinPaths[i]; ++i) {
        const std::string path = root + kStandinPaths[i];
        // A file the profile already provides is kept rather than replaced by a script.
        if (fs::exists(path))
            continue;
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        // The "e" mode opens the file close-on-exec.
        FILE *f = std::fopen(path.c_str(), "we");
        // The script passes the path it was started as in QUOR_STANDIN_AS and forwards every
        // argument unchanged.
        bool ok = f && std::fprintf(f, "#!/bin/sh\nexport QUOR_STANDIN_AS=\"$0\"\nexec %s \"$@\"\n",
                                    standinInUnit.c_str()) > 0;
        if (f && std::fclose(f) != 0)
            ok = false;
        if (!ok || chmod(path.c_str(), 0755) != 0)
            return Fail(error, "cannot write the stand-in script " + path);
    }
    return true;
}

} // namespace

bool PrepareState(const Tools &tools, const std::string &profile, const std::string &stateDir,
                  const std::vector<std::string> &overrides, std::string *error)
{
    // A profile name containing '/' is taken as a directory; otherwise it is looked up under
    // dataDir/profiles.
    std::string built = profile.find('/') != std::string::npos ? profile : tools.dataDir + "/profiles/" + profile;
    if (!fs::exists(built + "/unit.conf"))
        return Fail(error, "no built profile " + profile + " (looked in " + built + ")");
    StatePaths st{stateDir};
    std::error_code ec;
    // A running unit holds an exclusive lock on unit.conf, so a failing non-blocking flock means
    // busy; the probe's own lock ends at once with close. No unit.conf means a fresh directory.
    int lock = open(st.Conf().c_str(), O_RDONLY | O_CLOEXEC);
    if (lock >= 0) {
        bool busy = flock(lock, LOCK_EX | LOCK_NB) != 0;
        close(lock);
        if (busy)
            return Fail(error, stateDir + ": its unit is running");
    }
    for (const std::string &d : {st.Root(), st.Stub(), st.Flash(), st.Sim(), st.Out()})
        fs::remove_all(d, ec);
    for (const std::string &d :
         {st.Root(), st.Stub() + "/usr/quor", st.Flash(), st.Sim(), st.Out(), st.Mnt(), st.DevMnt(), st.KernelMnt()})
        fs::create_directories(d, ec);
    if (ec)
        return Fail(error, "cannot create " + stateDir + ": " + ec.message());
    if (!CopyTree(built + "/root", st.Root(), error))
        return false;

    auto s = Settings::Load(built + "/unit.conf", error);
    if (!s)
        return false;
    for (const std::string &o : overrides) {
        // The split is at the first '=', so "a=b=c" sets a to "b=c"; "=x" and "a" are both
        // rejected.
        size_t eq = o.find('=');
        if (eq == std::string::npos || eq == 0)
            return Fail(error, "override " + o + " is not key=value");
        s->Set(o.substr(0, eq), o.substr(eq + 1));
    }
    if (!WriteFile(st.Conf(), s->Format()))
        return Fail(error, "cannot write " + st.Conf());

    // The layout is copied together with the image; a profile without flash.img gets neither.
    if (fs::exists(built + "/flash.img")) {
        fs::copy_file(built + "/flash.img", st.FlashImage(), fs::copy_options::overwrite_existing, ec);
        fs::copy_file(built + "/flash.layout", st.FlashLayout(), fs::copy_options::overwrite_existing, ec);
        if (ec)
            return Fail(error, "cannot copy the flash image: " + ec.message());
    }
    return WriteSettingsFiles(*s, st.Root(), error) && LayOutRoot(*s, st, error) && PutUnitPrograms(tools, st, error);
}

bool PutPackage(const Tools &tools, const std::string &package, const std::string &stateDir, const std::string &unitDir,
                std::string *error)
{
    std::string src = package.find('/') != std::string::npos ? package : tools.dataDir + "/packages/" + package;
    if (!fs::is_directory(src))
        return Fail(error, "no package " + package + " (looked in " + src + ")");
    // Relative paths are refused, and so is any path containing "..", since Host simply appends
    // unitDir to the root path.
    if (unitDir.empty() || unitDir[0] != '/' || unitDir.find("..") != std::string::npos)
        return Fail(error, "the package directory must be an absolute path of the unit");
    return CopyTree(src, StatePaths{stateDir}.Host(unitDir), error);
}

} // namespace quor::sim
