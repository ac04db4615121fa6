// quor-sim: builds a simulated unit from a profile and runs a program in it as root.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>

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

// The options of one run, shared by run and demo: CLI11 writes most fields directly, and Finish
// fills copies, the run's timeout, progress, serve and serveAt from the raw CommandLine fields.
struct RunArgs {
    std::string profile = "normal";
    std::string state;
    std::vector<std::string> overrides;
    std::vector<std::string> packages;
    std::string packageDir = "/volume1/upd@te";
    std::vector<std::pair<std::string, std::string>> copies;
    RunOptions run;
    // progress starts true, but Finish always overwrites it with the negation of --no-progress
    // before any command reads it.
    bool json = false, quiet = false, keep = false, progress = true;
    bool serve = false;
    // An empty serveAt is passed to LiveFeed::Start as is, where it stands for the default
    // address.
    std::string serveAt, html; // --serve ADDR:PORT ("" default), --html FILE
};

// What the command line set, for every command; each command reads its own part.
struct CommandLine {
    RunArgs run;
    // Kept as raw words so kHostUnitPair can check them during parsing; Finish splits them into
    // RunArgs pairs afterwards.
    std::vector<std::string> copies, binds; // HOST:/UNIT/PATH, before they are split
    // Seconds as typed; Finish turns them into whole milliseconds for RunOptions, with 0 meaning
    // no timeout.
    double timeoutSec = 0;
    bool noProgress = false;
    std::string demoPackage = "normal-kernel-grown";
    std::vector<std::string> demoFaults;
    SweepOptions sweep;
    SettingsSweepOptions settingsSweep;
    bool settings = false;
    PowerCutOptions powercut;
    PlanArgs plan;
    std::string planCheckSelf;
    bool planCheckGroup = false;
    // The --serve flag's string: CLI11 stores "true" for a bare --serve, and SplitWords turns
    // "--serve ADDR:PORT" into "--serve=ADDR:PORT" so it arrives here as the address.
    std::string serve;                 // "" none, "true" the default address, else ADDR:PORT
    std::string html;
    std::string packageState, packageName, packageUnitDir = "/volume1/upd@te";
    std::string checkWhat;
    // Shared by two commands: build-profile uses all three as PROFILES_DIR, NAME and OUT, while
    // build-package uses only buildA and buildB as SRC and OUT.
    std::string buildA, buildB, buildC; // build-profile PROFILES_DIR NAME OUT, build-package SRC OUT
    std::vector<std::string> passthrough; // after "--", or the program of run
};

