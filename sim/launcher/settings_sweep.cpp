/*
 * Measures how an update program copes with a settings file call that fails or is killed partway
 * through. Two clean updates first fix the reference: the flash image before and after, the
 * settings trees before and after, the journal of numbered settings calls, and the files whose
 * contents differ between runs. Chosen calls are then each failed once and killed once, every case
 * in a fresh state directory. Each case is judged by comparing its flash and settings against that
 * reference. Each outcome returns from RunCasesSideBySide as one line built by Encode and read by
 * Decode into the preset result slot, and FormatSettingsSweep turns the results into a table.
 */
#include "launcher/settings_sweep.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "common/settings.h"
#include "launcher/settings_trap.h"
#include "launcher/sweep_units.h"
#include "launcher/text.h"
#include "launcher/unit_files.h"

namespace fs = std::filesystem;

namespace quor::sim {

namespace {

// One entry of a settings tree, links not followed.
struct Entry {
    // The type is kept here, so mode keeps only the permission bits, setuid, setgid and sticky.
    char kind = '?'; // f file, d directory, l link, o other
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string data; // contents of a file, target of a link

    bool operator==(const Entry &) const = default;
};

using Tree = std::map<std::string, Entry>; // unit path -> entry

// Records host under the key unit and recurses into directories only; symlinks are recorded, never
// followed. A path that lstat cannot reach gets no entry, which Differences reports as "missing".
// Child order does not matter because the map sorts keys.
void Take(const std::string &host, const std::string &unit, Tree *out)
{
    struct stat sb;
    if (lstat(host.c_str(), &sb) != 0)
        return;
    Entry e;
    e.mode = sb.st_mode & 07777;
    e.uid = sb.st_uid;
    e.gid = sb.st_gid;
    if (S_ISREG(sb.st_mode)) {
        e.kind = 'f';
        e.data = ReadAll(host);
    } else if (S_ISDIR(sb.st_mode)) {
        e.kind = 'd';
    } else if (S_ISLNK(sb.st_mode)) {
        e.kind = 'l';
        std::error_code ec;
        // On failure ec is set and the result is empty, so an unreadable link compares by an empty
        // target.
        e.data = fs::read_symlink(host, ec).string();
    } else {
        e.kind = 'o';
    }
    (*out)[unit] = e;
    if (e.kind != 'd')
        return;
    std::error_code ec;
    std::vector<std::string> names;
    // With the error_code overload, a directory that cannot be opened yields no children rather
    // than throwing.
    for (const auto &d : fs::directory_iterator(host, ec))
        names.push_back(d.path().filename().string());
    for (const std::string &n : names)
        Take(host + "/" + n, unit + "/" + n, out);
}

// Keys are unit paths such as "/etc/..." so snapshots of different state directories compare
// directly.
Tree Snapshot(const std::string &state)
{
    StatePaths st{state};
    Tree t;
    for (const std::string &tree : SettingsTrap::DefaultTrees())
        Take(st.Host(tree), tree, &t);
    return t;
}

std::string Octal(mode_t m)
{
    char buf[16];
    // For example 0644 gives "0644" and 04755 gives "4755".
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m));
    return buf;
}

// How now differs from want; files in loose are compared without their contents.
std::vector<std::string> Differences(const Tree &want, const Tree &now, const std::set<std::string> &loose)
{
    std::vector<std::string> d;
    for (const auto &[p, w] : want) {
        auto it = now.find(p);
        if (it == now.end()) {
            d.push_back(p + " missing");
            continue;
        }
        const Entry &n = it->second;
        // A kind mismatch skips the contents check, but mode and owner are still compared and may
        // add more lines for the same path.
        if (n.kind != w.kind)
            d.push_back(p + " is of another kind");
        else if (n.data != w.data && !loose.count(p))
            d.push_back(p + (w.kind == 'l' ? " links elsewhere" : " has other contents"));
        if (n.mode != w.mode)
            d.push_back(p + " mode " + Octal(n.mode) + " instead of " + Octal(w.mode));
        if (n.uid != w.uid || n.gid != w.gid)
            d.push_back(p + " owner " + std::to_string(n.uid) + ":" + std::to_string(n.gid) + " instead of " +
                        std::to_string(w.uid) + ":" + std::to_string(w.gid));
    }
    // Paths present now but absent from want are reported as "left over", so a file the run
    // created also counts as a difference.
    for (const auto &[p, n] : now)
        if (!want.count(p))
            d.push_back(p + " left over");
    return d;
}

struct CleanOp {
    std::string op, path;
};

