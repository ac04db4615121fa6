// quor-sim: builds a simulated unit from a profile and runs a program in it as root.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/settings.h"
#include "launcher/html_report.h"
#include "launcher/images.h"
#include "launcher/live_feed.h"
#include "launcher/plan_command.h"
#include "launcher/powercut.h"
#include "launcher/run.h"
#include "launcher/state.h"
#include "launcher/settings_sweep.h"
#include "launcher/sweep.h"

namespace fs = std::filesystem;
using namespace quor::sim;

namespace {

const char kUsage[] = "usage:\n"
                      "  quor-sim run [--profile NAME] [--state DIR] [--set KEY=VALUE]... [--package NAME|DIR]\n"
                      "               [--package-dir UNITDIR] [--copy HOST:UNIT]... [--bind HOST:UNIT]...\n"
                      "               [--cwd UNITDIR] [--env KEY=VALUE]... [--timeout SEC] [--json] [--quiet]\n"
                      "               [--flash CONTROL-LINE]... [--keep] [--serve [ADDR:PORT]] [--html FILE]\n"
                      "               -- PROGRAM [ARG]...\n"
                      "      runs PROGRAM as root in a unit; without --state the unit lives in a temporary\n"
                      "      directory (kept with --keep). Prints the run's report (JSON with --json).\n"
                      "      --flash gives the flash driver a control line before the program starts, for\n"
                      "      example \"fault fail erase mtd3 1 EIO\" or \"fault delay erase * 30000\".\n"
                      "      --serve: a live page of the run (progress, logs, the flash block by block) at\n"
                      "      http://ADDR:PORT/ (127.0.0.1 and a free port by default), kept until Ctrl-C;\n"
                      "      --html: the report as one self-contained HTML file as well\n"
                      "  quor-sim prepare --profile NAME --state DIR [--set KEY=VALUE]...\n"
                      "  quor-sim package --state DIR NAME|DIR [UNITDIR]     (default /volume1/upd@te)\n"
                      "  quor-sim demo [--profile NAME] [--package NAME] [--flash CONTROL-LINE]... [--serve [ADDR:PORT]]\n"
                      "                [--html FILE]\n"
                      "  quor-sim check [flash]                              (can units [with flash] run here?)\n"
                      "  quor-sim sweep [--profile NAME] [--package NAME] [--jobs N] [--limit N] [--kill [--retry VARIANT]]\n"
                      "                 [--verbose] [--serve [ADDR:PORT]] [-- ARG...]\n"
                      "  quor-sim sweep --settings [--profile NAME] [--package NAME] [--jobs N] [--stride N | --ops N]\n"
                      "                 [--limit N] [--verbose] [-- ARG...]\n"
                      "      the same update once per flash operation of a clean run and per fault there;\n"
                      "      prints runs that left the old flash, the new one, or a mix (exit 1 on any mix).\n"
                      "      --kill: the update is killed at each flash operation instead and then run again;\n"
                      "      the second run must leave the new flash with exit 0, or the old one with a refusal;\n"
                      "      --retry flip|truncate|no-mark|refused damages the backup or gives a refused package\n"
                      "      before the second run (a damaged backup may also be held, with a run error)\n"
                      "      --settings: one run per settings operation of a clean run (every --stride-th, or\n"
                      "      at most --ops of them) with it failed, and one killed there and run again; each\n"
                      "      must leave the old flash and settings with a run error, or the new ones with 0\n"
                      "  quor-sim plan [--profile NAME] --package NAME|DIR [--set KEY=VALUE]... [--flash IMAGE] [-g]\n"
                      "               [--svg FILE] [--directory FILE] [--width N] [--log] [--html FILE]\n"
                      "      the update program's own steps, in a throwaway unit, up to its first change of the\n"
                      "      flash: the run error it would end with there, or its patch plan, writing nothing: the\n"
                      "      flash before and after as bars (terminal, and an SVG file), and the plan table;\n"
                      "      --directory writes the FIS directory the run will leave\n"
                      "  quor-sim powercut [--profile NAME] [--package NAME] [--timing \"E P R\"] [--seed N]\n"
                      "               [--width N] [--serve [ADDR:PORT]] [--html FILE] [-- ARG...]\n"
                      "      one clean update with a real part's timing, then the flash a power cut during each of\n"
                      "      its flash operations leaves, judged as the boot loader would: the share of the run\n"
                      "      (operations and time) that leaves the unit unbootable, by partition and on a timeline\n"
                      "  quor-sim profiles | packages\n"
                      "  quor-sim build-profile PROFILES_DIR NAME OUT | build-package SRC OUT\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

bool SplitPair(const std::string &arg, std::string *host, std::string *unit)
{
    size_t colon = arg.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= arg.size() || arg[colon + 1] != '/')
        return false;
    *host = arg.substr(0, colon);
    *unit = arg.substr(colon + 1);
    return true;
}