// Makes a fresh directory under $TMPDIR, or /tmp when TMPDIR is unset or empty; mkdtemp replaces
// the XXXXXX in place, and "" on failure leaves errno for Run's perror.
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
    // Decided before a.state is filled in, so that later on it still tells whether Run made the
    // directory and may remove it.
    bool temporary = a.state.empty();
    if (temporary) {
        a.state = TempState();
        if (a.state.empty()) {
            std::perror("quor-sim: temporary state directory");
            return 125;
        }
    }
    std::string error;
    // A new temporary directory, or one without unit.conf, is prepared from the profile; a
    // directory that already has unit.conf is reused as it stands.
    bool prepare = temporary || !fs::exists(a.state + "/unit.conf");
    // Only the first '=' splits a word, so "a=b=c" sets key "a" to "b=c"; a word with no '=' is
    // skipped without any message.
    if (!prepare && !a.overrides.empty()) {
        // Overrides of an existing state change its settings for this and later runs.
        for (const std::string &o : a.overrides) {
            size_t eq = o.find('=');
            if (eq != std::string::npos)
                SetKeyValue(a.state + "/unit.conf", o.substr(0, eq), o.substr(eq + 1));
        }
    }
    // For a fresh state, PrepareState applies the overrides itself, so they are applied once on
    // either path.
    if (prepare && !PrepareState(tools, a.profile, a.state, a.overrides, &error)) {
        std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
        return 125;
    }
    // Packages go in only after the state exists; the first failing package stops the run with
    // 125.
    for (const std::string &p : a.packages)
        if (!PutPackage(tools, p, a.state, a.packageDir, &error)) {
            std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
            return 125;
        }
    // Copies come after the packages and overwrite existing files, so a copy can replace what a
    // package unpacked (Demo puts the updater into the package directory this way).
    for (const auto &[host, unit] : a.copies) {
        std::error_code ec;
        std::string target = StatePaths{a.state}.Host(unit);
        // Its error is not checked separately: fs::copy reuses ec, so only the copy's result
        // decides the check below.
        fs::create_directories(fs::path(target).parent_path(), ec);
        fs::copy(host, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "quor-sim: copy %s: %s\n", host.c_str(), ec.message().c_str());
            return 125;
        }
    }
    a.run.state = a.state;
    a.run.capture = a.json;
    // The progress bar goes to fd 2 only when progress is on, --quiet is off and stderr is a
    // terminal; -1 turns it off.
    a.run.progressFd = a.progress && !a.quiet && isatty(2) ? 2 : -1;
    LiveFeed live;
    if (a.serve) {
        // a.run.argv[0] is present on both paths here: Finish rejects run with no PROGRAM, and
        // Demo sets argv before it calls Run.
        if (!live.Start(a.serveAt, "quor-sim: " + a.profile + ", " + a.run.argv[0], &error)) {
            std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
            return 125;
        }
        // The watch starts before RunUnit, so the page follows the state directory while the run
        // writes it.
        live.Watch(a.state);
    }
    RunReport report;
    // rc becomes the exit status of quor-sim unchanged; every setup failure above returns 125
    // instead.
    int rc = RunUnit(tools, a.run, &report);
    // The live page gets its end only after RunUnit has returned, together with the final report
    // and status.
    if (a.serve)
        live.End(report, rc);
    // A failed HTML write is reported but does not change the exit status.
    if (!a.html.empty() && !WriteHtmlFile(a.html, HtmlRunReport(report), &error))
        std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
    // With --json, stdout holds only the JSON. --quiet drops the report but still prints a setup
    // error on stderr. The text report uses terminal formatting only when stdout is a terminal.
    if (a.json)
        std::fputs(FormatJsonReport(report).c_str(), stdout);
    else if (!a.quiet)
        std::fputs(FormatTextReport(report, isatty(1) == 1).c_str(), stdout);
    else if (!report.setupError.empty())
        std::fprintf(stderr, "quor-sim: %s\n", report.setupError.c_str());
    // A temporary state is removed unless --keep, and removal errors are ignored. A kept or named
    // state has its path printed, except with --quiet or --json, so stdout stays pure JSON.
    if (temporary && !a.keep) {
        std::error_code ec;
        fs::remove_all(a.state, ec);
    } else if (!a.quiet && !a.json) {
        std::printf("state of the unit: %s\n", a.state.c_str());
    }
    // Lingering comes last, after the report and the cleanup, so the page stays up while
    // everything else is done.
    if (a.serve)
        live.Linger();
    return rc;
}

// The update program the commands run: the build's own, unless QUOR_UPDATER names another.

// The update program the commands run: the build's own, unless QUOR_UPDATER names another.
std::string DefaultUpdater()
{
    // The build-time QUOR_UPDATER macro, if defined, is the default; the environment variable
    // overrides it even when set to "", which Demo then treats as not built.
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
    // 125 marks a command that could not start, the same status Run uses for setup failures, and
    // apart from Failed's 1.
    std::fprintf(stderr, "quor-sim %s: %s\n", command, why.c_str());
    return 125;
}

// 1 for a command that ran but did not succeed, such as prepare or build-package.
int Failed(const std::string &error)
{
    std::fprintf(stderr, "quor-sim: %s\n", error.c_str());
    return 1;
}