// Each journal line starts with "N op path"; further words are ignored, and lines that do not
// yield three fields are dropped. The number is discarded, so ops[i] is taken to be operation i+1.
std::vector<CleanOp> ReadOps(const std::string &journal)
{
    std::vector<CleanOp> ops;
    std::istringstream in(journal);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        long n = 0;
        CleanOp c;
        if (w >> n >> c.op >> c.path)
            ops.push_back(c);
    }
    return ops;
}

// The unit's state after a run, as the judge sees it.
struct Seen {
    // Whole-image equality decides: any image equal to neither reference is "mixed".
    std::string flash; // old, new or mixed
    int exitStatus = -1;
    char stage = 0;
    int progress = 0;
    Tree settings;
};

Seen Look(const std::string &state, const RunReport &report, const std::string &oldImage, const std::string &newImage)
{
    Seen s;
    StatePaths st{state};
    std::string image = ReadAll(st.FlashImage());
    s.flash = image == oldImage ? "old" : image == newImage ? "new" : "mixed";
    // -1 when the run was killed by a signal or did not exit; Judge treats that as a failure.
    s.exitStatus = report.exited && !report.signal ? report.exitStatus : -1;
    std::string progress = UnitFiles(st.Root()).Read("/tmp/update.progress");
    // The progress file is read as "S:N", for example "R:0" gives stage 'R' and progress 0. A
    // missing or shorter file leaves stage 0 and progress 0.
    if (progress.size() >= 2 && progress[1] == ':') {
        s.stage = progress[0];
        s.progress = std::atoi(progress.c_str() + 2);
    }
    s.settings = Snapshot(state);
    return s;
}

// The clean-run reference every case is judged against: images and settings before and after, the
// volatile paths and the numbered operations.
struct Reference {
    SweepUnit unit;
    std::vector<std::string> args;
    std::string oldImage, newImage;
    Tree before, clean;
    std::set<std::string> loose;
    std::vector<CleanOp> ops;
};

std::string Joined(const std::vector<std::string> &d, size_t most)
{
    std::string s;
    // For five items and most 4: "a, b, c, d and 1 more".
    for (size_t i = 0; i < d.size() && i < most; ++i)
        s += (i ? ", " : "") + d[i];
    if (d.size() > most)
        s += " and " + std::to_string(d.size() - most) + " more";
    return s;
}

SettingsOutcome Judge(const SettingsCase &c, const Seen &s, const Reference &ref, std::string note)
{
    SettingsOutcome o;
    o.c = c;
    o.exitStatus = s.exitStatus;
    std::vector<std::string> d;
    // A failed run with the old flash must have left the settings exactly as before. It is
    // consistent when progress holds the negated exit status, e.g. exit 5 with "X:-5". A signalled
    // run (-1) lands here but is never consistent.
    if (s.exitStatus != 0 && s.flash == "old") {
        d = Differences(ref.before, s.settings, {});
        o.verdict = d.empty() ? "old" : "mixed";
        o.consistent = s.exitStatus > 0 && s.progress == -s.exitStatus;
    } else if (s.exitStatus == 0 && s.flash == "new") {
        d = Differences(ref.clean, s.settings, ref.loose);
        o.verdict = d.empty() ? "new" : "mixed";
        o.consistent = s.stage == 'R' && s.progress == 0;
    } else {
        o.verdict = "mixed";
        o.consistent = s.exitStatus != 0;
        d = s.flash == "old" ? Differences(ref.before, s.settings, {}) : Differences(ref.clean, s.settings, ref.loose);
        note = "exit " + std::to_string(s.exitStatus) + " with the " + s.flash + " flash" +
               (note.empty() ? "" : "; " + note);
    }
    // The settings summary is added only to mixed verdicts; "as expected" marks runs mixed solely
    // by exit status and flash.
    if (o.verdict == "mixed")
        note += (note.empty() ? "" : "; ") + std::string("settings: ") + (d.empty() ? "as expected" : Joined(d, 4));
    o.why = note;
    return o;
}

