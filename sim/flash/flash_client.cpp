// Client of quor-flashd: process control, control socket, counters and journal files.
#include "sim/flash/flash_client.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/json.h"
#include "internal/owned.h"

namespace fs = std::filesystem;

namespace quor::sim::flash {

namespace {

// Stores why when the caller asked for it and returns false, so a failure can be reported in one
// return statement.
bool SetError(std::string *error, const std::string &why)
{
    if (error)
        *error = why;
    return false;
}

// Undoes the octal escapes of /proc/self/mountinfo, so \040 becomes a space and a mount point with
// spaces compares equal to the plain path. A backslash not followed by three octal digits is
// copied as is.
std::string MountInfoUnescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            int v = 0;
            bool octal = true;
            for (int k = 1; k <= 3; ++k) {
                if (i + k >= s.size() || s[i + k] < '0' || s[i + k] > '7')
                    octal = false;
                else
                    v = v * 8 + (s[i + k] - '0');
            }
            if (octal) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool WaitExit(pid_t pid, int timeoutMs, int *status)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG);
        // ECHILD also counts as exited: the process is no longer a waitable child, so there is
        // nothing left to wait for. Otherwise this polls every 5 ms until the deadline.
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool WaitUnmounted(const std::string &dir, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (MountLeft(dir)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Keeps only members whose name starts with mtd. Each counter named in kCounterKeys is read
// through its pointer to member and is 0 when absent or not a number.
std::optional<CounterMap> ParseCounters(const std::string &text)
{
    Json json = Json::parse(text, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    CounterMap out;
    for (const auto &[dev, values] : json.items()) {
        if (dev.rfind("mtd", 0) != 0)
            continue;
        Counters c;
        for (const auto &[key, field] : kCounterKeys)
            c.*field = static_cast<uint64_t>(JsonInt(values, key));
        out[dev] = c;
    }
    return out;
}

// A missing file reads as empty text, which ReadCountersFile treats as no counters.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

Event ParseEvent(const std::string &line)
{
    Event out;
    const Json record = ParseJsonObject(line);
    for (const auto &[key, value] : record.items())
        out[key] = value.is_string() ? value.get<std::string>() : DumpJson(value);
    return out;
}

std::string DefaultServerPath()
{
    // A set, non-empty QUOR_FLASHD overrides the built-in path.
    if (const char *env = std::getenv("QUOR_FLASHD"); env && *env)
        return env;
    return QUOR_FLASHD_PATH;
}

std::string ControlSocketPath(const std::string &stateDir)
{
    return stateDir + "/control.sock";
}

int Control(const std::string &socketPath, const std::string &line, std::string *reply)
{
    if (reply)
        reply->clear();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminator, so a path of exactly that size is refused.
    if (socketPath.size() >= sizeof addr.sun_path)
        return ENAMETOOLONG;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    quor::UniqueFd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock)
        return errno;
    const int fd = sock.get();
    // A driver that cannot be reached is a broken pipe to the unit's program, whatever the cause.
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return EPIPE;
    // The exchange is one newline-ended request line and one reply line. send loops over partial
    // writes, and MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    std::string request = line + "\n";
    for (size_t off = 0; off < request.size();) {
        ssize_t w = send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
        if (w <= 0)
            return w < 0 ? errno : EPIPE;
        off += static_cast<size_t>(w);
    }
    std::string answer;
    char buf[4096];
    while (answer.find('\n') == std::string::npos) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return EPIPE;
        answer.append(buf, static_cast<size_t>(n));
    }
    // Anything after the first newline is dropped.
    answer.erase(answer.find('\n'));
    // "ok" alone or "ok <text>" succeeds, with the text as the reply.
    if (answer == "ok" || answer.compare(0, 3, "ok ") == 0) {
        if (reply && answer.size() > 3)
            *reply = answer.substr(3);
        return 0;
    }
    if (answer.compare(0, 6, "error ") == 0) {
        // "error 28 no space" returns 28 with "28 no space" as the reply. A number that is not
        // positive, as in "error x", becomes EIO.
        int err = std::atoi(answer.c_str() + 6);
        if (reply)
            *reply = answer.substr(6);
        return err > 0 ? err : EIO;
    }
    if (reply)
        *reply = answer;
    // Any other reply is a protocol error and is handed back whole.
    return EPROTO;
}

int MSysGetTable(const std::string &socket, uint32_t table[16])
{
    std::string reply;
    int r = Control(socket, "msys table", &reply);
    if (r != 0)
        return r;
    std::istringstream in(reply);
    // The reply must start with 16 whitespace-separated numbers that fit in 32 bits. Otherwise the
    // result is EPROTO, and the table may be partly filled.
    for (int i = 0; i < 16; ++i) {
        unsigned long long v = 0;
        if (!(in >> v) || v > UINT32_MAX)
            return EPROTO;
        table[i] = static_cast<uint32_t>(v);
    }
    return 0;
}

int MSysFormat(const std::string &socket, uint32_t units)
{
    return Control(socket, "msys format " + std::to_string(units));
}

int MSysPartition(const std::string &socket, const uint32_t counts[8])
{
    std::string line = "msys partition";
    for (int i = 0; i < 8; ++i)
        line += " " + std::to_string(counts[i]);
    return Control(socket, line);
}

std::optional<CounterMap> ReadCountersFile(const std::string &stateDir)
{
    std::string text = ReadAll(stateDir + "/counters.json");
    if (text.empty())
        return std::nullopt;
    return ParseCounters(text);
}

std::vector<std::string> ReadJournal(const std::string &stateDir)
{
    std::vector<std::string> lines;
    std::ifstream in(stateDir + "/journal.jsonl");
    // Empty lines are skipped; every other line is returned as its text.
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

bool MountLeft(const std::string &mountDir)
{
    std::error_code ec;
    // The wanted path is made absolute and normalised, and trailing slashes are cut except for "/"
    // itself, to match how mountinfo writes mount points.
    fs::path want = fs::absolute(mountDir, ec).lexically_normal();
    std::string wantText = want.string();
    while (wantText.size() > 1 && wantText.back() == '/')
        wantText.pop_back();
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string id, parent, devno, root, point;
        // The mount point is the fifth space-separated field of a mountinfo line.
        if (words >> id >> parent >> devno >> root >> point && MountInfoUnescape(point) == wantText)
            return true;
    }
    return false;
}

bool FuseUsable(std::string *why)
{
    // Checks, in order, for root, an openable /dev/fuse and an executable fusermount3, and reports
    // the first one missing.
    if (geteuid() != 0)
        return SetError(why, "needs root (allow_other mounts)");
    int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return SetError(why, std::string("/dev/fuse: ") + std::strerror(errno));
    close(fd);
    if (access("/usr/bin/fusermount3", X_OK) != 0 && access("/bin/fusermount3", X_OK) != 0)
        return SetError(why, "fusermount3 missing (package fuse3)");
    return true;
}

Server::~Server()
{
    // The destructor stops a running server the same way Stop does, discarding any error.
    Stop();
}

std::string Server::ControlSocket() const
{
    return ControlSocketPath(state_);
}

std::string Server::Device(int n) const
{
    return mount_ + "/mtd" + std::to_string(n);
}

namespace {

// quor-flashd's argument vector for these options; the initial faults go through a file.
bool ServerArguments(const Options &options, const std::string &mount, const std::string &state,
                     std::vector<std::string> *args, std::string *error)
{
    *args = {options.server.empty() ? DefaultServerPath() : options.server,
             "--image",
             options.image,
             "--layout",
             options.layout,
             "--mount",
             mount,
             "--state",
             state,
             "--ready-fd",
             "3",
             "--watch-pid",
             std::to_string(getpid())};
    if (!options.auto_unmount)
        args->push_back("--no-auto-unmount");
    // Initial faults are written one per line as "fault <f>" into a file in the state directory,
    // and the server is pointed at that file.
    if (!options.faults.empty()) {
        std::string path = state + "/faults.initial";
        std::ofstream out(path, std::ios::trunc);
        for (const auto &f : options.faults)
            out << "fault " << f << "\n";
        if (!out)
            return SetError(error, path + ": write failed");
        args->push_back("--faults");
        args->push_back(path);
    }
    return true;
}

// Starts the server with its ready pipe as descriptor 3: its pid, the pipe's reading end in
// *ready; -1 with *error set when it could not be started.
pid_t SpawnServer(std::vector<std::string> args, quor::UniqueFd *ready, std::string *error)
{
    // args is taken by value so that the argv pointers into it stay valid through fork and exec.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    // Both pipe ends are close-on-exec; only the copy that dup2 makes at descriptor 3 survives
    // exec, so the server inherits nothing else from the pipe.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return SetError(error, std::string("pipe: ") + std::strerror(errno)), -1;
    ready->reset(pipeFds[0]);
    // The writing end is closed in the parent when this function returns, so the reading end sees
    // end of file if the server exits without writing.
    quor::UniqueFd childEnd(pipeFds[1]);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        return SetError(error, std::string("fork: ") + std::strerror(errno)), -1;
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before the death signal was armed, the child would never receive it,
        // so it exits instead.
        if (getppid() != parent)
            _exit(127);
        if (dup2(childEnd.get(), 3) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// What the server wrote on its ready pipe within the time, up to its first newline.
std::string ReadyLine(int fd, int timeoutMs)
{
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The remaining time is recomputed on each pass. A timeout, poll error, end of file or
        // read error ends the wait with whatever was read so far.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        char buf[16];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
        if (got.find('\n') != std::string::npos)
            break;
    }
    return got;
}

} // namespace

bool Server::Start(const Options &options, std::string *error)
{
    if (pid_ > 0)
        return SetError(error, "already running");
    std::error_code ec;
    mount_ = fs::absolute(options.mount, ec).lexically_normal().string();
    // Without an explicit state directory the state sits next to the image, so disk.img gives
    // disk.img.state.
    state_ =
        fs::absolute(options.state.empty() ? options.image + ".state" : options.state, ec).lexically_normal().string();
    fs::create_directories(mount_, ec);
    fs::create_directories(state_, ec);
    // A mount point left from an earlier run is refused rather than mounted over.
    if (MountLeft(mount_))
        return SetError(error, mount_ + " is already a mount point");
    std::vector<std::string> args;
    if (!ServerArguments(options, mount_, state_, &args, error))
        return false;
    quor::UniqueFd ready;
    pid_t pid = SpawnServer(args, &ready, error);
    if (pid < 0)
        return false;
    pid_ = pid;
    // Success needs the ready line to start with "ready"; anything else, including silence until
    // the timeout, counts as failure.
    if (ReadyLine(ready.get(), options.start_timeout_ms).compare(0, 5, "ready") == 0)
        return true;
    std::string why = "quor-flashd did not start";
    int status = 0;
    // A server that has already exited is reaped within 100 ms and its exit status is added to the
    // message; one still running is stopped.
    if (WaitExit(pid_, 100, &status)) {
        if (WIFEXITED(status))
            why += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        pid_ = -1;
    } else {
        Stop();
    }
    return SetError(error, why + ": " + args[0]);
}

bool Server::Stop(std::string *error)
{
    if (pid_ <= 0)
        return true;
    kill(pid_, SIGTERM);
    int status = 0;
    // SIGTERM gets 15 s, then SIGKILL gets 5 s more; pid_ is cleared either way.
    bool clean = WaitExit(pid_, 15000, &status);
    if (!clean) {
        kill(pid_, SIGKILL);
        WaitExit(pid_, 5000, &status);
    }
    pid_ = -1;
    // With auto_unmount the helper unmounts just after the server closes its connection.
    bool unmounted = WaitUnmounted(mount_, 3000);
    // A mount still present after 3 s is lazily detached so that the directory is usable again.
    if (!unmounted)
        umount2(mount_.c_str(), MNT_DETACH);
    // Errors are reported in this order: no clean stop, then a mount left behind, then a non-zero
    // or abnormal exit.
    if (!clean)
        return SetError(error, "quor-flashd did not stop on SIGTERM");
    if (!unmounted)
        return SetError(error, mount_ + " was left mounted");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return SetError(error, "quor-flashd ended with status " + std::to_string(status));
    return true;
}

int Server::Control(const std::string &line, std::string *reply) const
{
    return flash::Control(ControlSocket(), line, reply);
}

CounterMap Server::ReadCounters() const
{
    // A running server is asked directly. If that fails, or the server is stopped, the counters
    // file in the state directory is used, and no counters at all give an empty map.
    if (pid_ > 0) {
        std::string reply;
        if (Control("counters", &reply) == 0)
            if (auto c = ParseCounters(reply))
                return *c;
    }
    return ReadCountersFile(state_).value_or(CounterMap{});
}

std::vector<std::string> Server::Journal() const
{
    return ReadJournal(state_);
}

std::optional<Layout> Server::CurrentLayout() const
{
    if (pid_ > 0) {
        std::string reply;
        // While the server runs, a failed request gives no layout rather than falling back to the
        // saved file.
        if (Control("layout", &reply) != 0)
            return std::nullopt;
        // The reply carries the layout on one line with ';' between lines; restoring the newlines
        // gives the form Layout::Parse reads.
        for (char &c : reply)
            if (c == ';')
                c = '\n';
        return Layout::Parse(reply);
    }
    // A stopped server's layout is read from layout.now in the state directory.
    return ReadLayout(state_ + "/layout.now");
}

} // namespace quor::sim::flash