struct RunArgs {
    std::string profile = "normal";
    std::string state;
    std::vector<std::string> overrides;
    std::vector<std::string> packages;
    std::string packageDir = "/volume1/upd@te";
    std::vector<std::pair<std::string, std::string>> copies;
    RunOptions run;
    bool json = false, quiet = false, keep = false, progress = true;
    bool serve = false;
    std::string serveAt, html; // --serve ADDR:PORT ("" default), --html FILE
};

// "--serve [ADDR:PORT]" at argv[*i]: true when taken, its address (if given) in *at.
bool ServeOption(int argc, char **argv, int *i, bool *serve, std::string *at)
{
    if (std::string(argv[*i]) != "--serve")
        return false;
    *serve = true;
    if (*i + 1 < argc && LooksLikeServeAddress(argv[*i + 1]))
        *at = argv[++*i];
    return true;
}

bool ParseRun(int argc, char **argv, int i, RunArgs *a)
{
    for (; i < argc; ++i) {
        std::string o = argv[i];
        auto value = [&](std::string *out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v, host, unit;
        if (o == "--") {
            for (++i; i < argc; ++i)
                a->run.argv.push_back(argv[i]);
            break;
        } else if (o == "--profile") {
            if (!value(&a->profile))
                return false;
        } else if (o == "--state") {
            if (!value(&a->state))
                return false;
        } else if (o == "--set") {
            if (!value(&v))
                return false;
            a->overrides.push_back(v);
        } else if (o == "--package") {
            if (!value(&v))
                return false;
            a->packages.push_back(v);
        } else if (o == "--package-dir") {
            if (!value(&a->packageDir))
                return false;
        } else if (o == "--copy" || o == "--bind") {
            if (!value(&v) || !SplitPair(v, &host, &unit)) {
                std::fprintf(stderr, "quor-sim: %s wants HOST:/UNIT/PATH\n", o.c_str());
                return false;
            }
            (o == "--copy" ? a->copies : a->run.binds).emplace_back(fs::absolute(host).string(), unit);
        } else if (o == "--flash") {
            if (!value(&v))
                return false;
            a->run.flashFaults.push_back(v);
        } else if (o == "--cwd") {
            if (!value(&a->run.cwd))
                return false;
        } else if (o == "--env") {
            if (!value(&v))
                return false;
            a->run.env.push_back(v);
        } else if (o == "--timeout") {
            if (!value(&v))
                return false;
            a->run.timeoutMs = static_cast<int>(std::atof(v.c_str()) * 1000);
        } else if (o == "--json") {
            a->json = true;
        } else if (o == "--quiet") {
            a->quiet = true;
        } else if (o == "--keep") {
            a->keep = true;
        } else if (o == "--no-progress") {
            a->progress = false;
        } else if (ServeOption(argc, argv, &i, &a->serve, &a->serveAt)) {
        } else if (o == "--html") {
            if (!value(&a->html))
                return false;
        } else {
            a->run.argv.assign(argv + i, argv + argc);
            break;
        }
    }
    return !a->run.argv.empty();
}

std::string TempState()
{
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/quor-unit-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return "";
    return tmpl;
}

int Run(const Tools &tools, RunArgs &a)
{
    bool temporary = a.state.empty();
    if (temporary) {
        a.state = TempState();
        if (a.state.empty()) {
            std::perror("quor-sim: temporary state directory");
            return 125;
        }
    }
    std::string error;
    bool prepare = temporary || !fs::exists(a.state + "/unit.conf");
    if (!prepare && !a.overrides.empty()) {
        // Overrides of an existing state change its settings for this and later runs.
        for (const std::string &o : a.overrides) {
            size_t eq = o.find('=');
            if (eq != std::string::npos)
                SetKeyValue(a.state + "/unit.conf", o.substr(0, eq), o.substr(eq + 1));
        }
    }
    if (prepare && !PrepareState(tools, a.profile, a.state, a.overrides, &error)) {
        std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
        return 125;
    }
    for (const std::string &p : a.packages)
        if (!PutPackage(tools, p, a.state, a.packageDir, &error)) {
            std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
            return 125;
        }
    for (const auto &[host, unit] : a.copies) {
        std::error_code ec;
        std::string target = StatePaths{a.state}.Host(unit);
        fs::create_directories(fs::path(target).parent_path(), ec);
        fs::copy(host, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "quor-sim: copy %s: %s\n", host.c_str(), ec.message().c_str());
            return 125;
        }
    }
    a.run.state = a.state;
    a.run.capture = a.json;
    a.run.progressFd = a.progress && !a.quiet && isatty(2) ? 2 : -1;
    LiveFeed live;
    if (a.serve) {
        if (!live.Start(a.serveAt, "quor-sim: " + a.profile + ", " + a.run.argv[0], &error)) {
            std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
            return 125;
        }
        live.Watch(a.state);
    }
    RunReport report;
    int rc = RunUnit(tools, a.run, &report);
    if (a.serve)
        live.End(report, rc);
    if (!a.html.empty() && !WriteHtmlFile(a.html, HtmlRunReport(report), &error))
        std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
    if (a.json)
        std::fputs(FormatJsonReport(report).c_str(), stdout);
    else if (!a.quiet)
        std::fputs(FormatTextReport(report, isatty(1) == 1).c_str(), stdout);
    else if (!report.setupError.empty())
        std::fprintf(stderr, "quor-sim: %s\n", report.setupError.c_str());
    if (temporary && !a.keep) {
        std::error_code ec;
        fs::remove_all(a.state, ec);
    } else if (!a.quiet && !a.json) {
        std::printf("state of the unit: %s\n", a.state.c_str());
    }
    if (a.serve)
        live.Linger();
    return rc;
}