SettingsOutcome RunCase(const Tools &tools, const Reference &ref, const SettingsCase &c, const std::string &state)
{
    std::error_code ec;
    // A fresh directory per case, so no state carries over from an earlier case run in the same
    // slot.
    fs::remove_all(state, ec);
    fs::create_directories(state, ec);
    std::string error;
    if (!PrepareSweepUnit(tools, ref.unit, state, &error)) {
        SettingsOutcome o;
        o.c = c;
        o.why = "unit not built: " + error;
        return o;
    }
    SettingsTrap trap;
    trap.on = true;
    (c.kill ? trap.killAt : trap.failAt) = c.nth;
    RunReport report;
    RunSweepUpdate(tools, ref.args, state, {}, trap, &report);
    StatePaths st{state};
    std::string journal = ReadAll(st.Out() + "/settings-ops");
    std::string note;
    // Prefixing the journal with "\n" lets the first line match too. A match at k in the prefixed
    // string is the line start at k in journal, so at indexes journal directly.
    std::string mark = "\n" + std::to_string(c.nth) + " ";
    size_t at = ("\n" + journal).find(mark);
    if (at == std::string::npos) {
        note = "the run ended before operation " + std::to_string(c.nth);
    } else {
        std::istringstream line(journal.substr(at, journal.find('\n', at) - at));
        long n = 0;
        std::string op, path;
        line >> n >> op >> path;
        // Operation numbering can drift between runs; a different call at nth is only noted, the
        // case is still judged.
        if (op != c.op)
            note = "operation " + std::to_string(c.nth) + " was " + op + " " + path + " in this run";
    }
    // A killed run is judged by a second, untrapped update on the same state, with the report
    // reset so only that run's status counts.
    if (c.kill) {
        if (!report.signal)
            note += (note.empty() ? "" : "; ") + std::string("the update was not killed");
        report = RunReport{};
        RunSweepUpdate(tools, ref.args, state, {}, SettingsTrap{}, &report);
    }
    SettingsOutcome o = Judge(c, Look(state, report, ref.oldImage, ref.newImage), ref, note);
    fs::remove_all(state, ec);
    return o;
}

std::string Encode(const SettingsOutcome &o)
{
    std::string why = o.why;
    // The why text goes last and may not contain the separator or a newline, so the encoded line
    // stays one line of four fields, e.g. "old|1|1|".
    for (char &ch : why)
        if (ch == '\n' || ch == '|')
            ch = ' ';
    return o.verdict + "|" + std::to_string(o.exitStatus) + "|" + (o.consistent ? "1" : "0") + "|" + why;
}

void Decode(const std::string &line, SettingsOutcome *o)
{
    std::vector<std::string> f;
    size_t start = 0;
    // A line with fewer than three bars leaves *o untouched, so the slot keeps its "not run"
    // preset.
    for (int i = 0; i < 3; ++i) {
        size_t bar = line.find('|', start);
        if (bar == std::string::npos)
            return;
        f.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    o->verdict = f[0];
    o->exitStatus = std::atoi(f[1].c_str());
    o->consistent = f[2] == "1";
    o->why = line.substr(start);
}

// The clean updates, in a process of their own: a run moves the process that starts it into a
// time namespace of the unit's uptime for its children, and the workers forked afterwards would
// take that clock for the host's and give their units another uptime.
bool CleanRuns(const Tools &tools, const Reference &ref, const std::vector<std::string> &states, std::string *error)
{
    // The child writes its reason here before exiting 1; the parent reads it back since the
    // child's memory is not shared.
    std::string errorFile = states.front() + ".error";
    pid_t pid = fork();
    if (pid < 0) {
        *error = "fork";
        return false;
    }
    if (pid == 0) {
        SettingsTrap trap;
        // The trap is on so that each clean run journals its numbered calls into out/settings-ops
        // for ReferenceRuns.
        trap.on = true;
        for (const std::string &state : states) {
            RunReport report;
            int rc = RunSweepUpdate(tools, ref.args, state, {}, trap, &report);
            if (rc != 0) {
                WriteFile(errorFile, "the clean update failed with " + std::to_string(rc) +
                                         (report.setupError.empty() ? "" : ": " + report.setupError));
                // _exit ends the forked copy without running the parent's exit handlers or static
                // destructors.
                _exit(1);
            }
        }
        _exit(0);
    }
    int status = 0;
    // Retried on EINTR; any other failure leaves status 0, which counts as success.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    *error = ReadAll(errorFile);
    // No error file means the child ended without writing one, e.g. by a signal.
    if (error->empty())
        *error = "the clean updates did not end";
    return false;
}

} // namespace

int SettingsSweepResult::Count(const std::string &verdict) const
{
    int n = 0;
    // Each bool comparison adds 0 or 1.
    for (const SettingsOutcome &o : outcomes)
        n += o.verdict == verdict;
    return n;
}

int SettingsSweepResult::Inconsistent() const
{
    int n = 0;
    for (const SettingsOutcome &o : outcomes)
        n += !o.consistent;
    return n;
}

