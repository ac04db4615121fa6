/*
 * Renders the run, plan and power-cut results as single self-contained HTML pages. Page wraps a
 * body with the inline stylesheet and repeats the title as the heading; small helpers build
 * escaped pre blocks and table rows. HtmlRunReport adds its sections in a fixed order: command,
 * exit, the unit's output, flash, settings changes, journal, then captured streams, each left out
 * when it is empty or does not apply. The flash and plan pages embed the SVG from FormatMapSvg
 * after passing it through ValidUtf8, and the power-cut page draws its own SVG timeline.
 */
#include "launcher/html_report.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <map>

#include "common/settings.h"
#include "launcher/text.h"

namespace quor::sim {

namespace {

// The "changed" row class matches rows built with cls "changed", and .add and .del colour the diff
// lines Diff marks.
constexpr char kStyle[] = R"CSS(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1em 2em; color: #222; }
h1 { font-size: 1.4em; } h2 { font-size: 1.1em; margin: 1.2em 0 0.3em; }
h3 { font-size: 1em; font-family: monospace; margin: 0.8em 0 0.2em; }
pre { background: #f6f6f6; border: 1px solid #ddd; padding: 0.4em; overflow: auto; font-size: 0.85em;
      white-space: pre-wrap; word-break: break-all; }
table { border-collapse: collapse; font-family: monospace; font-size: 0.85em; }
td, th { border: 1px solid #ddd; padding: 0.1em 0.5em; text-align: left; }
tr.changed td { background: #e8f5e9; }
.add { color: #1e7e34; } .del { color: #b71c1c; }
svg { max-width: 100%; height: auto; }
)CSS";

std::string Page(const std::string &title, const std::string &body)
{
    return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + HtmlText(title) +
           "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + HtmlText(title) + "</h1>\n" + body +
           "</body>\n</html>\n";
}

std::string Pre(const std::string &text, const std::string &id = "")
{
    return "<pre" + (id.empty() ? "" : " id=\"" + id + "\"") + ">" + HtmlText(text) + "</pre>\n";
}

// Every cell goes through HtmlText, so cells carry text only. Header rows pass "th".
std::string Row(const std::vector<std::string> &cells, const char *tag = "td", const char *cls = nullptr)
{
    std::string o = cls ? std::string("<tr class=\"") + cls + "\">" : std::string("<tr>");
    for (const std::string &c : cells)
        o += std::string("<") + tag + ">" + HtmlText(c) + "</" + tag + ">";
    return o + "</tr>\n";
}

const char *Severity(int p)
{
    // Syslog priorities 0 to 7 in the standard order; any other value prints "-".
    static const char *const names[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
    return p >= 0 && p <= 7 ? names[p] : "-";
}

std::string Join(const std::vector<std::string> &argv)
{
    std::string out;
    for (const std::string &a : argv)
        out += (out.empty() ? "" : " ") + a;
    return out;
}

// A unified diff with its added and removed lines told apart.
std::string Diff(const std::string &diff)
{
    std::string o = "<pre class=\"diff\">";
    // Splits on newlines and wraps any line starting with '+' or '-' in an add or del span. A
    // trailing newline adds no empty line, because at then equals the size and the loop ends.
    for (size_t at = 0; at < diff.size();) {
        size_t nl = diff.find('\n', at);
        size_t end = nl == std::string::npos ? diff.size() : nl;
        std::string line = diff.substr(at, end - at);
        const char *cls = !line.empty() && line[0] == '+' ? "add" : !line.empty() && line[0] == '-' ? "del" : nullptr;
        o += cls ? std::string("<span class=\"") + cls + "\">" + HtmlText(line) + "</span>\n" : HtmlText(line) + "\n";
        at = end + 1;
    }
    return o + "</pre>\n";
}

std::string HtmlExit(const RunReport &r)
{
    std::string exit;
    // The timed-out and interrupted notes are prefixes. A signal is reported instead of the exit
    // status, and the message key is appended only when MessageKey gives a non-empty text. If the
    // unit did not exit, only the prefixes appear, and the paragraph can be empty.
    if (r.timedOut)
        exit += "timed out: the unit was stopped. ";
    if (r.interrupted)
        exit += "interrupted: the unit was stopped. ";
    if (r.exited && r.signal)
        exit += Printf("killed by signal %d (%s)", r.signal, strsignal(r.signal));
    else if (r.exited)
        exit += Printf("exit status %d", r.exitStatus) +
                (*MessageKey(r.exitStatus) ? std::string(", message key ") + MessageKey(r.exitStatus) : "");
    return "<p id=\"exit\">" + HtmlText(exit) + "</p>\n" + "<p>" +
           HtmlText(Printf("time: unit up in %lld ms, %lld ms in all", r.bootMs, r.totalMs)) + "</p>\n";
}

// What the unit's program left: progress, message, the logs and the kernel calls answered.
std::string HtmlUnit(const RunReport &r)
{
    std::string b;
    if (!r.progress.empty()) {
        std::string seen;
        // Progress prints as stage:value pairs separated by spaces, e.g. "a:10 b:50".
        for (const ProgressSeen &p : r.progress)
            seen += Printf("%s%c:%d", seen.empty() ? "" : " ", p.progress.stage, p.progress.value);
        b += "<h2>progress seen</h2>\n" + Pre(seen, "progress");
    }
    if (!r.messageFile.empty())
        b += "<h2>message file (/tmp/update.message)</h2>\n" + Pre(r.messageFile, "message");
    if (!r.updateLog.empty()) {
        std::string log;
        for (const std::string &l : r.updateLog)
            log += l + "\n";
        b += "<h2>update log (/var/log/quorupdate.log), lines of this run</h2>\n" + Pre(log, "update-log");
    }
    if (!r.syslog.empty()) {
        std::string log;
        for (const SyslogMessage &m : r.syslog) {
            std::string text = m.text;
            // Trailing newlines are stripped so that each message takes exactly one line of the
            // block.
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            log += Printf("%6lld ms %-7s ", m.ms, Severity(m.priority)) + m.tag + ": " + text + "\n";
        }
        b += Printf("<h2>system log, %zu messages</h2>\n", r.syslog.size()) + Pre(log, "system-log");
    }
    if (!r.kernelCalls.empty()) {
        b += "<h2>appliance kernel calls answered</h2>\n<table>\n" + Row({"ms", "call", "arguments", "answer"}, "th");
        for (const KernelCallRecord &k : r.kernelCalls)
            b += Row({std::to_string(k.ms), k.call, k.detail,
                      k.error ? Printf("errno %d (%s)", k.error, strerror(k.error)) : "0"});
        b += "</table>\n";
    }
    return b;
}

std::string HtmlFlash(const RunReport &r)
{
    std::string b = "<h2>flash</h2>\n<table id=\"flash\">\n" +
                    Row({"dev", "partition", "changed", "erased", "written", "read", "window in the image (offset+size)"},
                        "th");
    for (const PartitionReport &p : r.partitions) {
        // The window shows "old -> new" only when the offset or the size changed.
        std::string win = Printf("0x%06" PRIX64 "+0x%06" PRIX64, p.after.offset, p.after.size);
        if (p.before.offset != p.after.offset || p.before.size != p.after.size)
            win = Printf("0x%06" PRIX64 "+0x%06" PRIX64 " -> ", p.before.offset, p.before.size) + win;
        b += Row({p.device, p.name, p.changed ? "yes" : "-", Bytes(p.counters.bytes_erased),
                  Bytes(p.counters.bytes_written), Bytes(p.counters.bytes_read), win},
                 "td", p.changed ? "changed" : nullptr);
    }
    b += "</table>\n";
    // The map is drawn only when both partition lists are non-empty. The title is set on a copy,
    // so the report keeps its own map unchanged.
    if (!r.flashMap.before.empty() && !r.flashMap.after.empty()) {
        FlashMap map = r.flashMap;
        map.title = "flash map, as the FIS directory lists it before and after the run";
        b += "<div id=\"map\">\n" + ValidUtf8(FormatMapSvg(map)) + "</div>\n";
    }
    return b;
}

std::string HtmlSettings(const RunReport &r)
{
    std::string b = Printf("<h2>settings files changed by the run: %zu</h2>\n", r.settingsChanges.size());
    for (const SettingsChange &c : r.settingsChanges) {
        // "holds secrets" wins over "not text". A diff is shown only when the change carries one.
        std::string head = c.path + ": " + c.change +
                           (c.secret   ? " (holds secrets, not shown)"
                            : c.binary ? " (not text)"
                                       : "") +
                           (c.note.empty() ? "" : "; " + c.note);
        b += "<h3>" + HtmlText(head) + "</h3>\n";
        if (!c.diff.empty())
            b += Diff(c.diff);
    }
    return b;
}

} // namespace

std::string HtmlRunReport(const RunReport &r)
{
    std::string b;
    std::string title = "quor-sim run on a unit of profile " + r.profile;
    b += "<p>command: <code>" + HtmlText(Join(r.command)) + "</code></p>\n";
    // A setup error ends the page after the command line.
    if (!r.setupError.empty())
        return Page(title, b + "<p id=\"exit\">the unit could not be started: " + HtmlText(r.setupError) + "</p>\n");
    b += HtmlExit(r) + HtmlUnit(r);
    if (r.flash)
        b += HtmlFlash(r);
    // Settings changes are listed only once the unit has ended: exited, timed out or interrupted.
    if (r.exited || r.timedOut || r.interrupted)
        b += HtmlSettings(r);
    if (!r.journal.empty()) {
        std::string run;
        for (const auto &j : r.journal)
            run += Join(std::vector<std::string>(j.begin() + (j.empty() ? 0 : 1), j.end())) + "\n";
        b += "<h2>programs of the unit run (stand-ins)</h2>\n" + Pre(run, "standins");
    }
    if (r.captured) {
        if (!r.stdoutText.empty())
            b += "<h2>standard output</h2>\n" + Pre(r.stdoutText);
        if (!r.stderrText.empty())
            b += "<h2>standard error</h2>\n" + Pre(r.stderrText);
    }
    return Page(title, b);
}

std::string HtmlPlanReport(const PlanPreview &p, bool ok, const std::string &error)
{
    std::string b;
    std::string log;
    for (const std::string &line : p.log)
        log += line + "\n";
    // On failure the page shows the error, the run error when there is one, and the log, even an
    // empty one.
    if (!ok) {
        b += "<p id=\"exit\">" + HtmlText(error) + "</p>\n";
        if (p.runError)
            b += "<p>" + HtmlText(Printf("the run would end with run error %d, message key %s", p.runError,
                                         MessageKey(p.runError))) +
                 "</p>\n";
        return Page("quor-sim plan", b + "<h2>log of the update program</h2>\n" + Pre(log, "log"));
    }
    b += "<div id=\"map\">\n" + ValidUtf8(FormatMapSvg(p.map)) + "</div>\n";
    // The text map has no colour and uses the default width of 64 columns.
    b += Pre(FormatMapTerminal(p.map, false), "map-text");
    b += "<h2>plan table of the update program, after its layout step</h2>\n<table id=\"plan\">\n" +
         Row({"partition", "file", "start", "size", "data", "balance", "delta", "rewritten"}, "th");
    for (const PlanRow &r : p.rows)
        b += Row({r.partition, r.file, Printf("0x%08X", r.start), Printf("0x%08X", r.size),
                  Printf("0x%08X", r.dataLength), std::to_string(r.balance), std::to_string(r.delta),
                  r.needUpdate ? "yes" : "-"},
                 "td", r.needUpdate ? "changed" : nullptr);
    b += "</table>\n";
    if (!log.empty())
        b += "<h2>log of the update program</h2>\n" + Pre(log, "log");
    return Page("quor-sim plan: " + p.map.title, b);
}

std::string PowerCutTimelineSvg(const PowerCutStudy &s)
{
    // Returns "" when there are no cuts. t0 is the first cut's start and t1 the latest end; the
    // span is at least 1 ms, so x never divides by zero.
    if (s.cuts.empty())
        return "";
    const double left = 10, width = 940, top = 30, height = 28;
    long long t0 = s.cuts.front().startMs, t1 = t0;
    for (const PowerCut &c : s.cuts)
        t1 = std::max(t1, c.endMs);
    double span = double(std::max(1LL, t1 - t0));
    auto x = [&](double ms) { return left + width * (ms - double(t0)) / span; };
    std::string o = Printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                           "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
                           left * 2 + width, top + height * 2 + 40, left * 2 + width, top + height * 2 + 40);
    o += Printf("<text x=\"%.0f\" y=\"18\">power cut during each flash operation, %.1f s of flash time: red where the "
                "unit would not boot</text>\n",
                left, span / 1000);
    std::map<std::string, int> keys;
    for (const PowerCut &c : s.cuts) {
        // Every operation is at least 0.5 px wide. Each partition takes an index in the order it
        // is first seen, and its hue is index * 67 mod 360: the third partition gets hue 134.
        double a = x(double(c.startMs)), e = std::max(x(double(c.endMs)), a + 0.5);
        int k = keys.emplace(c.partition, static_cast<int>(keys.size())).first->second;
        o += Printf("<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" height=\"%.0f\" fill=\"hsl(%d,45%%,60%%)\">"
                    "<title>",
                    a, top, e - a, height, (k * 67) % 360) +
             HtmlText(c.op + " " + c.dev + " " + c.partition) + "</title></rect>\n";
        // Within an erase, block by block; otherwise the operation as a whole.
        size_t n = c.steps.empty() ? 1 : c.steps.size();
        for (size_t i = 0; i < n; ++i) {
            // With steps, each character is one block, and '1' marks a block where the unit would
            // not boot. Without steps, the whole operation is coloured by unbootable. Each segment
            // is at least 0.3 px wide.
            bool bad = c.steps.empty() ? c.unbootable : c.steps[i] == '1';
            double sa = a + (e - a) * double(i) / double(n), se = a + (e - a) * double(i + 1) / double(n);
            o += Printf("<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" height=\"%.0f\" fill=\"%s\"/>\n", sa,
                        top + height + 4, std::max(se - sa, 0.3), height, bad ? "#c0392b" : "#a5d6a7");
        }
    }
    double lx = left;
    // The key follows std::map order, which is by name, not the first-seen order of the hues. Each
    // entry advances by 24 px plus an estimated 8 px per character.
    for (const auto &[name, k] : keys) {
        o += Printf("<rect x=\"%.0f\" y=\"%.0f\" width=\"10\" height=\"10\" fill=\"hsl(%d,45%%,60%%)\"/>", lx,
                    top + height * 2 + 16, (k * 67) % 360);
        o += Printf("<text x=\"%.0f\" y=\"%.0f\">", lx + 14, top + height * 2 + 25) + HtmlText(name) + "</text>\n";
        lx += 24 + 8.0 * double(name.size());
    }
    return o + "</svg>\n";
}

std::string HtmlPowerCutReport(const PowerCutOptions &o, const PowerCutStudy &s)
{
    return Page("quor-sim power-cut study: profile " + o.profile + ", package " + o.package,
                "<div id=\"timeline\">\n" + PowerCutTimelineSvg(s) + "</div>\n" +
                    Pre(FormatPowerCutStudy(o, s, false), "study"));
}

bool WriteHtmlFile(const std::string &path, const std::string &html, std::string *error)
{
    // On failure errno is read right after WriteFile, and error must not be null.
    if (WriteFile(path, html))
        return true;
    *error = "cannot write " + path + ": " + strerror(errno);
    return false;
}

} // namespace quor::sim
