// Start-to-exit time of a simulated unit running /bin/true: quor-sim started on a prepared
// state directory until it has exited, with every mount, process and link of the unit gone.
// Prints the median of 20 runs (and of the unit's own boot, from its report).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kSim = std::string(QUOR_BUILD_DIR) + "/sim/quor-sim";

int Spawn(const std::vector<std::string> &args, bool quiet = true)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

long long BootMs(const std::string &state)
{
    std::ifstream in(state + "/out/report.json");
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    size_t at = text.find("\"boot\":");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + 7);
}

} // namespace

int main(int argc, char **argv)
{
    if (Spawn({kSim, "check"}) != 0) {
        std::printf("sim_start: skipped, simulated units cannot run here\n");
        return 0;
    }
    std::string profile = argc > 1 ? argv[1] : "normal";
    int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    char tmpl[] = "/tmp/quor-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string state = tmpl;
    if (Spawn({kSim, "prepare", "--profile", profile, "--state", state}) != 0) {
        std::fprintf(stderr, "sim_start: cannot prepare a unit of profile %s\n", profile.c_str());
        return 1;
    }
    std::vector<double> total, boot;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        int rc = Spawn({kSim, "run", "--quiet", "--no-progress", "--state", state, "--", "/bin/true"});
        auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) {
            std::fprintf(stderr, "sim_start: run %d exited with %d\n", i, rc);
            return 1;
        }
        total.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        boot.push_back(static_cast<double>(BootMs(state)));
    }
    std::error_code ec;
    std::filesystem::remove_all(state, ec);
    std::printf("sim_start profile=%s runs=%d: start-to-exit median %.1f ms (min %.1f, max %.1f); unit up "
                "after median %.0f ms\n",
                profile.c_str(), runs, Median(total), *std::min_element(total.begin(), total.end()),
                *std::max_element(total.begin(), total.end()), Median(boot));
    return 0;
}