namespace {

// Two clean runs: the operations to sweep, and which files hold contents of their own run
// (ref->loose); false with *error when the runs do not agree with each other.
bool ReferenceRuns(const Tools &tools, const SettingsSweepOptions &o, const std::string &top, Reference *refp,
                   SettingsSweepResult *result, std::string *error)
{
    Reference &ref = *refp;
    const std::string clean = top + "/clean", clean2 = top + "/clean2";
    for (const std::string &state : {clean, clean2}) {
        fs::create_directories(state);
        if (!PrepareSweepUnit(tools, ref.unit, state, error))
            return false;
    }
    // The old image and the settings before are taken from the clean state before CleanRuns
    // updates it.
    ref.oldImage = ReadAll(StatePaths{clean}.FlashImage());
    ref.before = Snapshot(clean);
    if (!CleanRuns(tools, ref, {clean, clean2}, error))
        return false;
    ref.newImage = ReadAll(StatePaths{clean}.FlashImage());
    ref.clean = Snapshot(clean);
    const std::string cleanJournal = ReadAll(StatePaths{clean}.Out() + "/settings-ops");
    ref.ops = ReadOps(cleanJournal);
    if (o.verbose)
        std::fprintf(stderr, "settings operations of the clean run (number, call, path, process, program):\n%s",
                     cleanJournal.c_str());
    Tree again = Snapshot(clean2);
    std::vector<CleanOp> opsAgain = ReadOps(ReadAll(StatePaths{clean2}.Out() + "/settings-ops"));
    // These checks run after the journals are read, so a reference that fails them still printed
    // its journal when verbose.
    if (ref.newImage == ref.oldImage) {
        *error = "the clean update did not change the flash";
        return false;
    }
    if (ReadAll(StatePaths{clean2}.FlashImage()) != ref.newImage) {
        *error = "two clean updates left different flash images";
        return false;
    }
    // A path whose kind matches but whose contents differ between the two clean runs becomes
    // loose; every other difference must be absent or the sweep stops.
    for (const auto &[p, e] : ref.clean) {
        auto it = again.find(p);
        if (it != again.end() && it->second.kind == e.kind && it->second.data != e.data)
            ref.loose.insert(p);
    }
    std::vector<std::string> beyond = Differences(ref.clean, again, ref.loose);
    if (!beyond.empty()) {
        *error = "two clean updates left different settings: " + Joined(beyond, 6);
        return false;
    }
    // A different operation count in the second run is only noted, since case numbers come from
    // the first run's journal.
    if (opsAgain.size() != ref.ops.size())
        result->note = "the second clean run made " + std::to_string(opsAgain.size()) + " settings operations";
    return true;
}

// Every stride-th operation of the clean run, failed and killed; at most limit of them.
std::vector<SettingsCase> ChooseCases(const SettingsSweepOptions &o, const Reference &ref, SettingsSweepResult *result)
{
    long count = result->cleanOps;
    // Without a stride it is ceil(count / maxOps): 100 operations and maxOps 24 give (100 + 23) /
    // 24 = 5, so operations 1, 6, ..., 96 are taken, 20 in all.
    int stride = o.stride > 0 ? o.stride : static_cast<int>((count + o.maxOps - 1) / (o.maxOps > 0 ? o.maxOps : 1));
    result->stride = stride < 1 ? 1 : stride;
    std::vector<SettingsCase> cases;
    for (long n = 1; n <= count; n += result->stride)
        for (bool kill : {false, true})
            cases.push_back({n, ref.ops[static_cast<size_t>(n - 1)].op, ref.ops[static_cast<size_t>(n - 1)].path, kill});
    if (o.limit > 0 && cases.size() > static_cast<size_t>(o.limit))
        cases.resize(static_cast<size_t>(o.limit));
    return cases;
}

} // namespace