// The update program the commands run: the build's own, unless QUOR_UPDATER names another.
std::string DefaultUpdater()
{
    std::string updater;
#ifdef QUOR_UPDATER
    updater = QUOR_UPDATER;
#endif
    if (const char *u = getenv("QUOR_UPDATER"))
        updater = u;
    return updater;
}

// Why a command cannot go on, on stderr, and its exit status for that.
int CannotRun(const char *command, const std::string &why)
{
    std::fprintf(stderr, "quor-sim %s: %s\n", command, why.c_str());
    return 125;
}

int Demo(const Tools &tools, int argc, char **argv)
{
    RunArgs a;
    a.profile = "normal";
    std::string package = "normal-kernel-grown";
    std::vector<std::string> faults;
    for (int i = 2; i < argc; ++i) {
        bool more = i + 1 < argc;
        if (!strcmp(argv[i], "--profile") && more)
            a.profile = argv[++i];
        else if (!strcmp(argv[i], "--package") && more)
            package = argv[++i];
        else if (!strcmp(argv[i], "--flash") && more)
            faults.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--html") && more)
            a.html = argv[++i];
        else if (!ServeOption(argc, argv, &i, &a.serve, &a.serveAt))
            return Usage();
    }
    if (std::string why = UnitsUnavailable(); !why.empty())
        return CannotRun("demo", why);
    std::string updater = DefaultUpdater();
    std::printf("A unit of profile \"%s\" with the package \"%s\" unpacked in /volume1/upd@te.\n", a.profile.c_str(),
                package.c_str());
    a.packages.push_back(package);
    if (!updater.empty() && access(updater.c_str(), X_OK) == 0) {
        // As the administration pages do: the program lies in the package directory and runs there.
        a.copies.emplace_back(updater, "/volume1/upd@te/updater");
        a.run.argv = {"/volume1/upd@te/updater"};
        // Slow enough to watch; a real NOR erase takes about 700 ms per 64 KiB block.
        a.run.flashFaults = {"fault delay erase * 25000", "fault delay write * 300"};
        for (const std::string &f : faults)
            a.run.flashFaults.push_back(f.rfind("fault ", 0) == 0 || f.rfind("timing ", 0) == 0 ? f : "fault " + f);
        std::printf("Running /volume1/upd@te/updater in it as root. The simulated flash erases a 64 KiB\n"
                    "block in 25 ms here (a real one takes about 700 ms).\n\n");
    } else {
        std::printf("The update program is not built yet (updater/main.cpp): the unit shows what it offers\n"
                    "the program instead, and no update step runs.\n\n");
        a.run.argv = {tools.probe.empty() ? "/bin/true" : tools.probe};
        if (!tools.probe.empty())
            a.run.binds.emplace_back(tools.probe, tools.probe);
    }
    a.run.timeoutMs = 600000;
    return Run(tools, a);
}

