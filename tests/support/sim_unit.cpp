/*
 * Drives the quor-sim program as a child process to build, stock, run and inspect a simulated unit
 * whose state lives in one temporary directory. Every simulator step goes through Launch, which
 * captures both output streams and returns an exit status; the availability checks and the
 * prepare, package and run subcommands are built on it. Results are read straight from the state
 * directory: the unit's files under root/, run records under out/, flash files under flash/. Set,
 * PutPackage and Run do nothing until the constructor's prepare has succeeded, and error_ keeps
 * the latest failure's text.
 */
#include "support/sim_unit.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/records.h"
#include "common/settings.h"

namespace fs = std::filesystem;

namespace quor::test {

namespace {

// Runs quor-sim with these arguments; its output into *out and *err. The launcher dies with
// this process, and its unit with it.
int Launch(const std::vector<std::string> &args, std::string *out, std::string *err)
{
    // Both pipes are close-on-exec, so the child's copies of the original descriptors vanish at
    // execv; the descriptors dup2 makes as 1 and 2 lack that flag, so only those reach quor-sim.
    int o[2], e[2];
    if (pipe2(o, O_CLOEXEC) != 0 || pipe2(e, O_CLOEXEC) != 0)
        return -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // If this process dies, the kernel kills the child; a parent that already exited between
        // fork and prctl would never trigger that, so the child then gives up with 127.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        dup2(o[1], 1);
        dup2(e[1], 2);
        std::vector<char *> argv;
        std::string prog = SimProgram();
        argv.push_back(prog.data());
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // execv only returns on failure, and Check reads the 127 that follows as quor-sim not
        // being built.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must drop its write ends, or its read ends would never see end of file.
    close(o[1]);
    close(e[1]);
    std::string *sinks[2] = {out, err};
    pollfd fds[2] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}};
    int open = 2;
    // Both pipes are drained together, so a child blocked on a full stderr pipe cannot stall this
    // loop while it waits on stdout; the loop ends only once every holder of the write ends has
    // closed them.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[8192];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // When fork failed, the loop above ended at once because the write ends were already closed,
    // and -1 comes back here.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    // A signal is reported the way a shell reports it: SIGKILL (9) gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Tmp()
{
    const char *t = getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

} // namespace

std::string SimProgram()
{
    if (const char *p = getenv("QUOR_SIM"))
        return p;
    return std::string(QUOR_SIM_BUILD_DIR) + "/sim/quor-sim";
}

std::string SimUnit::Unavailable()
{
    // The check runs once per process; later calls return the cached reason.
    static const std::string why = Check({"check"});
    return why;
}

std::string SimUnit::FlashUnavailable()
{
    static const std::string why = Check({"check", "flash"});
    return why;
}

std::string SimUnit::Check(const std::vector<std::string> &args)
{
    std::string out, err;
    int rc = Launch(args, &out, &err);
    if (rc == 0)
        return "";
    // 127 comes from a failed execv and negative values from a failed pipe, fork or wait; both are
    // read as the program being absent.
    if (rc == 127 || rc < 0)
        return "quor-sim is not built (" + SimProgram() + ")";
    // Otherwise quor-sim's stdout, with trailing newlines removed, is the reason; if it printed
    // nothing, stderr is used behind a generic prefix.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out.empty() ? "simulated units cannot run here: " + err : out;
}

SimUnit::SimUnit(const std::string &profile, const std::vector<std::string> &settings)
{
    std::string tmpl = Tmp() + "/quor-unit-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    // Each setting becomes a --set pair, so {"uptime=301"} adds --set uptime=301.
    std::vector<std::string> args = {"prepare", "--profile", profile, "--state", dir_};
    for (const std::string &s : settings) {
        args.push_back("--set");
        args.push_back(s);
    }
    std::string out, err;
    if (Launch(args, &out, &err) != 0)
        error_ = "prepare " + profile + ": " + err;
    // error_ can later gain failures from PutPackage or CopyIn while prepared_ stays true.
    prepared_ = error_.empty();
}

SimUnit::~SimUnit()
{
    // Any value of QUOR_SIM_KEEP, even 0, keeps the directory; an empty dir_ means mkdtemp failed
    // and there is nothing to remove.
    if (dir_.empty() || getenv("QUOR_SIM_KEEP"))
        return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

bool SimUnit::Set(const std::string &key, const std::string &value)
{
    return prepared_ && sim::SetKeyValue(dir_ + "/unit.conf", key, value);
}

bool SimUnit::PutPackage(const std::string &package, const std::string &unitDir)
{
    if (!prepared_)
        return false;
    std::string out, err;
    if (Launch({"package", "--state", dir_, package, unitDir}, &out, &err) != 0) {
        error_ = "package " + package + ": " + err;
        return false;
    }
    return true;
}

std::string SimUnit::HostPath(const std::string &unitPath) const
{
    // Plain concatenation, so unitPath must start with a slash: "/tmp/x" becomes <dir>/root/tmp/x.
    return dir_ + "/root" + unitPath;
}

bool SimUnit::CopyIn(const std::string &hostPath, const std::string &unitPath)
{
    std::error_code ec;
    std::string target = HostPath(unitPath);
    // A failure here is not reported on its own: fs::copy overwrites ec and then fails itself when
    // the parent is missing.
    fs::create_directories(fs::path(target).parent_path(), ec);
    fs::copy(hostPath, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec)
        error_ = "copy " + hostPath + ": " + ec.message();
    return !ec;
}

bool SimUnit::PutUpdater(const std::string &unitPath)
{
    std::string updater = std::string(QUOR_SIM_BUILD_DIR) + "/updater/updater";
    if (access(updater.c_str(), X_OK) != 0) {
        error_ = "the updater is not built";
        return false;
    }
    return CopyIn(updater, unitPath);
}

bool SimUnit::WriteFile(const std::string &unitPath, const std::string &content, int mode)
{
    std::error_code ec;
    std::string target = HostPath(unitPath);
    fs::create_directories(fs::path(target).parent_path(), ec);
    bool ok = sim::WriteFile(target, content, mode);
    // The mode is set after writing so that the file ends up with exactly this mode, whatever it
    // had before or whatever the umask would leave.
    if (ok)
        chmod(target.c_str(), static_cast<mode_t>(mode));
    return ok;
}

SimRun SimUnit::Run(const std::vector<std::string> &argv, int timeoutSec, const std::vector<std::string> &env)
{
    SimRun run;
    if (!prepared_) {
        run.setupError = error_;
        return run;
    }
    // The build tree is bound at its own path so that test programs run by their build paths;
    // everything after "--" is the unit's command line rather than quor-sim options.
    std::vector<std::string> args = {"run",
                                     "--quiet",
                                     "--no-progress",
                                     "--state",
                                     dir_,
                                     "--timeout",
                                     std::to_string(timeoutSec),
                                     "--bind",
                                     std::string(QUOR_SIM_BUILD_DIR) + ":" + QUOR_SIM_BUILD_DIR};
    for (const std::string &e : env) {
        args.push_back("--env");
        args.push_back(e);
    }
    for (const std::string &f : flashFaults_) {
        args.push_back("--flash");
        args.push_back(f);
    }
    args.push_back("--");
    args.insert(args.end(), argv.begin(), argv.end());
    run.launcherStatus = Launch(args, &run.out, &run.err);
    // The outcome comes from the exit record quor-sim writes, not from its own status; that record
    // must have status, signal, a timeout marker and a setup error.
    auto exit = sim::ReadRecords(dir_ + "/out/exit");
    if (exit.empty() || exit[0].size() < 4) {
        run.setupError = "quor-sim left no exit record (status " + std::to_string(run.launcherStatus) + "): " + run.err;
        return run;
    }
    const auto &e = exit[0];
    run.exitStatus = e[0].empty() ? -1 : atoi(e[0].c_str());
    run.signal = atoi(e[1].c_str());
    run.timedOut = e[2] == "timeout";
    run.setupError = e[3];
    // A record with fields x, R, 40 adds ('R', 40); records with fewer than three fields or an
    // empty second field are skipped.
    for (const auto &p : sim::ReadRecords(dir_ + "/out/progress"))
        if (p.size() >= 3 && !p[1].empty())
            run.progress.emplace_back(p[1][0], atoi(p[2].c_str()));
    return run;
}

std::string SimUnit::ReadFile(const std::string &unitPath) const
{
    return sim::ReadFile(HostPath(unitPath));
}

bool SimUnit::Exists(const std::string &unitPath) const
{
    struct stat sb;
    return lstat(HostPath(unitPath).c_str(), &sb) == 0;
}

std::string SimUnit::FlashImage() const
{
    return sim::ReadFile(dir_ + "/flash/flash.img");
}

std::string SimUnit::FlashLayout() const
{
    bool ok = false;
    std::string now = sim::ReadFile(dir_ + "/flash/server/layout.now", &ok);
    return ok ? now : sim::ReadFile(dir_ + "/flash/flash.layout");
}

std::vector<SimSyslog> SimUnit::Syslog() const
{
    std::vector<SimSyslog> out;
    // Records with fewer than six fields are skipped, and fields 2 and 4 are not kept.
    for (const auto &r : sim::ReadRecords(dir_ + "/out/syslog")) {
        if (r.size() < 6)
            continue;
        SimSyslog m;
        m.ms = atoll(r[0].c_str());
        m.priority = atoi(r[1].c_str());
        m.tag = r[3];
        m.text = r[5];
        out.push_back(m);
    }
    return out;
}

bool SimUnit::SyslogHas(const std::string &text) const
{
    for (const SimSyslog &m : Syslog())
        if (m.text.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::vector<std::string>> SimUnit::Journal() const
{
    return sim::ReadRecords(dir_ + "/sim/journal");
}

std::vector<std::vector<std::string>> SimUnit::KernelCalls() const
{
    return sim::ReadRecords(dir_ + "/out/kernel");
}

std::string SimUnit::ReportJson() const
{
    return sim::ReadFile(dir_ + "/out/report.json");
}

std::vector<std::string> SimUnit::Namespaces() const
{
    std::vector<std::string> ids;
    // Only two-field records count, the one named init is left out, and the second field is the
    // id.
    for (const auto &r : sim::ReadRecords(dir_ + "/out/unit"))
        if (r.size() == 2 && r[0] != "init")
            ids.push_back(r[1]);
    return ids;
}

std::vector<std::string> ProcessesIn(const std::vector<std::string> &namespaces, const std::vector<std::string> &kinds)
{
    std::vector<std::string> found;
    DIR *d = opendir("/proc");
    if (!d)
        return found;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        for (const std::string &kind : kinds) {
            // The buffer is zeroed and read with one byte to spare, so the link text is always
            // terminated; a process whose link cannot be read is skipped.
            char link[64] = {};
            std::string path = std::string("/proc/") + e->d_name + "/ns/" + kind;
            if (readlink(path.c_str(), link, sizeof link - 1) <= 0)
                continue;
            for (const std::string &id : namespaces)
                if (id == link)
                    found.push_back(std::string(e->d_name) + " in " + link);
        }
    }
    closedir(d);
    return found;
}

} // namespace quor::test