bool RunSettingsSweep(const Tools &tools, const SettingsSweepOptions &o, SettingsSweepResult *result,
                      std::string *error)
{
    // The update program must exist and be executable before any state is built.
    if (o.updater.empty() || access(o.updater.c_str(), X_OK) != 0) {
        *error = "no update program to run (" + o.updater + ")";
        return false;
    }
    SweepTempDir temp("settings-sweep");
    const std::string &top = temp.Path();
    if (top.empty()) {
        *error = "cannot make a temporary directory";
        return false;
    }

    Reference ref;
    ref.unit = {o.profile, o.package, o.updater, true};
    ref.args = o.args;
    if (!ReferenceRuns(tools, o, top, &ref, result, error))
        return false;
    result->volatileFiles.assign(ref.loose.begin(), ref.loose.end());
    result->cleanOps = static_cast<long>(ref.ops.size());
    // ChooseCases needs at least one operation; with none there is nothing to sweep.
    if (ref.ops.empty()) {
        *error = "the clean update made no settings operation";
        return false;
    }

    std::vector<SettingsCase> cases = ChooseCases(o, ref, result);
    // Every slot is preset with its case and "not run", so a case whose line never comes back
    // still shows in the report.
    result->outcomes.assign(cases.size(), SettingsOutcome{});
    for (size_t i = 0; i < cases.size(); ++i) {
        result->outcomes[i].c = cases[i];
        result->outcomes[i].why = "not run";
    }
    RunCasesSideBySide(
        o.jobs, cases.size(), top,
        [&](size_t i, const std::string &state) {
            // Runs in whatever state directory RunCasesSideBySide hands out; only the encoded line
            // comes back.
            SettingsOutcome r = RunCase(tools, ref, cases[i], state);
            if (o.verbose)
                std::fprintf(stderr, "settings sweep %zu/%zu %s %ld %s %s -> %s, exit %d %s\n", i + 1, cases.size(),
                             cases[i].kill ? "kill" : "fail", cases[i].nth, cases[i].op.c_str(),
                             cases[i].path.c_str(), r.verdict.c_str(), r.exitStatus, r.why.c_str());
            return Encode(r);
        },
        [&](size_t i, const std::string &line) {
            // Lines land in the slot of their case index, so outcomes keep case order whatever
            // order runs finish in.
            SettingsOutcome &r = result->outcomes[i];
            Decode(line, &r);
        });
    return true;
}

std::string FormatSettingsSweep(const SettingsSweepOptions &o, const SettingsSweepResult &r)
{
    std::ostringstream s;
    // The number of operations sampled, ceil(cleanOps / stride): 100 with stride 5 gives 20.
    // stride is at least 1 after ChooseCases.
    size_t taken = (static_cast<size_t>(r.cleanOps) + static_cast<size_t>(r.stride) - 1) / static_cast<size_t>(r.stride);
    s << "settings sweep: profile " << o.profile << ", package " << o.package << ", " << r.cleanOps
      << " settings operations of the clean run, ";
    if (r.stride > 1)
        s << "sampled: every " << r.stride << "th from the first (" << taken << " operations), ";
    else
        s << "every one taken, ";
    s << r.outcomes.size() << " runs (each operation failed once, and killed once and the update run again)\n";
    if (!r.volatileFiles.empty()) {
        s << "contents of the run's own (compared by kind, mode and owner):";
        for (const std::string &f : r.volatileFiles)
            s << " " << f;
        s << "\n";
    }
    if (!r.note.empty())
        s << "note: " << r.note << "\n";
    // Rows are keyed by operation and fault, sorted by operation and then "fail" before "kill".
    // The columns are runs, old, new, mixed and inconsistent.
    std::map<std::pair<std::string, std::string>, std::array<int, 5>> rows;
    for (const SettingsOutcome &x : r.outcomes) {
        auto &row = rows[{x.c.op, x.c.kill ? "kill" : "fail"}];
        row[0]++;
        row[1] += x.verdict == "old";
        row[2] += x.verdict == "new";
        row[3] += x.verdict == "mixed";
        row[4] += !x.consistent;
    }
    char line[160];
    std::snprintf(line, sizeof line, "%-16s %-8s %6s %6s %6s %6s %13s\n", "operation", "fault", "runs", "old", "new",
                  "mixed", "inconsistent");
    s << line;
    for (const auto &[key, v] : rows) {
        std::snprintf(line, sizeof line, "%-16s %-8s %6d %6d %6d %6d %13d\n", key.first.c_str(), key.second.c_str(),
                      v[0], v[1], v[2], v[3], v[4]);
        s << line;
    }
    std::snprintf(line, sizeof line, "%-16s %-8s %6zu %6d %6d %6d %13d\n", "total", "", r.outcomes.size(),
                  r.Count("old"), r.Count("new"), r.Count("mixed"), r.Inconsistent());
    s << line;
    // Lists every run that is mixed, inconsistent or carries a note, with its case and exit
    // status.
    for (const SettingsOutcome &x : r.outcomes)
        if (x.verdict == "mixed" || !x.consistent || !x.why.empty())
            s << "  " << x.verdict << ": " << (x.c.kill ? "kill" : "fail") << " at " << x.c.nth << " (" << x.c.op << " "
              << x.c.path << "): exit " << x.exitStatus << (x.why.empty() ? "" : ": " + x.why) << "\n";
    // A fixed-format summary line, the last of the output.
    s << "sweep runs=" << r.outcomes.size() << " old=" << r.Count("old") << " new=" << r.Count("new")
      << " mixed=" << r.Count("mixed") << " inconsistent=" << r.Inconsistent() << "\n";
    return s.str();
}

} // namespace quor::sim
