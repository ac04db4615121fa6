/*
 * Runs a separate page server and streams a run's progress to it as text lines over a Unix socket
 * pair. Start forks and execs the server with one end of the pair as its fd 0, waits for its "url
 * " line, then sends a hello event. Later calls send "event NAME JSON", "watch DIR" and "end CODE
 * JSON" lines; watch and end each wait for one reply line before returning. Follow hooks sweep and
 * power-cut callbacks into these events, and Linger keeps the server alive until a stop signal.
 */
#include "launcher/live_feed.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/json.h"
#include "launcher/html_report.h"
#include "launcher/text.h"

namespace fs = std::filesystem;

namespace quor::sim {

bool LooksLikeServeAddress(const std::string &word)
{
    // "8080" or "host:8080"; a program's name ("true", "/bin/sh") is neither.
    bool digits = !word.empty(), colon = false;
    // Only letters, digits, '.', ':', '[', ']' and '-' are allowed, and the word must be all
    // digits or contain a colon and not start with '-'; "8080" and "[::1]:8080" pass, "true" and
    // "-v" do not.
    for (char c : word) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != ':' && c != '[' && c != ']' && c != '-')
            return false;
        digits = digits && isdigit(static_cast<unsigned char>(c));
        colon = colon || c == ':';
    }
    return !word.empty() && word[0] != '-' && (digits || colon);
}

bool ParseServeAddress(const std::string &text, std::string *addr, int *port)
{
    *addr = "127.0.0.1";
    *port = 0;
    if (text.empty())
        return true;
    std::string p = text;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        std::string a = text.substr(0, colon);
        if (a.size() >= 2 && a.front() == '[' && a.back() == ']')
            a = a.substr(1, a.size() - 2);
        if (a.empty())
            return false;
        *addr = a;
        p = text.substr(colon + 1);
    }
    char *end = nullptr;
    long v = std::strtol(p.c_str(), &end, 10);
    // The port text must parse to its end as a number from 0 to 65535.
    if (p.empty() || *end || v < 0 || v > 65535)
        return false;
    *port = static_cast<int>(v);
    return true;
}

