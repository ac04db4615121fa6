/*
 * Runs the sweep: one clean update on a fresh unit gives the old and the new flash image and the
 * driver's journal of flash operations, and the journal becomes a list of cases, each a fault line
 * for the driver. Forked workers each take every jobs-th case. For each case a worker builds a
 * unit afresh, runs the update with the fault (for a kill sweep it runs the update again, after
 * any retry damage), judges the flash against the two images and writes the outcome as one
 * bar-separated line to its pipe. The parent polls the pipes and files each decoded line under its
 * case, and FormatSweep tabulates the result.
 */
#include "launcher/sweep.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/settings.h"
#include "launcher/run.h"
#include "launcher/sweep_units.h"
#include "launcher/unit_files.h"
#include "launcher/text.h"
#include "common/json.h"

namespace fs = std::filesystem;

namespace quor::sim {

namespace {

// PrepareUnit, RunUpdate, BackupFiles, Damage and RunCase all build unit paths under this
// directory; sweep_units.cpp holds the same text as kSweepPackageDir.
const char kPackageDir[] = "/volume1/upd@te";

// The variants that damage the backup, after which the run again may hold the flash as it is.
bool Holds(const std::string &retry)
{
    // "refused" is a retry variant but not listed here: it changes the package, not the backup, so
    // a flash that is neither image after it is judged mixed, not held.
    return retry == "flip" || retry == "truncate" || retry == "no-mark";
}

// A fresh unit of the profile with the package unpacked and the program beside it.
bool PrepareUnit(const Tools &tools, const SweepOptions &o, const std::string &state, std::string *error)
{
    // Order matters: the state is built first, the package is unpacked into it, and then the
    // program under test replaces whatever "updater" the package put in the package directory.
    if (!PrepareState(tools, o.profile, state, {}, error))
        return false;
    if (!PutPackage(tools, o.package, state, kPackageDir, error))
        return false;
    StatePaths st{state};
    std::error_code ec;
    fs::copy_file(o.updater, st.Host(std::string(kPackageDir) + "/updater"), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        *error = "copy " + o.updater + ": " + ec.message();
        return false;
    }
    return true;
}

// The run arms the driver with the fault itself: a faults file written beforehand would be
// replaced by the run's own list.
int RunUpdate(const Tools &tools, const SweepOptions &o, const std::string &state, const std::string &faultLine,
              RunReport *report)
{
    RunOptions run;
    // An empty fault line is used for the clean run and for the run again after a kill, so that
    // run sees the flash without any armed fault.
    if (!faultLine.empty())
        run.flashFaults = {"fault " + faultLine};
    run.state = state;
    run.argv = {std::string(kPackageDir) + "/updater"};
    run.argv.insert(run.argv.end(), o.args.begin(), o.args.end());
    // Two minutes per run.
    run.timeoutMs = 120000;
    return RunUnit(tools, run, report);
}

// The flash operations of the clean run, each with its place among the operations of its
// kind on its device, as the driver counts them for a fault.
std::vector<SweepCase> KillCases(const std::vector<std::pair<std::string, std::string>> &ops);

// Builds the case list from the journal, one JSON object per line, in journal order. For a fault
// sweep each operation gives zero, one or two cases. For example, the third write on mtd1 gives
// "fail write mtd1 3 EIO" (errno) and "short mtd1 3 100" (short).
std::vector<SweepCase> Cases(const std::string &journal, bool kill)
{
    std::vector<std::pair<std::string, std::string>> ops; // op, dev in order
    std::istringstream in(journal);
    for (std::string line; std::getline(in, line);) {
        Json record = ParseJsonObject(line);
        std::string dev = JsonText(record, "dev");
        // Records without a device cannot be addressed by a per-device fault, so they are neither
        // cases nor counted.
        if (dev.empty() || dev == "-")
            continue;
        ops.emplace_back(JsonText(record, "op"), dev);
    }
    if (kill)
        return KillCases(ops);
    // Reads before the first change of the flash are the directory read and the backup; the
    // faults go where the rewrite reads its work back.
    static const std::set<std::string> changes = {"geometry", "erase", "write", "msys-format", "msys-partition"};
    // Turns true at the first change operation and stays true, so only reads from then on get read
    // faults.
    bool rewriting = false;
    std::map<std::pair<std::string, std::string>, int> seen;
    std::vector<SweepCase> cases;
    for (const auto &[op, dev] : ops) {
        // Counted for every operation, including those that give no case, so nth matches the
        // driver's own count of that operation on that device.
        int nth = ++seen[{op, dev}];
        rewriting = rewriting || changes.count(op);
        std::string at = dev + " " + std::to_string(nth);
        auto add = [&](const std::string &kind, const std::string &fault) {
            cases.push_back({op, dev, nth, fault, kind});
        };
        if (op == "erase") {
            add("errno", "fail erase " + at + " EIO");
        } else if (op == "write") {
            add("errno", "fail write " + at + " EIO");
            add("short", "short " + at + " 100");
        } else if (op == "read" && rewriting) {
            add("flip", "flip " + at + " 17 3");
            add("errno", "fail read " + at + " EIO");
        } else if (op == "geometry" || op == "fis" || op == "unlock" || op == "msys-table" || op == "msys-format" ||
                   op == "msys-partition") {
            // Setup and table operations of the driver get a refusal with EPERM instead of an I/O
            // error. Operations not named here, such as getinfo or reads before the first change,
            // give no case.
            add("refusal", "fail " + op + " " + at + " EPERM");
        }
    }
    return cases;
}

// Every operation that changes the flash or the driver's table, and the first and last read of
// each stretch of reads on a device: a kill at any other read leaves the same flash as a kill
// at the read before it.
std::vector<SweepCase> KillCases(const std::vector<std::pair<std::string, std::string>> &ops)
{
    // nth is still counted for skipped operations, so the kill line names the same place the
    // driver counts. getinfo and msys-table are never kill points.
    std::map<std::pair<std::string, std::string>, int> seen;
    std::vector<SweepCase> cases;
    for (size_t i = 0; i < ops.size(); ++i) {
        const auto &[op, dev] = ops[i];
        int nth = ++seen[{op, dev}];
        if (op == "getinfo" || op == "msys-table")
            continue;
        if (op == "read") {
            // Neighbours are compared as (op, dev) pairs. For example, four reads in a row on mtd1
            // keep only the first and the fourth, and a lone read is both first and last and gives
            // one case.
            bool first = i == 0 || ops[i - 1] != ops[i];
            bool last = i + 1 == ops.size() || ops[i + 1] != ops[i];
            if (!first && !last)
                continue;
        }
        std::string fault = "kill " + op + " " + dev + " " + std::to_string(nth);
        cases.push_back({op, dev, nth, fault, "kill"});
    }
    return cases;
}

// The backup files of the killed run in name order, the mark left out.
std::vector<fs::path> BackupFiles(const std::string &state)
{
    // A missing backup directory leaves the error in ec and gives an empty list. Files named
    // flash.begun or starting with it are left out, as are symlinks and non-regular entries.
    StatePaths st{state};
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(st.Host(std::string(kPackageDir) + "/b@ckup"), ec))
        if (e.is_regular_file(ec) && !e.is_symlink(ec) && e.path().filename() != "flash.begun" &&
            e.path().filename().string().rfind("flash.begun", 0) != 0)
            files.push_back(e.path());
    // Sorting by path gives name order, which Damage indexes by the case number.
    std::sort(files.begin(), files.end());
    return files;
}

// Damages the killed unit as the retry variant says; what was done, for the report.
std::string Damage(const std::string &variant, const std::string &state, size_t index)
{
    StatePaths st{state};
    std::error_code ec;
    if (variant == "no-mark") {
        fs::path mark = st.Host(std::string(kPackageDir) + "/b@ckup/flash.begun");
        // Reports whether a mark existed to delete; the run again still follows either way.
        return fs::remove(mark, ec) ? "mark deleted" : "no mark to delete";
    }
    if (variant == "refused") {
        std::string path = st.Host(std::string(kPackageDir) + "/VERSION");
        std::string text = ReadAll(path);
        size_t at = text.find("buildnumber=\"");
        if (at == std::string::npos)
            return "no build number in the package";
        size_t end = text.find('"', at + 13);
        // Replaces the text between the opening quote and the next quote. For example,
        // buildnumber="1234" becomes buildnumber="1".
        text.replace(at + 13, end - at - 13, "1");
        WriteFile(path, text);
        return "package build 1";
    }
    std::vector<fs::path> files = BackupFiles(state);
    if (files.empty())
        return "no backup file to damage";
    // The index wraps around the files. For example, with three backup files, case 4 damages the
    // second file in name order.
    const fs::path &f = files[index % files.size()];
    std::string data = ReadAll(f.string());
    std::string name = f.filename().string();
    if (data.empty())
        return name + " is empty";
    // XOR with a nonzero value changes the byte at the midpoint. For example, a 10-byte file has
    // byte 5 changed.
    if (variant == "flip") {
        size_t at = data.size() / 2;
        data[at] = static_cast<char>(data[at] ^ 0x5A);
        WriteFile(f.string(), data);
        return "flipped a byte of " + name;
    }
    // Any other variant reaching here, "truncate" among them, halves the file. For example, 1001
    // bytes become 500.
    fs::resize_file(f, data.size() / 2, ec);
    return "cut " + name + " to half";
}

SweepOutcome RunCase(const Tools &tools, const SweepOptions &o, const SweepCase &c, const std::string &oldImage,
                     const std::string &newImage, const std::string &state, size_t index)
{
    SweepOutcome out;
    out.c = c;
    std::string error;
    std::error_code ec;
    // A worker reuses one state directory, so it is wiped and rebuilt for each case. Every case
    // therefore starts from the unchanged unit.
    fs::remove_all(state, ec);
    fs::create_directories(state, ec);
    if (!PrepareUnit(tools, o, state, &error)) {
        // A unit that cannot be built counts as mixed, and consistent stays false, so it also
        // counts as inconsistent.
        out.flash = "mixed";
        out.why = "unit not built: " + error;
        return out;
    }
    RunReport report;
    RunUpdate(tools, o, state, c.fault, &report);
    if (o.kill) {
        // The first run must have died at the operation; the second is the one judged.
        if (!report.signal) {
            out.flash = "mixed";
            out.why = "the update was not killed at the operation";
            fs::remove_all(state, ec);
            return out;
        }
        if (!o.retry.empty())
            out.note = Damage(o.retry, state, index);
        // Cleared so that no field of the killed run carries over into the judged run.
        report = RunReport{};
        RunUpdate(tools, o, state, "", &report);
    }
    StatePaths st{state};
    std::string image = ReadAll(st.FlashImage());
    // Byte-for-byte comparison with the clean run's images. Anything else, such as a half-written
    // flash, is mixed.
    out.flash = image == oldImage ? "old" : image == newImage ? "new" : "mixed";
    // A run that was signalled or never exited gets -1, which fails both the new test (0) and the
    // old test (positive).
    out.exitStatus = report.exited && !report.signal ? report.exitStatus : -1;
    std::string progress = UnitFiles(st.Root()).Read("/tmp/update.progress");
    // Progress is read as a stage letter, a colon and a number. For example, "R:0" gives stage 'R'
    // and progress 0. A missing or malformed file leaves stage 0 and progress 0.
    if (progress.size() >= 2 && progress[1] == ':') {
        out.stage = progress[0];
        out.progress = std::atoi(progress.c_str() + 2);
    }
    out.backupKept = fs::exists(st.Host(std::string(kPackageDir) + "/b@ckup"), ec);

    std::string why;
    // An update is judged complete only with exit 0, progress "R:0" and no backup directory left.
    if (out.flash == "new") {
        if (out.exitStatus != 0)
            why += "exit status " + std::to_string(out.exitStatus) + " with the new flash; ";
        if (out.stage != 'R' || out.progress != 0)
            why += "progress does not say completed; ";
        if (out.backupKept)
            why += "backup kept after a completed update; ";
    } else if (out.flash == "old") {
        // A rollback must report a positive exit status and carry it negated as progress. For
        // example, exit 5 needs progress -5.
        if (out.exitStatus <= 0)
            why += "exit status " + std::to_string(out.exitStatus) + " with the old flash; ";
        if (out.progress != -out.exitStatus)
            why += "progress does not carry the run error; ";
        // A damaged backup is kept for a look, whatever the flash.
        if (out.backupKept && !Holds(o.retry))
            why += "backup kept after a complete rollback; ";
    } else if (Holds(o.retry) && out.exitStatus > 0 && out.backupKept) {
        // Held: the run would not restore from the damaged backup and said so.
        out.flash = "held";
        if (out.progress != -out.exitStatus)
            why += "progress does not carry the run error; ";
    } else {
        // A mixed flash is consistent only when the run reported failure and kept the backup for
        // recovery.
        if (out.exitStatus == 0)
            why += "success reported on a mixed flash; ";
        if (!out.backupKept)
            why += "backup removed while the flash is mixed; ";
    }
    out.consistent = why.empty();
    out.why = why;
    fs::remove_all(state, ec);
    return out;
}

// Newlines and bars would break the one-line, bar-separated framing of Encode and Decode, so free
// text is flattened to spaces.
std::string Clean(std::string text)
{
    for (char &ch : text)
        if (ch == '\n' || ch == '|')
            ch = ' ';
    return text;
}

// Nine fields: index, flash, exit, stage, progress, backup, consistent, note, why. A zero stage is
// sent as '-'. The case itself is not sent; the parent takes it from its own list by index.
std::string Encode(size_t idx, const SweepOutcome &r)
{
    std::string why = Clean(r.why);
    return std::to_string(idx) + "|" + r.flash + "|" + std::to_string(r.exitStatus) + "|" +
           std::string(1, r.stage ? r.stage : '-') + "|" + std::to_string(r.progress) + "|" +
           (r.backupKept ? "1" : "0") + "|" + (r.consistent ? "1" : "0") + "|" + Clean(r.note) + "|" + why + "\n";
}

// Splits on the first eight bars and takes the rest of the line as why. A line with fewer bars
// gives false and is dropped.
bool Decode(const std::string &line, size_t *idx, SweepOutcome *r)
{
    std::vector<std::string> f;
    size_t start = 0;
    for (int i = 0; i < 8; ++i) {
        size_t bar = line.find('|', start);
        if (bar == std::string::npos)
            return false;
        f.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    f.push_back(line.substr(start));
    *idx = std::strtoul(f[0].c_str(), nullptr, 10);
    r->flash = f[1];
    r->exitStatus = std::atoi(f[2].c_str());
    r->stage = f[3].empty() || f[3][0] == '-' ? 0 : f[3][0];
    r->progress = std::atoi(f[4].c_str());
    r->backupKept = f[5] == "1";
    r->consistent = f[6] == "1";
    r->note = f[7];
    r->why = f[8];
    return true;
}

} // namespace

// Counts outcomes with exactly this flash label. "held" appears only when a retry variant
// relabelled the flash in RunCase.
int SweepResult::Count(const std::string &flash) const
{
    int n = 0;
    for (const SweepOutcome &o : outcomes)
        n += o.flash == flash;
    return n;
}

int SweepResult::Inconsistent() const
{
    int n = 0;
    for (const SweepOutcome &o : outcomes)
        n += !o.consistent;
    return n;
}

namespace {

// The clean run: the old and the new flash, and the operations between them that become cases.
struct CleanRun {
    std::string oldImage, newImage;
    std::vector<SweepCase> cases;
};

// The clean unit lives under top/clean, outside any worker's directory. The old image is read
// before the update, and the new image after it.
bool RunClean(const Tools &tools, const SweepOptions &o, const std::string &top, CleanRun *run, std::string *error)
{
    std::string clean = top + "/clean";
    fs::create_directories(clean);
    if (!PrepareUnit(tools, o, clean, error))
        return false;
    StatePaths st{clean};
    run->oldImage = ReadAll(st.FlashImage());
    RunReport report;
    int rc = RunUpdate(tools, o, clean, "", &report);
    // The clean run must succeed and change the flash. Otherwise there are no two images to judge
    // against, and the whole sweep fails.
    if (rc != 0) {
        *error = "the clean update failed with " + std::to_string(rc) +
                 (report.setupError.empty() ? "" : ": " + report.setupError);
        return false;
    }
    run->newImage = ReadAll(st.FlashImage());
    if (run->newImage == run->oldImage) {
        *error = "the clean update did not change the flash";
        return false;
    }
    // The journal is the one the flash driver wrote during the clean run.
    run->cases = Cases(ReadAll(st.FlashServer() + "/journal.jsonl"), o.kill);
    return true;
}

// One worker: a process of its own taking every jobs-th case, its outcomes written to fd.
[[noreturn]] void Worker(const Tools &tools, const SweepOptions &o, const CleanRun &run, const std::string &state,
                         size_t first, size_t step, int fd)
{
    const std::vector<SweepCase> &cases = run.cases;
    // With jobs 2, worker 0 takes cases 0, 2, 4 and worker 1 takes cases 1, 3, 5.
    for (size_t i = first; i < cases.size(); i += step) {
        SweepOutcome r = RunCase(tools, o, cases[i], run.oldImage, run.newImage, state, i);
        if (o.verbose)
            std::fprintf(stderr, "sweep %zu/%zu %s%s%s -> %s, exit %d %s\n", i + 1, cases.size(),
                         cases[i].fault.c_str(), r.note.empty() ? "" : ", ", r.note.c_str(), r.flash.c_str(),
                         r.exitStatus, r.why.c_str());
        std::string line = Encode(i, r);
        // A short write ends the worker. Its unsent cases keep the "not run" outcome preset by
        // RunSweep.
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            _exit(1);
    }
    // _exit runs no destructors, so the child's copy of RunSweep's SweepTempDir never removes the
    // top directory that the other workers still use.
    _exit(0);
}

// Reads the workers' outcomes as they come until every worker has ended, and files them under
// their cases.
void Collect(const std::vector<std::pair<pid_t, int>> &workers, const SweepOptions &o,
             const std::vector<SweepCase> &cases, SweepResult *result)
{
    std::vector<pollfd> fds;
    for (const auto &w : workers)
        fds.push_back({w.second, POLLIN, 0});
    // Each pipe has its own buffer, because a read may end in the middle of a line.
    std::vector<std::string> text(workers.size());
    for (size_t open = workers.size(); open > 0;) {
        // A poll failure other than an interruption stops collecting; outcomes not yet received
        // keep their preset.
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        for (size_t w = 0; w < fds.size(); ++w) {
            if (fds[w].fd < 0 || !fds[w].revents)
                continue;
            char buf[4096];
            ssize_t n = read(fds[w].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file (0) or a read error closes that pipe for good. poll ignores a negative
            // descriptor, so the pipe is not polled again.
            if (n <= 0) {
                close(fds[w].fd);
                fds[w].fd = -1;
                --open;
                continue;
            }
            text[w].append(buf, static_cast<size_t>(n));
            for (size_t nl; (nl = text[w].find('\n')) != std::string::npos; text[w].erase(0, nl + 1)) {
                size_t idx = 0;
                SweepOutcome r;
                // The index is bounds-checked, and the case is restored from the parent's own
                // list.
                if (Decode(text[w].substr(0, nl), &idx, &r) && idx < cases.size()) {
                    r.c = cases[idx];
                    result->outcomes[idx] = r;
                    if (o.onOutcome)
                        o.onOutcome(idx, r);
                }
            }
        }
    }
    // Reaps every worker only after all pipes are closed, so no worker is left as a zombie.
    for (const auto &w : workers)
        waitpid(w.first, nullptr, 0);
}

} // namespace

bool RunSweep(const Tools &tools, const SweepOptions &o, SweepResult *result, std::string *error)
{
    // The program must exist and be executable before any unit is built.
    if (o.updater.empty() || access(o.updater.c_str(), X_OK) != 0) {
        *error = "no update program to run (" + o.updater + ")";
        return false;
    }
    // The top directory and every unit under it are removed when temp leaves scope, on every
    // return path.
    SweepTempDir temp("sweep");
    const std::string &top = temp.Path();
    if (top.empty()) {
        *error = "cannot make a temporary directory";
        return false;
    }

    CleanRun run;
    if (!RunClean(tools, o, top, &run, error))
        return false;
    std::vector<SweepCase> &cases = run.cases;
    // Distinct (op, dev, nth) points, counted before the limit. For example, a write given both an
    // errno case and a short case counts once.
    std::set<std::pair<std::string, std::pair<std::string, int>>> ops;
    for (const SweepCase &c : cases)
        ops.insert({c.op, {c.dev, c.nth}});
    result->cleanOps = static_cast<int>(ops.size());
    if (o.limit > 0 && cases.size() > static_cast<size_t>(o.limit))
        cases.resize(static_cast<size_t>(o.limit));
    // Every slot starts as mixed "not run" with consistent false, so a case whose outcome never
    // arrives still counts as inconsistent.
    result->outcomes.assign(cases.size(), SweepOutcome{});
    for (size_t i = 0; i < cases.size(); ++i) {
        result->outcomes[i].c = cases[i];
        result->outcomes[i].flash = "mixed";
        result->outcomes[i].why = "not run";
    }
    if (o.onCases)
        o.onCases(cases);

    // Units side by side, each worker a process of its own.
    int jobs = o.jobs < 1 ? 1 : o.jobs;
    std::vector<std::pair<pid_t, int>> workers;
    for (int w = 0; w < jobs; ++w) {
        int fds[2];
        // O_CLOEXEC keeps the pipe ends out of the programs that the workers exec. The parent
        // closes each write end before the next fork, so end of file reaches Collect as soon as
        // that worker exits.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            *error = "pipe";
            return false;
        }
        pid_t pid = fork();
        if (pid < 0) {
            *error = "fork";
            return false;
        }
        if (pid == 0) {
            close(fds[0]);
            Worker(tools, o, run, top + "/w" + std::to_string(w), static_cast<size_t>(w), static_cast<size_t>(jobs),
                   fds[1]);
        }
        close(fds[1]);
        workers.emplace_back(pid, fds[0]);
    }
    Collect(workers, o, cases, result);
    return true;
}

bool IsRetryVariant(const std::string &name)
{
    return name == "flip" || name == "truncate" || name == "no-mark" || name == "refused";
}

// The table has one row per (operation, fault kind) in map order, followed by a total row. It then
// lists every mixed or inconsistent run in case order, and ends with a summary line. The held
// column appears only for a retry variant that damages the backup.
std::string FormatSweep(const SweepOptions &o, const SweepResult &r)
{
    static const std::map<std::string, std::string> retries = {
        {"flip", "a byte of one backup file flipped before the run again (each kill point the next file)"},
        {"truncate", "one backup file cut to half before the run again (each kill point the next file)"},
        {"no-mark", "the backup's mark deleted before the run again"},
        {"refused", "the run again given a package that must be refused (not newer)"},
    };
    bool held = Holds(o.retry);
    std::ostringstream s;
    s << (o.kill ? "kill sweep: profile " : "fault sweep: profile ") << o.profile << ", package " << o.package << ", "
      << r.cleanOps << " flash operations of the clean run, " << r.outcomes.size() << " runs\n";
    // The retry description is printed only for a kill sweep, because only a kill sweep runs the
    // update again.
    if (auto it = retries.find(o.retry); o.kill && it != retries.end())
        s << "retry variant " << o.retry << ": " << it->second << "\n";
    std::map<std::pair<std::string, std::string>, std::array<int, 6>> rows; // runs old new held mixed bad
    for (const SweepOutcome &x : r.outcomes) {
        auto &row = rows[{x.c.op, x.c.kind}];
        row[0]++;
        row[1] += x.flash == "old";
        row[2] += x.flash == "new";
        row[3] += x.flash == "held";
        row[4] += x.flash == "mixed";
        row[5] += !x.consistent;
    }
    char line[160];
    auto row = [&](const char *op, const char *kind, const std::string &runs, const std::string &old,
                   const std::string &nw, const std::string &hd, const std::string &mixed, const std::string &bad) {
        if (held)
            std::snprintf(line, sizeof line, "%-16s %-8s %6s %6s %6s %6s %6s %13s\n", op, kind, runs.c_str(),
                          old.c_str(), nw.c_str(), hd.c_str(), mixed.c_str(), bad.c_str());
        else
            std::snprintf(line, sizeof line, "%-16s %-8s %6s %6s %6s %6s %13s\n", op, kind, runs.c_str(), old.c_str(),
                          nw.c_str(), mixed.c_str(), bad.c_str());
        s << line;
    };
    row("operation", "fault", "runs", "old", "new", "held", "mixed", "inconsistent");
    auto str = [](int n) { return std::to_string(n); };
    for (const auto &[key, v] : rows)
        row(key.first.c_str(), key.second.c_str(), str(v[0]), str(v[1]), str(v[2]), str(v[3]), str(v[4]), str(v[5]));
    row("total", "", str(static_cast<int>(r.outcomes.size())), str(r.Count("old")), str(r.Count("new")),
        str(r.Count("held")), str(r.Count("mixed")), str(r.Inconsistent()));
    for (const SweepOutcome &x : r.outcomes)
        if (x.flash == "mixed" || !x.consistent)
            s << "  " << x.flash << ": fault " << x.c.fault << (x.note.empty() ? "" : ", " + x.note) << ": exit "
              << x.exitStatus << ", progress " << (x.stage ? std::string(1, x.stage) : "-") << ":" << x.progress
              << (x.backupKept ? ", backup kept" : "") << (x.why.empty() ? "" : ": " + x.why) << "\n";
    s << "sweep runs=" << r.outcomes.size() << " old=" << r.Count("old") << " new=" << r.Count("new");
    if (held)
        s << " held=" << r.Count("held");
    s << " mixed=" << r.Count("mixed") << " inconsistent=" << r.Inconsistent() << "\n";
    return s.str();
}

} // namespace quor::sim