int Demo(const Tools &tools, RunArgs &a, const std::string &package, const std::vector<std::string> &faults)
{
    // UnitsUnavailable returns why units cannot run here, or "" when they can.
    if (std::string why = UnitsUnavailable(); !why.empty())
        return CannotRun("demo", why);
    std::string updater = DefaultUpdater();
    std::printf("A unit of profile \"%s\" with the package \"%s\" unpacked in /volume1/upd@te.\n", a.profile.c_str(),
                package.c_str());
    // Run unpacks this package into the default package directory, /volume1/upd@te, before it
    // copies the updater there.
    a.packages.push_back(package);
    // access with X_OK requires the updater to exist and be executable; otherwise the demo falls
    // back to the probe below.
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
        // The probe is bound into the unit at its own host path so the same path runs inside;
        // /bin/true needs no binding.
        a.run.argv = {tools.probe.empty() ? "/bin/true" : tools.probe};
        if (!tools.probe.empty())
            a.run.binds.emplace_back(tools.probe, tools.probe);
    }
    // 600000 ms, ten minutes, because the delays above make the update slow.
    a.run.timeoutMs = 600000;
    return Run(tools, a);
}

int SettingsSweep(const Tools &tools, SettingsSweepOptions &o)
{
    // Set before the availability check, so the sweep always gets the updater DefaultUpdater
    // chooses.
    o.updater = DefaultUpdater();
    if (std::string why = UnitsUnavailable(); !why.empty())
        return CannotRun("sweep", why);
    SettingsSweepResult result;
    std::string error;
    if (!RunSettingsSweep(tools, o, &result, &error))
        return CannotRun("sweep", error);
    std::fputs(FormatSettingsSweep(o, result).c_str(), stdout);
    // Exit 1 when any run left a mixed flash or gave an inconsistent result, otherwise 0.
    return result.Count("mixed") == 0 && result.Inconsistent() == 0 ? 0 : 1;
}