namespace {

// The server program: QUOR_SIM_LIVE, else the build's own, else beside quor-sim.
std::string ServerProgram()
{
    if (const char *p = getenv("QUOR_SIM_LIVE"); p && *p)
        return p;
#ifdef QUOR_SIM_LIVE
    if (access(QUOR_SIM_LIVE, X_OK) == 0)
        return QUOR_SIM_LIVE;
#endif
    std::error_code ec;
    // /proc/self/exe resolves to this program's own path, and the server is looked for in the same
    // directory.
    return (fs::read_symlink("/proc/self/exe", ec).parent_path() / "quor-sim-live").string();
}

// Reads one byte at a time so nothing past the newline is consumed; at end of file or on error it
// returns what it has, so a server that is gone yields an empty or partial line.
std::string ReadLine(int fd)
{
    std::string line;
    char c;
    for (ssize_t n; (n = read(fd, &c, 1)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) {
            if (c == '\n')
                break;
            line += c;
        }
    return line;
}

} // namespace

LiveFeed::~LiveFeed()
{
    // The socket is closed first, then the server gets SIGTERM and is reaped so it does not linger
    // as a zombie.
    Close();
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool LiveFeed::Start(const std::string &where, const std::string &title, std::string *error)
{
    std::string addr;
    int port = 0;
    if (!ParseServeAddress(where, &addr, &port)) {
        *error = "--serve wants ADDR:PORT, not \"" + where + "\"";
        return false;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = "socketpair failed";
        return false;
    }
    std::string program = ServerProgram(), portText = std::to_string(port);
    pid_ = fork();
    if (pid_ == 0) {
        // Out of the terminal's process group: a Ctrl-C during the run stops the run, not the page.
        setsid();
        // A stream socket works both ways, so the server reads commands from and writes replies to
        // fd 0; dup2 clears close-on-exec only on that copy.
        dup2(pair[1], 0);
        execl(program.c_str(), "quor-sim-live", addr.c_str(), portText.c_str(), static_cast<char *>(nullptr));
        // If exec fails the child exits with 127, the parent then reads end of file and reports
        // that the server did not start.
        _exit(127);
    }
    // The parent drops the child's end, so end of file appears on fd_ once the server exits.
    close(pair[1]);
    fd_ = pair[0];
    if (pid_ < 0) {
        *error = "fork failed";
        return false;
    }
    std::string reply = ReadLine(fd_);
    // The server answers with "url ADDRESS" or "error TEXT"; anything else, including nothing,
    // counts as a failed start.
    if (reply.rfind("url ", 0) != 0) {
        *error = reply.rfind("error ", 0) == 0 ? reply.substr(6) : "the page's server " + program + " did not start";
        return false;
    }
    url_ = reply.substr(4);
    std::printf("live page: %s\n", url_.c_str());
    std::fflush(stdout);
    Event("hello", DumpJson({{"title", title}}));
    return true;
}

void LiveFeed::Send(const std::string &line)
{
    if (fd_ < 0)
        return;
    for (size_t at = 0; at < line.size();) {
        ssize_t n = send(fd_, line.data() + at, line.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the server is gone; the run goes on without its page
        at += static_cast<size_t>(n);
    }
}

void LiveFeed::Watch(const std::string &stateDir)
{
    std::error_code ec;
    // The server receives an absolute, normalised path rather than one relative to this process.
    Send("watch " + fs::absolute(stateDir, ec).lexically_normal().string() + "\n");
    if (fd_ >= 0)
        ReadLine(fd_);
}

void LiveFeed::End(const RunReport &report, int status)
{
    // Code 0 needs a normal exit with status 0 and a zero status from the caller; a signal, a
    // nonzero exit or a nonzero status sends 1.
    bool updated = report.exited && !report.signal && report.exitStatus == 0 && status == 0;
    Send("end " + std::to_string(updated ? 0 : 1) + " " + LiveEndJson(report, status) + "\n");
    if (fd_ >= 0)
        ReadLine(fd_);
}

void LiveFeed::Event(const std::string &name, const std::string &json)
{
    Send("event " + name + " " + json + "\n");
}

void LiveFeed::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void LiveFeed::Linger()
{
    Close();
    if (pid_ <= 0)
        return;
    // The stop signals are blocked before sigwait so they are taken by the wait instead of their
    // default action, and the earlier mask is restored afterwards.
    sigset_t stop, old;
    sigemptyset(&stop);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stop, s);
    sigprocmask(SIG_BLOCK, &stop, &old);
    std::printf("the live page stays at %s until Ctrl-C\n", url_.c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::string LiveEndJson(const RunReport &r, int status)
{
    // status is null and key empty unless the unit exited normally.
    bool exited = r.exited && !r.signal;
    Json j = {{"code", status},
              {"status", exited ? Json(r.exitStatus) : Json(nullptr)},
              {"signal", r.signal},
              {"timed_out", r.timedOut},
              {"interrupted", r.interrupted},
              {"setup_error", r.setupError},
              {"key", exited ? MessageKey(r.exitStatus) : ""},
              {"partitions", Json::array()}};
    for (const PartitionReport &p : r.partitions) {
        // A window reads offset+size in hex, with the earlier window and " -> " in front when the
        // run moved or resized it, for example 0x020000+0x100000 -> 0x020000+0x0E0000.
        std::string win = Printf("0x%06" PRIX64 "+0x%06" PRIX64, p.after.offset, p.after.size);
        if (p.before.offset != p.after.offset || p.before.size != p.after.size)
            win = Printf("0x%06" PRIX64 "+0x%06" PRIX64 " -> ", p.before.offset, p.before.size) + win;
        j["partitions"].push_back({{"dev", p.device},
                                   {"name", p.name},
                                   {"changed", p.changed},
                                   {"erased", Bytes(p.counters.bytes_erased)},
                                   {"written", Bytes(p.counters.bytes_written)},
                                   {"read", Bytes(p.counters.bytes_read)},
                                   {"window", win}});
    }
    // The map picture is added only when both the before and after maps are present.
    if (!r.flashMap.before.empty() && !r.flashMap.after.empty()) {
        FlashMap map = r.flashMap;
        map.title = "flash map, as the FIS directory lists it before and after the run";
        j["map"] = FormatMapSvg(map);
    }
    j["settings"] = Json::array();
    for (const SettingsChange &c : r.settingsChanges)
        j["settings"].push_back({{"path", c.path},
                                 {"change", c.change},
                                 {"note", c.note},
                                 {"binary", c.binary},
                                 {"secret", c.secret},
                                 {"diff", c.diff}});
    return DumpJson(j);
}

namespace {

std::string SweepCasesJson(const std::vector<SweepCase> &cases)
{
    Json j = {{"cases", Json::array()}};
    for (const SweepCase &c : cases)
        j["cases"].push_back({{"fault", c.fault}, {"kind", c.kind}});
    return DumpJson(j);
}

std::string SweepOutcomeJson(size_t index, const SweepOutcome &o)
{
    return DumpJson({{"index", index},
                     {"fault", o.c.fault},
                     {"flash", o.flash},
                     {"exit", o.exitStatus},
                     {"consistent", o.consistent},
                     {"why", o.why + (o.note.empty() ? "" : "; " + o.note)}});
}

} // namespace

void LiveFeed::Follow(SweepOptions *o)
{
    // The callbacks capture this, so the feed must outlive any sweep that runs with these options.
    o->onCases = [this](const std::vector<SweepCase> &cases) { Event("sweep-cases", SweepCasesJson(cases)); };
    o->onOutcome = [this](size_t i, const SweepOutcome &r) { Event("sweep-outcome", SweepOutcomeJson(i, r)); };
}

void LiveFeed::SweepEnd(const std::string &text)
{
    size_t at = text.rfind("sweep runs=");
    // The summary is the last line starting at "sweep runs=", up to its newline or the text's end;
    // without such a line it is empty.
    std::string last = at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
    Event("sweep-end", DumpJson({{"summary", last}}));
}

void LiveFeed::Follow(PowerCutOptions *o)
{
    // Each power-cut run's state directory is watched before it starts, and its end is sent after
    // it finishes.
    o->beforeRun = [this](const std::string &state) { Watch(state); };
    o->afterRun = [this](const RunReport &r, int rc) { End(r, rc); };
}

void LiveFeed::PowerCutEnd(const PowerCutOptions &o, const PowerCutStudy &study)
{
    Event("powercut", DumpJson({{"svg", PowerCutTimelineSvg(study)}, {"text", FormatPowerCutStudy(o, study, false)}}));
}

} // namespace quor::sim
