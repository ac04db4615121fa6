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
#define QUOR_SIM_RUN_ERROR_KEY(name, number, key) key,
    static const char *const keys[] = {UPDT_RUN_ERROR_TABLE(QUOR_SIM_RUN_ERROR_KEY)};
#undef QUOR_SIM_RUN_ERROR_KEY
    return runError >= 0 && runError < UPDT_RUN_ERRORS ? keys[runError] : "";
}

namespace {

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

const char *Severity(int p)
{
    static const char *const names[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
    return p >= 0 && p <= 7 ? names[p] : "-";
}

} // namespace

std::string FormatTextReport(const RunReport &r, bool colour)
{
    std::string o;
    o += "\n== unit " + r.profile + ": " + Quote(r.command) + "\n";
    if (!r.setupError.empty()) {
        o += "the unit could not be started: " + r.setupError + "\n";
        return o;
    }
    if (r.timedOut)
        o += "timed out: the unit was stopped\n";
    if (r.interrupted)
        o += "interrupted: the unit was stopped\n";
    if (r.exited && r.signal)
        o += Printf("exit: killed by signal %d (%s)\n", r.signal, strsignal(r.signal));
    else if (r.exited) {
        o += Printf("exit status: %d", r.exitStatus);
        if (*MessageKey(r.exitStatus))
            o += Printf("  message key: %s", MessageKey(r.exitStatus));
        o += "\n";
    }
    o += Printf("time: unit up in %lld ms, %lld ms in all\n", r.bootMs, r.totalMs);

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
    if (r.flash) {
        o += "flash:\n";
        o += Printf("  %-5s %-15s %-8s %10s %10s %10s  %s\n", "dev", "partition", "changed", "erased", "written",
                    "read", "window in the image (offset+size)");
        for (const PartitionReport &p : r.partitions) {
            std::string win = Printf("0x%06" PRIX64 "+0x%06" PRIX64, p.after.offset, p.after.size);
            if (p.before.offset != p.after.offset || p.before.size != p.after.size)
                win = Printf("0x%06" PRIX64 "+0x%06" PRIX64 " -> ", p.before.offset, p.before.size) + win;
            o += Printf("  %-5s %-15s %-8s %10s %10s %10s  %s\n", p.device.c_str(), p.name.c_str(),
                        p.changed ? "yes" : "-", Bytes(p.counters.bytes_erased).c_str(),
                        Bytes(p.counters.bytes_written).c_str(), Bytes(p.counters.bytes_read).c_str(), win.c_str());
        }
        if (!r.flashMap.before.empty() && !r.flashMap.after.empty()) {
            FlashMap map = r.flashMap;
            map.title = "flash map, as the FIS directory lists it before and after the run:";
            o += FormatMapTerminal(map, colour);
        }
    }
    if (r.exited || r.timedOut || r.interrupted) {
        o += Printf("settings files changed by the run: %zu\n", r.settingsChanges.size());
        for (const SettingsChange &c : r.settingsChanges) {
            o += "  " + c.path + ": " + c.change +
                 (c.secret   ? " (holds secrets, not shown)"
                  : c.binary ? " (not text)"
                             : "");
            o += c.note.empty() ? "\n" : "; " + c.note + "\n";
            for (size_t at = 0; at < c.diff.size();) {
                size_t nl = c.diff.find('\n', at);
                size_t end = nl == std::string::npos ? c.diff.size() : nl;
                o += "    " + c.diff.substr(at, end - at) + "\n";
                at = end + 1;
            }
        }
    }
    if (!r.journal.empty()) {
        o += "programs of the unit run (stand-ins):\n";
        for (const auto &j : r.journal) {
            std::vector<std::string> argv(j.begin() + (j.empty() ? 0 : 1), j.end());
            o += "  " + Quote(argv) + "\n";
        }
    }
    return o;
}

std::string FormatJsonReport(const RunReport &r)
{
    JsonWriter j;
    j.BeginObject();
    j.Key("profile").String(r.profile);
    j.Key("state").String(r.state);
    j.Key("command").BeginArray();
    for (const std::string &a : r.command)
        j.String(a);
    j.EndArray();
    j.Key("setup_error").String(r.setupError);
    j.Key("exit").BeginObject();
    if (r.exited && !r.signal)
        j.Key("status").Number(r.exitStatus);
    else
        j.Key("status").Null();
    j.Key("signal").Number(r.signal);
    j.Key("message_key").String(r.exited && !r.signal ? MessageKey(r.exitStatus) : "");
    j.Key("timed_out").Bool(r.timedOut);
    j.Key("interrupted").Bool(r.interrupted);
    j.EndObject();
    j.Key("times_ms").BeginObject().Key("boot").Number(r.bootMs).Key("total").Number(r.totalMs).EndObject();
    j.Key("progress").BeginArray();
    for (const ProgressSeen &p : r.progress)
        j.BeginObject()
            .Key("ms")
            .Number(p.ms)
            .Key("stage")
            .String(std::string(1, p.progress.stage))
            .Key("value")
            .Number(p.progress.value)
            .EndObject();
    j.EndArray();
    j.Key("message_file").String(r.messageFile);
    j.Key("update_log").BeginArray();
    for (const std::string &l : r.updateLog)
        j.String(l);
    j.EndArray();
    j.Key("syslog").BeginArray();
    for (const SyslogMessage &m : r.syslog)
        j.BeginObject()
            .Key("ms")
            .Number(m.ms)
            .Key("priority")
            .Number(m.priority)
            .Key("tag")
            .String(m.tag)
            .Key("pid")
            .Number(m.pid)
            .Key("text")
            .String(m.text)
            .EndObject();
    j.EndArray();
    j.Key("journal").BeginArray();
    for (const auto &e : r.journal) {
        j.BeginObject().Key("program").String(e.empty() ? "" : e[0]).Key("argv").BeginArray();
        for (size_t i = 1; i < e.size(); ++i)
            j.String(e[i]);
        j.EndArray().EndObject();
    }
    j.EndArray();
    j.Key("kernel_calls").BeginArray();
    for (const KernelCallRecord &k : r.kernelCalls)
        j.BeginObject()
            .Key("ms")
            .Number(k.ms)
            .Key("pid")
            .Number(k.pid)
            .Key("call")
            .String(k.call)
            .Key("detail")
            .String(k.detail)
            .Key("errno")
            .Number(k.error)
            .EndObject();
    j.EndArray();
    j.Key("flash").BeginArray();
    for (const PartitionReport &p : r.partitions) {
        j.BeginObject()
            .Key("device")
            .String(p.device)
            .Key("name")
            .String(p.name)
            .Key("present")
            .Bool(p.present)
            .Key("changed")
            .Bool(p.changed);
        j.Key("before")
            .BeginObject()
            .Key("offset")
            .Unsigned(p.before.offset)
            .Key("size")
            .Unsigned(p.before.size)
            .EndObject();
        j.Key("after")
            .BeginObject()
            .Key("offset")
            .Unsigned(p.after.offset)
            .Key("size")
            .Unsigned(p.after.size)
            .EndObject();
        const flash::Counters &c = p.counters;
        j.Key("bytes_erased")
            .Unsigned(c.bytes_erased)
            .Key("bytes_written")
            .Unsigned(c.bytes_written)
            .Key("bytes_read")
            .Unsigned(c.bytes_read)
            .Key("erase_ops")
            .Unsigned(c.erase_ops)
            .Key("write_ops")
            .Unsigned(c.write_ops)
            .Key("read_ops")
            .Unsigned(c.read_ops)
            .Key("failed_ops")
            .Unsigned(c.failed_ops)
            .Key("geometry_ops")
            .Unsigned(c.geometry_ops)
            .Key("fis_ops")
            .Unsigned(c.fis_ops)
            .Key("msys_ops")
            .Unsigned(c.msys_ops);
        j.EndObject();
    }
    j.EndArray();
    j.Key("settings_changes").BeginArray();
    for (const SettingsChange &c : r.settingsChanges)
        j.BeginObject()
            .Key("path")
            .String(c.path)
            .Key("change")
            .String(c.change)
            .Key("binary")
            .Bool(c.binary)
            .Key("secret")
            .Bool(c.secret)
            .Key("note")
            .String(c.note)
            .Key("diff")
            .String(c.diff)
            .EndObject();
    j.EndArray();
    if (r.captured)
        j.Key("stdout").String(r.stdoutText).Key("stderr").String(r.stderrText);
    j.EndObject();
    return j.Text() + "\n";
}

} // namespace quor::sim