int SettingsSweep(const Tools &tools, int argc, char **argv)
{
    SettingsSweepOptions o;
    o.updater = DefaultUpdater();
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--settings")
            continue;
        if (a == "--profile" && more)
            o.profile = argv[++i];
        else if (a == "--package" && more)
            o.package = argv[++i];
        else if (a == "--jobs" && more)
            o.jobs = std::atoi(argv[++i]);
        else if (a == "--stride" && more)
            o.stride = std::atoi(argv[++i]);
        else if (a == "--ops" && more)
            o.maxOps = std::atoi(argv[++i]);
        else if (a == "--limit" && more)
            o.limit = std::atoi(argv[++i]);
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--") {
            o.args.assign(argv + i + 1, argv + argc);
            break;
        } else
            return Usage();
    }
    if (std::string why = UnitsUnavailable(); !why.empty())
        return CannotRun("sweep", why);
    SettingsSweepResult result;
    std::string error;
    if (!RunSettingsSweep(tools, o, &result, &error))
        return CannotRun("sweep", error);
    std::fputs(FormatSettingsSweep(o, result).c_str(), stdout);
    return result.Count("mixed") == 0 && result.Inconsistent() == 0 ? 0 : 1;
}

int Sweep(const Tools &tools, int argc, char **argv)
{
    for (int i = 2; i < argc; ++i)
        if (std::string(argv[i]) == "--settings")
            return SettingsSweep(tools, argc, argv);
    SweepOptions o;
    o.updater = DefaultUpdater();
    bool serve = false;
    std::string serveAt;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--profile" && more)
            o.profile = argv[++i];
        else if (a == "--package" && more)
            o.package = argv[++i];
        else if (a == "--jobs" && more)
            o.jobs = std::atoi(argv[++i]);
        else if (a == "--limit" && more)
            o.limit = std::atoi(argv[++i]);
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--kill")
            o.kill = true;
        else if (a == "--retry" && more && IsRetryVariant(argv[i + 1]))
            o.retry = argv[++i], o.kill = true;
        else if (ServeOption(argc, argv, &i, &serve, &serveAt))
            continue;
        else if (a == "--") {
            o.args.assign(argv + i + 1, argv + argc);
            break;
        } else
            return Usage();
    }
    if (std::string why = UnitsUnavailable(); !why.empty())
        return CannotRun("sweep", why);
    SweepResult result;
    std::string error;
    LiveFeed live;
    if (serve) {
        if (!live.Start(serveAt, "quor-sim sweep: " + o.profile + ", " + o.package, &error))
            return CannotRun("sweep", error);
        live.Follow(&o);
    }
    if (!RunSweep(tools, o, &result, &error))
        return CannotRun("sweep", error);
    std::string text = FormatSweep(o, result);
    std::fputs(text.c_str(), stdout);
    if (serve) {
        live.SweepEnd(text);
        live.Linger();
    }
    return result.Count("mixed") == 0 && result.Inconsistent() == 0 ? 0 : 1;
}

