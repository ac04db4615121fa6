// Start-to-exit time of a simulated unit running /bin/true: quor-sim started on a prepared
// state directory until it has exited, with every mount, process and link of the unit gone.
// Prints the median of 20 runs (and of the unit's own boot, from its report).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// QUOR_BUILD_DIR must be defined when this file is compiled. The simulator is run from that build
// tree.
const std::string kSim = std::string(QUOR_BUILD_DIR) + "/sim/quor-sim";

// Returns the child's exit status. It returns -1 if the child died from a signal, and 127 if execv
// itself failed. execv does not search PATH, so args[0] must be a path.
int Spawn(const std::vector<std::string> &args, bool quiet = true)
{
    // Flushing first keeps any text already printed ahead of whatever the child writes.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (quiet && null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes a copy so the caller's order is kept, and requires at least one value. For example, {3, 1,
// 2} gives 2 and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Seven is the length of "\"boot\":". atoll skips spaces and stops at the first non-digit, so
// "\"boot\": 812," gives 812. A missing report or missing key gives -1.
long long BootMs(const std::string &state)
{
    std::ifstream in(state + "/out/report.json");
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    size_t at = text.find("\"boot\":");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + 7);
}

struct Result {
    double total = 0, min = 0, max = 0, boot = 0;
};

// One prepared state directory serves every run, so each run repeats only the start and exit. The
// directory is removed whether or not the runs succeed.
bool Measure(const std::string &profile, const std::vector<std::string> &settings, int runs, Result *out)
{
    char tmpl[] = "/tmp/quor-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    std::string state = tmpl;
    std::vector<std::string> prepare = {kSim, "prepare", "--profile", profile, "--state", state};
    for (const std::string &s : settings) {
        prepare.push_back("--set");
        prepare.push_back(s);
    }
    bool ok = Spawn(prepare) == 0;
    std::vector<double> total, boot;
    // The first failing run sets ok to false, which ends the loop and makes the whole measurement
    // fail.
    for (int i = 0; ok && i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        int rc = Spawn({kSim, "run", "--quiet", "--no-progress", "--state", state, "--", "/bin/true"});
        auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) {
            std::fprintf(stderr, "sim_start: run %d exited with %d\n", i, rc);
            ok = false;
        }
        total.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        // This is read after every run, so each value comes from the report of the run just made.
        boot.push_back(static_cast<double>(BootMs(state)));
    }
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing.
    std::filesystem::remove_all(state, ec);
    if (!ok)
        return false;
    out->total = Median(total);
    out->min = *std::min_element(total.begin(), total.end());
    out->max = *std::max_element(total.begin(), total.end());
    out->boot = Median(boot);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // When the check fails, the skip exits with 0, so an unsupported host is not counted as a
    // failure.
    if (Spawn({kSim, "check"}) != 0) {
        std::printf("sim_start: skipped, simulated units cannot run here\n");
        return 0;
    }
    // A non-numeric argument makes atoi return 0 runs.
    int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    struct Case {
        const char *what;
        std::vector<std::string> settings;
    } cases[] = {
        {"normal unit (flash driver, eth0, eth1, bond0)", {}},
        {"normal unit without flash driver and links", {"flash_driver=no", "interfaces="}},
    };
    for (const Case &c : cases) {
        Result r;
        if (!Measure("normal", c.settings, runs, &r))
            return 1;
        std::printf("sim_start, %s, /bin/true, %d runs: start-to-exit median %.1f ms (min %.1f, max %.1f); "
                    "unit up after %.0f ms (median)\n",
                    c.what, runs, r.total, r.min, r.max, r.boot);
    }
    // Only the 1-minute figure is printed.
    double load[3] = {};
    if (getloadavg(load, 3) > 0)
        std::printf("sim_start: load average %.1f while measuring\n", load[0]);
    return 0;
}
