/*
 * Turns a RunReport into either a text report for a person or a single JSON document.
 * FormatTextReport joins sections built by the helpers (exit, unit output, flash, settings,
 * programs run), and stops after the header when the unit could not be started. FormatJsonReport
 * writes every field in every case, with empty arrays where nothing was recorded, and adds stdout
 * and stderr only when they were captured. Both formats use MessageKey to map an exit status to
 * its key in the updater's run error table.
 */
#include "launcher/report.h"
#include "launcher/text.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/json.h"
#include "updater/run/run_error.h"

namespace quor::sim {

const char *MessageKey(int runError)
{
// Each table row expands to its key and a comma, so a key's index is its row's position and the
// number argument is unused; looking up by run error therefore relies on the rows being listed in
// number order from 0.
#define QUOR_SIM_RUN_ERROR_KEY(name, number, key) key,
    static const char *const keys[] = {UPDT_RUN_ERROR_TABLE(QUOR_SIM_RUN_ERROR_KEY)};
#undef QUOR_SIM_RUN_ERROR_KEY
    // Any status outside the table gives "", which callers test with *MessageKey(...) to leave the
    // key out.
    return runError >= 0 && runError < UPDT_RUN_ERRORS ? keys[runError] : "";
}

namespace {

// Joins arguments with single spaces for display, in the shell's single-quote style. An argument
// that is empty or holds a space, tab, either quote, backslash or dollar is wrapped in single
// quotes, and each single quote inside it becomes '\''. Example: {"echo", "it's"} gives echo
// 'it'\''s', and an empty argument gives ''.
std::string Quote(const std::vector<std::string> &argv)
{
    std::string out;
    for (const std::string &a : argv) {
        if (!out.empty())
            out += ' ';
        if (a.empty() || a.find_first_of(" \t\"'\\$") != std::string::npos) {
            out += '\'';
            for (char c : a)
                out += c == '\'' ? std::string("'\\''") : std::string(1, c);
            out += '\'';
        } else {
            out += a;
        }
    }
    return out;
}

// Names syslog priorities 0 (emerg) through 7 (debug); any other value shows as "-".
const char *Severity(int p)
{
    static const char *const names[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
    return p >= 0 && p <= 7 ? names[p] : "-";
}

// How the run ended and how long it took.
std::string ExitText(const RunReport &r)
{
    std::string o;
    // Timeout and interrupt are separate flags, so both lines can appear.
    if (r.timedOut)
        o += "timed out: the unit was stopped\n";
    if (r.interrupted)
        o += "interrupted: the unit was stopped\n";
    // A signal death and an exit status are exclusive: the status line appears only when the
    // program exited without a signal, and the key is added only when the status has one.
    if (r.exited && r.signal)
        o += Printf("exit: killed by signal %d (%s)\n", r.signal, strsignal(r.signal));
    else if (r.exited) {
        o += Printf("exit status: %d", r.exitStatus);
        if (*MessageKey(r.exitStatus))
            o += Printf("  message key: %s", MessageKey(r.exitStatus));
        o += "\n";
    }
    // Always written, even when the unit never reported ready and bootMs is still 0.
    o += Printf("time: unit up in %lld ms, %lld ms in all\n", r.bootMs, r.totalMs);
    return o;
}

// What the unit's program left for a user: progress, message, update log, system log and the
// kernel calls answered for it.
std::string UnitText(const RunReport &r)
{
    std::string o;
    // Each section appears only when the run recorded something for it.
    if (!r.progress.empty()) {
        o += "progress seen:";
        for (const ProgressSeen &p : r.progress)
            o += Printf(" %c:%d", p.progress.stage, p.progress.value);
        o += "\n";
    }
    if (!r.messageFile.empty())
        o += "message file (/tmp/update.message):\n  " + r.messageFile + (r.messageFile.back() == '\n' ? "" : "\n");
    if (!r.updateLog.empty()) {
        o += "update log (/var/log/quorupdate.log), lines of this run:\n";
        for (const std::string &l : r.updateLog)
            o += "  " + l + "\n";
    }
    if (!r.syslog.empty()) {
        o += Printf("system log, %zu messages:\n", r.syslog.size());
        for (const SyslogMessage &m : r.syslog) {
            std::string text = m.text;
            // Trailing newlines are dropped so each message stays on one line after its time,
            // severity and tag.
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            o += Printf("  %6lld ms %-7s %s: ", m.ms, Severity(m.priority), m.tag.c_str()) + text + "\n";
        }
    }
    if (!r.kernelCalls.empty()) {
        o += "appliance kernel calls answered:\n";
        for (const KernelCallRecord &k : r.kernelCalls)
            o += Printf("  %6lld ms %-5s %s -> %s\n", k.ms, k.call.c_str(), k.detail.c_str(),
                        k.error ? Printf("errno %d (%s)", k.error, strerror(k.error)).c_str() : "0");
    }
    return o;
}

// The partitions' counters and windows, and the map before and after.
std::string FlashText(const RunReport &r, bool colour)
{
    std::string o = "flash:\n";
    // The header uses the same column widths as the rows below.
    o += Printf("  %-5s %-15s %-8s %10s %10s %10s  %s\n", "dev", "partition", "changed", "erased", "written", "read",
                "window in the image (offset+size)");
    for (const PartitionReport &p : r.partitions) {
        std::string win = Printf("0x%06" PRIX64 "+0x%06" PRIX64, p.after.offset, p.after.size);
        // A moved or resized window shows both windows. Example: before 0x020000+0x100000, after
        // 0x020000+0x180000 gives "0x020000+0x100000 -> 0x020000+0x180000".
        if (p.before.offset != p.after.offset || p.before.size != p.after.size)
            win = Printf("0x%06" PRIX64 "+0x%06" PRIX64 " -> ", p.before.offset, p.before.size) + win;
        o += Printf("  %-5s %-15s %-8s %10s %10s %10s  %s\n", p.device.c_str(), p.name.c_str(), p.changed ? "yes" : "-",
                    Bytes(p.counters.bytes_erased).c_str(), Bytes(p.counters.bytes_written).c_str(),
                    Bytes(p.counters.bytes_read).c_str(), win.c_str());
    }
    // The map is drawn only when the FIS directory was read both before and after. It is copied so
    // the title can be set without changing the report.
    if (!r.flashMap.before.empty() && !r.flashMap.after.empty()) {
        FlashMap map = r.flashMap;
        map.title = "flash map, as the FIS directory lists it before and after the run:";
        o += FormatMapTerminal(map, colour);
    }
    return o;
}

std::string SettingsText(const RunReport &r)
{
    std::string o = Printf("settings files changed by the run: %zu\n", r.settingsChanges.size());
    for (const SettingsChange &c : r.settingsChanges) {
        // A file holding secrets gets that note even when it is also not text.
        o += "  " + c.path + ": " + c.change +
             (c.secret   ? " (holds secrets, not shown)"
              : c.binary ? " (not text)"
                         : "");
        o += c.note.empty() ? "\n" : "; " + c.note + "\n";
        // Splits the diff at newlines into lines indented by four spaces, and a trailing newline
        // adds no empty line. Example: "-a\n+b\n" yields "-a" and "+b", then at equals the size
        // and the loop ends.
        for (size_t at = 0; at < c.diff.size();) {
            size_t nl = c.diff.find('\n', at);
            size_t end = nl == std::string::npos ? c.diff.size() : nl;
            o += "    " + c.diff.substr(at, end - at) + "\n";
            at = end + 1;
        }
    }
    return o;
}

} // namespace

std::string FormatTextReport(const RunReport &r, bool colour)
{
    std::string o;
    o += "\n== unit " + r.profile + ": " + Quote(r.command) + "\n";
    // After a setup error nothing ran, so only the header and the reason are written.
    if (!r.setupError.empty()) {
        o += "the unit could not be started: " + r.setupError + "\n";
        return o;
    }
    o += ExitText(r) + UnitText(r);
    if (r.flash)
        o += FlashText(r, colour);
    // Settings are listed only when the run ended by exit, timeout or interrupt.
    if (r.exited || r.timedOut || r.interrupted)
        o += SettingsText(r);
    if (!r.journal.empty()) {
        o += "programs of the unit run (stand-ins):\n";
        for (const auto &j : r.journal) {
            // Each journal entry starts with the program, and only its arguments are shown; an
            // empty entry gives an empty line.
            std::vector<std::string> argv(j.begin() + (j.empty() ? 0 : 1), j.end());
            o += "  " + Quote(argv) + "\n";
        }
    }
    return o;
}

namespace {

Json ExitJson(const RunReport &r)
{
    // status is null and message_key is "" unless the program exited without a signal, so a killed
    // program is not shown with a status.
    bool status = r.exited && !r.signal;
    return {{"status", status ? Json(r.exitStatus) : Json(nullptr)},
            {"signal", r.signal},
            {"message_key", status ? MessageKey(r.exitStatus) : ""},
            {"timed_out", r.timedOut},
            {"interrupted", r.interrupted}};
}

Json PartitionJson(const PartitionReport &p)
{
    Json j = {{"device", p.device},
              {"name", p.name},
              {"present", p.present},
              {"changed", p.changed},
              {"before", {{"offset", p.before.offset}, {"size", p.before.size}}},
              {"after", {{"offset", p.after.offset}, {"size", p.after.size}}}};
    const flash::Counters &c = p.counters;
    // Every counter is copied under its own name.
    for (auto [key, value] : {std::pair{"bytes_erased", c.bytes_erased}, {"bytes_written", c.bytes_written},
                              {"bytes_read", c.bytes_read}, {"erase_ops", c.erase_ops}, {"write_ops", c.write_ops},
                              {"read_ops", c.read_ops}, {"failed_ops", c.failed_ops},
                              {"geometry_ops", c.geometry_ops}, {"fis_ops", c.fis_ops}, {"msys_ops", c.msys_ops}})
        j[key] = value;
    return j;
}

} // namespace

std::string FormatJsonReport(const RunReport &r)
{
    // Unlike the text report, every field is written even when setup_error is set.
    Json j = {{"profile", r.profile},  {"state", r.state},
              {"command", r.command},  {"setup_error", r.setupError},
              {"exit", ExitJson(r)},   {"times_ms", {{"boot", r.bootMs}, {"total", r.totalMs}}},
              {"progress", Json::array()}};
    for (const ProgressSeen &p : r.progress)
        j["progress"].push_back(
            {{"ms", p.ms}, {"stage", std::string(1, p.progress.stage)}, {"value", p.progress.value}});
    j["message_file"] = r.messageFile;
    j["update_log"] = r.updateLog;
    j["syslog"] = Json::array();
    for (const SyslogMessage &m : r.syslog)
        j["syslog"].push_back({{"ms", m.ms}, {"priority", m.priority}, {"tag", m.tag}, {"pid", m.pid}, {"text", m.text}});
    j["journal"] = Json::array();
    for (const auto &e : r.journal)
        j["journal"].push_back({{"program", e.empty() ? "" : e[0]},
                                {"argv", std::vector<std::string>(e.begin() + (e.empty() ? 0 : 1), e.end())}});
    j["kernel_calls"] = Json::array();
    for (const KernelCallRecord &k : r.kernelCalls)
        j["kernel_calls"].push_back(
            {{"ms", k.ms}, {"pid", k.pid}, {"call", k.call}, {"detail", k.detail}, {"errno", k.error}});
    j["flash"] = Json::array();
    for (const PartitionReport &p : r.partitions)
        j["flash"].push_back(PartitionJson(p));
    j["settings_changes"] = Json::array();
    for (const SettingsChange &c : r.settingsChanges)
        j["settings_changes"].push_back({{"path", c.path}, {"change", c.change}, {"binary", c.binary},
                                         {"secret", c.secret}, {"note", c.note}, {"diff", c.diff}});
    // Without capture the stdout and stderr keys are absent, not empty.
    if (r.captured) {
        j["stdout"] = r.stdoutText;
        j["stderr"] = r.stderrText;
    }
    return DumpJson(j) + "\n";
}

} // namespace quor::sim