int PowerCutCommand(const Tools &tools, int argc, char **argv)
{
    PowerCutOptions o;
    o.updater = DefaultUpdater();
    bool serve = false;
    std::string serveAt, html;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--profile" && more)
            o.profile = argv[++i];
        else if (a == "--package" && more)
            o.package = argv[++i];
        else if (a == "--timing" && more)
            o.timing = argv[++i];
        else if (a == "--seed" && more)
            o.seed = std::strtoull(argv[++i], nullptr, 0);
        else if (a == "--width" && more)
            o.width = std::atoi(argv[++i]);
        else if (a == "--html" && more)
            html = argv[++i];
        else if (ServeOption(argc, argv, &i, &serve, &serveAt))
            continue;
        else if (a == "--") {
            o.args.assign(argv + i + 1, argv + argc);
            break;
        } else
            return Usage();
    }
    if (std::string why = UnitsUnavailable(); !why.empty())
        return CannotRun("powercut", why);
    PowerCutStudy study;
    std::string error;
    LiveFeed live;
    if (serve) {
        if (!live.Start(serveAt, "quor-sim powercut: " + o.profile + ", " + o.package, &error))
            return CannotRun("powercut", error);
        live.Follow(&o);
    }
    if (!RunPowerCutStudy(tools, o, &study, &error))
        return CannotRun("powercut", error);
    std::fputs(FormatPowerCutStudy(o, study, isatty(1) == 1).c_str(), stdout);
    if (!html.empty() && !WriteHtmlFile(html, HtmlPowerCutReport(o, study), &error))
        return CannotRun("powercut", error);
    if (serve) {
        live.PowerCutEnd(o, study);
        live.Linger();
    }
    return 0;
}

void List(const std::string &dir)
{
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string &n : names)
        std::printf("%s\n", n.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return Usage();
    std::string cmd = argv[1];
    Tools tools = Tools::Find();
    std::string error;
    if (cmd == "run") {
        RunArgs a;
        if (!ParseRun(argc, argv, 2, &a))
            return Usage();
        return Run(tools, a);
    }
    if (cmd == "prepare") {
        RunArgs a;
        a.state.clear();
        for (int i = 2; i + 1 < argc; i += 2) {
            std::string o = argv[i];
            if (o == "--profile")
                a.profile = argv[i + 1];
            else if (o == "--state")
                a.state = argv[i + 1];
            else if (o == "--set")
                a.overrides.push_back(argv[i + 1]);
            else
                return Usage();
        }
        if (a.state.empty())
            return Usage();
        if (!PrepareState(tools, a.profile, a.state, a.overrides, &error)) {
            std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (cmd == "package") {
        if (argc < 5 || strcmp(argv[2], "--state") != 0)
            return Usage();
        if (!PutPackage(tools, argv[4], argv[3], argc > 5 ? argv[5] : "/volume1/upd@te", &error)) {
            std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (cmd == "demo")
        return Demo(tools, argc, argv);
    if (cmd == "sweep")
        return Sweep(tools, argc, argv);
    if (cmd == "powercut")
        return PowerCutCommand(tools, argc, argv);
    if (cmd == "plan-check")
        return PlanCheckCommand(argc, argv);
    if (cmd == "plan") {
        int rc = PlanCommand(tools, argc, argv);
        return rc < 0 ? Usage() : rc;
    }
    if (cmd == "check") {
        std::string why = UnitsUnavailable();
        if (why.empty() && argc > 2 && !strcmp(argv[2], "flash") && tools.flashd.empty())
            why = "the flash driver quor-flashd is not built";
        if (!why.empty())
            std::printf("%s\n", why.c_str());
        return why.empty() ? 0 : 1;
    }
    if (cmd == "profiles" || cmd == "packages") {
        List(tools.dataDir + "/" + cmd);
        return 0;
    }
    if (cmd == "build-profile" && argc == 5) {
        if (!BuildProfile(argv[2], argv[3], argv[4], &error)) {
            std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (cmd == "build-package" && argc == 4) {
        if (!BuildPackage(argv[2], argv[3], &error)) {
            std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}