// The live page follows the options object while RunSweep runs; it must be started before the
// sweep and ended after its text is printed.
int Sweep(const Tools &tools, SweepOptions &o, bool serve, const std::string &serveAt)
{
    o.updater = DefaultUpdater();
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
    // A failing sweep returns 125 at once, without SweepEnd or Linger for a page that was started.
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

// Reports the study and returns 0 whatever it found; only a failure to run it or to write the HTML
// file gives 125.
int PowerCutCommand(const Tools &tools, PowerCutOptions &o, bool serve, const std::string &serveAt,
                    const std::string &html)
{
    o.updater = DefaultUpdater();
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

// The flash check adds the driver requirement only when units can run at all, so the first reason
// found is the one printed, with exit 1.
int Check(const Tools &tools, const std::string &what)
{
    std::string why = UnitsUnavailable();
    if (why.empty() && what == "flash" && tools.flashd.empty())
        why = "the flash driver quor-flashd is not built";
    if (!why.empty())
        std::printf("%s\n", why.c_str());
    return why.empty() ? 0 : 1;
}

// Prints the sorted names of the entries in dir; a missing or unreadable directory leaves ec set
// and prints nothing.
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

// ---- The command line ----

// "HOST:/UNIT/PATH" into its two paths, the host one made absolute.
bool SplitPair(const std::string &arg, std::string *host, std::string *unit)
{
    // Splits at the last colon so a host path may itself contain colons: "a:b:/x" gives host "a:b"
    // and unit "/x", while ":/x", "a:" and "a:x" are rejected.
    size_t colon = arg.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= arg.size() || arg[colon + 1] != '/')
        return false;
    *host = fs::absolute(arg.substr(0, colon)).string();
    *unit = arg.substr(colon + 1);
    return true;
}

// Returns "" to accept and a message to reject; it discards the split, which Finish redoes on the
// same words.
const CLI::Validator kHostUnitPair(
    [](std::string &v) {
        std::string host, unit;
        return SplitPair(v, &host, &unit) ? std::string() : "wants HOST:/UNIT/PATH, not " + v;
    },
    "");

// "true" is what CLI11 gives a bare --serve, so it is accepted alongside any address
// ParseServeAddress can read.
const CLI::Validator kServeAddress(
    [](std::string &v) {
        std::string addr;
        int port = 0;
        return v == "true" || ParseServeAddress(v, &addr, &port) ? std::string() : "not an address: " + v;
    },
    "");

// --serve is a flag that may carry its address: "--serve" or "--serve=ADDR:PORT" (the word after
// a bare --serve is taken as its address when it looks like one, see main).
void AddServe(CLI::App *c, CommandLine &l, const char *what)
{
    c->add_flag("--serve", l.serve,
                "[ADDR:PORT]: " + std::string(what) +
                    " as a live page at http://ADDR:PORT/ (127.0.0.1 and a free port by default), kept until Ctrl-C")
        ->check(kServeAddress);
}

// Options that need converting (copies, binds, timeout, no-progress) bind to CommandLine fields;
// Finish carries them into RunArgs.
void AddRunCommand(CLI::App &app, CommandLine &l)
{
    RunArgs &a = l.run;
    CLI::App *c = app.add_subcommand(
        "run", "runs PROGRAM as root in a unit; without --state the unit lives in a temporary directory (kept "
               "with --keep). Prints the run's report (JSON with --json)");
    c->footer("quor-sim run [OPTIONS] [--] PROGRAM [ARG]...");
    c->add_option("--profile", a.profile, "the unit's profile (quor-sim profiles)")->default_str(a.profile);
    c->add_option("--state", a.state, "the unit's state directory, prepared when it holds none");
    c->add_option("--set", a.overrides, "KEY=VALUE over the profile's settings (repeatable)");
    c->add_option("--package", a.packages, "NAME|DIR: a package unpacked in the package directory (repeatable)");
    c->add_option("--package-dir", a.packageDir, "the unit directory packages go to")->default_str(a.packageDir);
    c->add_option("--copy", l.copies, "HOST:/UNIT/PATH copied into the unit (repeatable)")->check(kHostUnitPair)->type_name("HOST:/UNIT/PATH");
    c->add_option("--bind", l.binds, "HOST:/UNIT/PATH bound read-only into the unit (repeatable)")
        ->check(kHostUnitPair)->type_name("HOST:/UNIT/PATH");
    c->add_option("--cwd", a.run.cwd, "the program's working directory in the unit")->default_str(a.run.cwd);
    c->add_option("--env", a.run.env, "KEY=VALUE added to the program's environment (repeatable)");
    // At most 1e6 seconds, so the 1e9 milliseconds Finish makes still fit in an int.
    c->add_option("--timeout", l.timeoutSec, "seconds before the unit is stopped (0: none)")
        ->check(CLI::Range(0.0, 1e6));
    c->add_flag("--json", a.json, "the report as JSON");
    c->add_flag("--quiet", a.quiet, "no report");
    c->add_flag("--keep", a.keep, "keep the temporary state directory");
    c->add_flag("--no-progress", l.noProgress, "no progress bar on the terminal");
    c->add_option("--flash", a.run.flashFaults,
                  "a control line for the flash driver before the program starts, for example \"fault fail erase "
                  "mtd3 1 EIO\" or \"fault delay erase * 30000\" (repeatable)");
    AddServe(c, l, "the run");
    c->add_option("--html", a.html, "the report as one self-contained HTML file as well");
}

void AddStateCommands(CLI::App &app, CommandLine &l)
{
    // prepare binds the same l.run fields as run; only one subcommand is parsed, so they never
    // clash.
    CLI::App *prepare = app.add_subcommand("prepare", "makes a unit's state directory from a profile");
    prepare->add_option("--profile", l.run.profile, "the unit's profile")->default_str(l.run.profile);
    prepare->add_option("--state", l.run.state, "the state directory to make")->required();
    prepare->add_option("--set", l.run.overrides, "KEY=VALUE over the profile's settings (repeatable)");

    // The package name and the unit directory are positional, so unitdir can be given only after
    // the package.
    CLI::App *package = app.add_subcommand("package", "unpacks a package into a prepared unit");
    package->add_option("--state", l.packageState, "the unit's state directory")->required();
    package->add_option("package", l.packageName, "NAME|DIR: a built package's name or a directory")->required();
    package->add_option("unitdir", l.packageUnitDir, "the unit directory it goes to")->default_str(l.packageUnitDir);

    CLI::App *check = app.add_subcommand("check", "can units (with flash) run here? Exit 1 and why when not");
    // what is optional and may only be "flash"; left empty, only whether units can run is checked.
    check->add_option("what", l.checkWhat, "flash: the flash driver too")->check(CLI::IsMember({"flash"}));

    app.add_subcommand("profiles", "lists the built profiles");
    app.add_subcommand("packages", "lists the built packages");
    CLI::App *profile = app.add_subcommand("build-profile", "builds a profile's state from its settings");
    profile->add_option("profiles-dir", l.buildA, "the profiles' sources")->required();
    profile->add_option("name", l.buildB, "the profile")->required();
    profile->add_option("out", l.buildC, "the built profile's directory")->required();
    CLI::App *built = app.add_subcommand("build-package", "builds a package from its settings");
    built->add_option("src", l.buildA, "the package's sources")->required();
    built->add_option("out", l.buildB, "the built package's directory")->required();
}

void AddDemoCommand(CLI::App &app, CommandLine &l)
{
    CLI::App *c = app.add_subcommand("demo", "the update program run on a unit, slow enough to watch");
    c->add_option("--profile", l.run.profile, "the unit's profile")->default_str(l.run.profile);
    c->add_option("--package", l.demoPackage, "the package")->default_str(l.demoPackage);
    // Demo adds the "fault " prefix when a line starts with neither "fault " nor "timing ".
    c->add_option("--flash", l.demoFaults,
                  "a fault (or a \"timing\" line) for the flash driver, \"fault \" optional (repeatable)");
    AddServe(c, l, "the run");
    c->add_option("--html", l.run.html, "the report as one self-contained HTML file as well");
}

void AddSweepCommand(CLI::App &app, CommandLine &l)
{
    SweepOptions &o = l.sweep;
    CLI::App *c = app.add_subcommand(
        "sweep", "the same update once per flash operation of a clean run and per fault there; prints runs that "
                 "left the old flash, the new one, or a mix (exit 1 on any mix). Extra arguments of the update "
                 "program after \"--\"");
    c->add_flag("--settings", l.settings,
                "one run per settings operation of a clean run (every --stride-th, or at most --ops of them) with "
                "it failed, and one killed there and run again; each must leave the old flash and settings with a "
                "run error, or the new ones with 0 (profile old-450, package normal-update by default)");
    c->add_option("--profile", o.profile, "the unit's profile")->default_str(o.profile);
    c->add_option("--package", o.package, "the package")->default_str(o.package);
    // Finish also copies jobs, limit and verbose into the settings sweep's options, so they apply
    // with --settings too.
    c->add_option("--jobs", o.jobs, "units run side by side")->default_val(o.jobs)->check(CLI::Range(1, 1024));
    c->add_option("--limit", o.limit, "run only the first N cases (0: all)")->check(CLI::Range(0, 1 << 30));
    c->add_flag("--verbose", o.verbose, "a line per run on standard error");
    c->add_flag("--kill", o.kill,
                "the update is killed at each flash operation instead and then run again; the second run must "
                "leave the new flash with exit 0, or the old one with a refusal");
    c->add_option("--retry", o.retry,
                  "damages the backup or gives a refused package before the second run (implies --kill)")
        ->check(CLI::IsMember({"flip", "truncate", "no-mark", "refused"}));
    // Stored in the settings sweep's options; Finish refuses --stride and --ops without
    // --settings.
    c->add_option("--stride", l.settingsSweep.stride, "--settings: every N-th operation")
        ->check(CLI::Range(0, 1 << 30));
    c->add_option("--ops", l.settingsSweep.maxOps, "--settings: at most N operations")
        ->default_val(l.settingsSweep.maxOps)
        ->check(CLI::Range(1, 1 << 30));
    AddServe(c, l, "the sweep");
}

void AddPowerCutCommand(CLI::App &app, CommandLine &l)
{
    PowerCutOptions &o = l.powercut;
    CLI::App *c = app.add_subcommand(
        "powercut", "one clean update with a real part's timing, then the flash a power cut during each of its "
                    "flash operations leaves, judged as the boot loader would: the share of the run (operations "
                    "and time) that leaves the unit unbootable, by partition and on a timeline. Extra arguments "
                    "of the update program after \"--\"");
    c->add_option("--profile", o.profile, "the unit's profile")->default_str(o.profile);
    c->add_option("--package", o.package, "the package")->default_str(o.package);
    c->add_option("--timing", o.timing, "\"E P R\": the flash driver's timing (a real part's by default)");
    c->add_option("--seed", o.seed, "of the partial blocks' draws")->default_val(o.seed);
    c->add_option("--width", o.width, "cells of the timeline")->default_val(o.width)->check(CLI::Range(0, 10000));
    AddServe(c, l, "the study");
    c->add_option("--html", l.html, "the report as one self-contained HTML file as well");
}

void AddPlanCommands(CLI::App &app, CommandLine &l)
{
    PlanArgs &p = l.plan;
    CLI::App *c = app.add_subcommand(
        "plan", "the update program's own steps, in a throwaway unit, up to its first change of the flash: the "
                "run error it would end with there, or its patch plan, writing nothing: the flash before and "
                "after as bars (terminal, and an SVG file), and the plan table");
    c->add_option("--profile", p.in.profile, "the unit's profile")->default_str(p.in.profile);
    c->add_option("--package", p.in.package, "NAME|DIR: the package")->required();
    c->add_option("--set", p.in.overrides, "KEY=VALUE over the profile's settings (repeatable)");
    c->add_option("--flash", p.in.flashImage, "a flash image of the profile's layout to start from");
    c->add_flag("-g", p.in.group, "the update program's -g");
    c->add_option("--svg", p.svg, "the picture's file (plan-PROFILE-PACKAGE.svg by default)");
    c->add_option("--directory", p.directory, "writes the FIS directory the run will leave");
    c->add_option("--width", p.width, "columns of the terminal bars")->default_val(p.width)->check(CLI::Range(16, 400));
    c->add_flag("--log", p.log, "the update program's log lines as well");
    c->add_option("--html", p.html, "the report as one self-contained HTML file as well");

    // Run by the preview inside its throwaway unit, not by hand.
    CLI::App *check = app.add_subcommand("plan-check", "")->group("");
    check->add_option("program", l.planCheckSelf, "the update program's path")->required();
    check->add_flag("-g", l.planCheckGroup, "the update program's -g");
}

void AddCommands(CLI::App &app, CommandLine &l)
{
    // Exactly one subcommand must be given; with none, CLI11 reports a parse error.
    app.require_subcommand(1);
    AddRunCommand(app, l);
    AddStateCommands(app, l);
    AddDemoCommand(app, l);
    AddSweepCommand(app, l);
    AddPowerCutCommand(app, l);
    AddPlanCommands(app, l);
}

// Whether the option word of command c (up to any "=") takes the word after it as its value.
bool TakesValue(CLI::App *c, const std::string &word)
{
    // Only the part before '=' names the option, so "--profile=x" looks up "--profile".
    std::string name = word.substr(0, word.find('='));
    const CLI::Option *o = c->get_option_no_throw(name);
    // True only for a bare option word that expects a value: "--profile" takes the next word,
    // while "--profile=x" and flags such as "--json" do not.
    return o && word.find('=') == std::string::npos && o->get_items_expected_max() > 0;
}

// The words CLI11 parses; the rest is passed on untouched: what follows "--", and for run the
// program from its first word that is neither an option nor an option's value. A bare --serve
// takes the next word as its address only when it looks like one.
std::vector<std::string> SplitWords(CLI::App *c, int argc, char **argv, std::vector<std::string> *rest)
{
    std::vector<std::string> words;
    // c is null when argv[1] is not a command name, for example "--help"; then no option values
    // are paired up.
    bool run = c && c->get_name() == "run";
    for (int i = 1; i < argc; ++i) {
        std::string w = argv[i];
        // From i = 2 on: argv[1] is the command word, and "--" ends the words CLI11 sees.
        if (i >= 2 && w == "--") {
            rest->assign(argv + i + 1, argv + argc);
            break;
        }
        // For run, the first word that does not start with '-' (or is empty) starts the program:
        // "run --json ls -l" parses "run --json" and passes "ls -l" on, so the program's own
        // options reach it untouched.
        if (i >= 2 && run && (w.empty() || w[0] != '-')) {
            rest->assign(argv + i, argv + argc);
            break;
        }
        // Merged into one word so that CLI11 stores the address; a next word that does not look
        // like an address stays separate and, for run, can start the program.
        if (w == "--serve" && i + 1 < argc && LooksLikeServeAddress(argv[i + 1]))
            w += std::string("=") + argv[++i];
        words.push_back(w);
        // An option's value is consumed here so it is not taken as the program: in "run --profile
        // old-450 ls", "old-450" stays with --profile and "ls" starts the program.
        if (i >= 2 && c && w[0] == '-' && TakesValue(c, w) && i + 1 < argc)
            words.push_back(argv[++i]);
    }
    return words;
}

// The parsed words into the options the commands take: "" or why they do not fit together.
std::string Finish(CLI::App *c, CommandLine &l)
{
    std::string name = c->get_name(), host, unit;
    RunArgs &a = l.run;
    // The validator already accepted these words, so SplitPair's result is not checked again.
    for (const std::string &p : l.copies)
        SplitPair(p, &host, &unit), a.copies.emplace_back(host, unit);
    for (const std::string &p : l.binds)
        SplitPair(p, &host, &unit), a.run.binds.emplace_back(host, unit);
    // Truncated to whole milliseconds: --timeout 1.5 gives 1500, 0 stays 0 (none).
    a.run.timeoutMs = static_cast<int>(l.timeoutSec * 1000);
    a.progress = !l.noProgress;
    a.serve = !l.serve.empty();
    // A bare --serve ("true") becomes "" for the default address; any other value is an ADDR:PORT.
    a.serveAt = l.serve == "true" ? "" : l.serve;
    // The words after "--", or run's program, go to whichever command takes them; any other
    // command rejects them.
    if (name == "run")
        a.run.argv = l.passthrough;
    else if (name == "sweep")
        l.sweep.args = l.settingsSweep.args = l.passthrough;
    else if (name == "powercut")
        l.powercut.args = l.passthrough;
    else if (!l.passthrough.empty())
        return "takes no arguments after \"--\"";
    // The settings sweep has no kill, retry or live mode, so these combinations are refused
    // instead of ignored.
    if (name == "sweep" && l.settings && (l.sweep.kill || !l.sweep.retry.empty() || a.serve))
        return "--settings takes no --kill, --retry or --serve";
    if (name == "sweep" && !l.settings && (c->count("--stride") || c->count("--ops")))
        return "--stride and --ops go with --settings";
    // --retry implies --kill; this is set for every command, but only sweep reads it.
    if (!l.sweep.retry.empty())
        l.sweep.kill = true;
    SettingsSweepOptions &s = l.settingsSweep;
    // The settings sweep keeps its own profile and package defaults unless --profile or --package
    // was actually given on the command line.
    if (name == "sweep" && c->count("--profile"))
        s.profile = l.sweep.profile;
    if (name == "sweep" && c->count("--package"))
        s.package = l.sweep.package;
    s.jobs = l.sweep.jobs, s.limit = l.sweep.limit, s.verbose = l.sweep.verbose;
    // The error string, or "" when the options fit together; run without a program is the one case
    // left to check.
    return name == "run" && a.run.argv.empty() ? "a PROGRAM to run is missing" : "";
}

// Each name maps to one command; the final fallthrough is build-package, the only subcommand not
// named above.
int Dispatch(const Tools &tools, CLI::App *c, CommandLine &l)
{
    std::string name = c->get_name(), error;
    RunArgs &a = l.run;
    if (name == "run")
        return Run(tools, a);
    if (name == "prepare")
        return PrepareState(tools, a.profile, a.state, a.overrides, &error) ? 0 : Failed(error);
    if (name == "package")
        return PutPackage(tools, l.packageName, l.packageState, l.packageUnitDir, &error) ? 0 : Failed(error);
    if (name == "demo")
        return Demo(tools, a, l.demoPackage, l.demoFaults);
    if (name == "sweep")
        return l.settings ? SettingsSweep(tools, l.settingsSweep) : Sweep(tools, l.sweep, a.serve, a.serveAt);
    if (name == "powercut")
        return PowerCutCommand(tools, l.powercut, a.serve, a.serveAt, l.html);
    if (name == "plan")
        return PlanCommand(tools, l.plan);
    if (name == "plan-check")
        return PlanCheckCommand(l.planCheckSelf.c_str(), l.planCheckGroup);
    if (name == "check")
        return Check(tools, l.checkWhat);
    if (name == "profiles" || name == "packages") {
        List(tools.dataDir + "/" + name);
        return 0;
    }
    if (name == "build-profile")
        return BuildProfile(l.buildA, l.buildB, l.buildC, &error) ? 0 : Failed(error);
    return BuildPackage(l.buildA, l.buildB, &error) ? 0 : Failed(error);
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"quor-sim: builds a simulated unit from a profile and runs a program in it as root.", "quor-sim"};
    CommandLine l;
    AddCommands(app, l);
    CLI::App *command = nullptr;
    // Finds the command named by argv[1] before parsing, because SplitWords needs it to tell run's
    // program from its options.
    for (CLI::App *c : app.get_subcommands([](CLI::App *) { return true; }))
        if (argc > 1 && c->check_name(argv[1]))
            command = c;
    // A first word that is neither a command nor an option is refused with exit 2; options such as
    // --help go on to CLI11 with no command.
    if (!command && argc > 1 && argv[1][0] != '-') {
        std::fprintf(stderr, "quor-sim: no command %s\nRun with --help for the commands.\n", argv[1]);
        return 2;
    }
    std::vector<std::string> words = SplitWords(command, argc, argv, &l.passthrough);
    // CLI11's App::parse on a vector expects the words in reverse order.
    std::reverse(words.begin(), words.end());
    try {
        app.parse(words);
        // require_subcommand(1) ensures a parse that gets here has exactly one subcommand.
        command = app.get_subcommands().at(0);
        // Finish's objections are thrown as a ValidationError so they are printed and given an
        // exit status like CLI11's own errors.
        if (std::string why = Finish(command, l); !why.empty())
            throw CLI::ValidationError(command->get_name(), why);
    } catch (const CLI::ParseError &e) {
        // app.exit prints the help or the error; help returns 0 and any error becomes exit status
        // 2.
        int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    // Tools::Find runs only after a successful parse, so --help and parse errors never need it.
    return Dispatch(Tools::Find(), command, l);
}
