/*
 * Helpers for sweeps that build units and run cases without the sweep.cpp worker code. They cover
 * a temporary top directory removed with its contents on destruction, building a unit with a
 * package and the program under test, and one update run with flash faults and a settings trap.
 * They also run a number of cases in forked workers, whose "index|text" result lines are read back
 * and handed to a collector.
 */
#include "launcher/sweep_units.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <utility>

#include "common/settings.h"
#include "launcher/unit_files.h"

namespace fs = std::filesystem;

namespace quor::sim {

const char kSweepPackageDir[] = "/volume1/upd@te";

SweepTempDir::SweepTempDir(const std::string &tag)
{
    // TMPDIR is used when set and non-empty, otherwise /tmp. If mkdtemp fails, path_ stays empty,
    // which callers take as no directory.
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/quor-" + tag + "-XXXXXX";
    if (mkdtemp(tmpl.data()))
        path_ = tmpl;
}

SweepTempDir::~SweepTempDir()
{
    std::error_code ec;
    // An empty path means mkdtemp failed and there is nothing to remove.
    if (!path_.empty())
        fs::remove_all(path_, ec);
}

bool PrepareSweepUnit(const Tools &tools, const SweepUnit &u, const std::string &state, std::string *error)
{
    if (!PrepareState(tools, u.profile, state, {}, error))
        return false;
    if (!PutPackage(tools, u.package, state, kSweepPackageDir, error))
        return false;
    StatePaths st{state};
    std::error_code ec;
    fs::copy_file(u.updater, st.Host(std::string(kSweepPackageDir) + "/updater"), fs::copy_options::overwrite_existing,
                  ec);
    if (ec) {
        *error = "copy " + u.updater + ": " + ec.message();
        return false;
    }
    // Copies the unit's unique="..." value into every unique attribute of the package VERSION. If
    // the unit file has none, VERSION is written back unchanged.
    if (u.matchModel) {
        std::smatch m;
        std::string model = ReadFile(st.Host("/etc.defaults/quorinfo.conf"));
        std::string versionPath = st.Host(std::string(kSweepPackageDir) + "/VERSION");
        std::string version = ReadFile(versionPath);
        static const std::regex unique("unique=\"([^\"]*)\"");
        if (std::regex_search(model, m, unique))
            version = std::regex_replace(version, unique, "unique=\"" + m[1].str() + "\"");
        if (!WriteFile(versionPath, version)) {
            *error = "cannot write " + versionPath;
            return false;
        }
    }
    return true;
}

int RunSweepUpdate(const Tools &tools, const std::vector<std::string> &args, const std::string &state,
                   const std::vector<std::string> &flashFaults, const SettingsTrap &trap, RunReport *report)
{
    RunOptions run;
    run.flashFaults = flashFaults;
    run.settingsTrap = trap;
    run.state = state;
    run.argv = {std::string(kSweepPackageDir) + "/updater"};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.timeoutMs = 120000;
    return RunUnit(tools, run, report);
}

void RunCasesSideBySide(int jobs, size_t count, const std::string &top,
                        const std::function<std::string(size_t, const std::string &)> &runCase,
                        const std::function<void(size_t, const std::string &)> &collect)
{
    // Worker w runs cases w, w+jobs, and so on. A pipe or fork failure stops spawning, and the
    // cases of workers never started are never run or collected.
    jobs = jobs < 1 ? 1 : jobs;
    std::vector<std::pair<pid_t, int>> workers;
    for (int w = 0; w < jobs; ++w) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            break;
        pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            break;
        }
        if (pid == 0) {
            close(fds[0]);
            std::string state = top + "/w" + std::to_string(w);
            for (size_t i = static_cast<size_t>(w); i < count; i += static_cast<size_t>(jobs)) {
                std::string line = std::to_string(i) + "|" + runCase(i, state) + "\n";
                if (write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    _exit(1);
            }
            _exit(0);
        }
        close(fds[1]);
        workers.emplace_back(pid, fds[0]);
    }
    // Workers are drained one at a time, each to end of file, before being reaped. A later
    // worker's output waits in its pipe meanwhile.
    for (auto &[pid, fd] : workers) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                text.append(buf, static_cast<size_t>(n));
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        std::istringstream in(text);
        // Lines are split on newlines, so a runCase result must not contain one. Everything after
        // the first bar, including any further bars, goes to collect.
        for (std::string line; std::getline(in, line);) {
            size_t bar = line.find('|');
            if (bar == std::string::npos)
                continue;
            size_t idx = std::strtoul(line.c_str(), nullptr, 10);
            if (idx < count)
                collect(idx, line.substr(bar + 1));
        }
    }
}

} // namespace quor::sim
