/*
 * Runs one program inside a simulated unit. A child process in new pid, mount, network, UTS and
 * IPC namespaces, and in a time namespace set up just before it, builds the unit, while this
 * process supervises it and writes the report. RunUnit makes the state path absolute and hands it
 * to UnitRun. UnitRun::Run goes through Setup (lock, records, log socket, inotify watch, control
 * socket pair), a settings snapshot, Start (uptime offsets, clone), NoteFlashBefore, EventLoop
 * until the unit's first process exits, and CollectReport. The control socket carries the child's
 * "ready", "listener", "error" and "exit" messages, and the parent answers "ready" with "go".
 * Results go both into the RunReport and into files under the state's output directory.
 */
#include "launcher/run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/sched.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "internal/owned.h"
#include "common/records.h"
#include "common/settings.h"
#include "launcher/flash_view.h"
#include "launcher/plan_preview.h"
#include "launcher/progress.h"
#include "launcher/supervisor.h"
#include "launcher/syslog_sink.h"
#include "launcher/unit.h"
#include "launcher/unit_files.h"
#include "sim/flash/flash_client.h"

namespace fs = std::filesystem;

namespace quor::sim {

namespace {

using Clock = std::chrono::steady_clock;

// sysinfo reports the boot time clock rounded up to whole seconds: place it just past the
// second before the wanted uptime, so that the program sees exactly that for nearly a second.
bool SetUptime(long long uptime, std::string *error)
{
    // The new time namespace applies only to children created after this call, and its offsets can
    // be written only before any process enters it, so this must run before Clone3.
    if (unshare(CLONE_NEWTIME) != 0) {
        *error = std::string("time namespace: ") + strerror(errno);
        return false;
    }
    timespec boot{}, mono{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    // Example: uptime 3 gives a target of 2.005 s, which sysinfo rounds up to 3 until the clock
    // reaches 3.0 s. An uptime of 0 or less gives 5 ms.
    long long target = uptime > 0 ? (uptime - 1) * 1000000000LL + 5000000LL : 5000000LL;
    auto offset = [&](const timespec &now) {
        long long off = target - (now.tv_sec * 1000000000LL + now.tv_nsec);
        // Division truncates toward zero, so a negative remainder is brought into range by
        // borrowing a second. With the boot clock at 10.5 s, off is -8495000000, which gives -8
        // and -495000000, adjusted to -9 and 505000000.
        long long sec = off / 1000000000LL, nsec = off % 1000000000LL;
        if (nsec < 0) {
            nsec += 1000000000LL;
            sec -= 1;
        }
        return std::to_string(sec) + " " + std::to_string(nsec);
    };
    // Both clocks get their own offset so that each reads the target inside the namespace.
    std::string text = "monotonic " + offset(mono) + "\nboottime " + offset(boot) + "\n";
    int fd = open("/proc/self/timens_offsets", O_WRONLY | O_CLOEXEC);
    // A failed open and a short write both count as failure.
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok)
        *error = std::string("uptime offsets: ") + strerror(errno);
    if (fd >= 0)
        close(fd);
    return ok;
}

std::vector<std::string> UnitEnvironment(const RunOptions &o)
{
    // The unit's programs start from this fixed root environment, not from this process's.
    std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "USER=root", "LOGNAME=root",
                                    "SHELL=/bin/sh"};
    const char *term = getenv("TERM");
    // TERM is passed through, or set to "dumb" when unset.
    env.push_back(std::string("TERM=") + (term ? term : "dumb"));
    // Sanitizer builds of the programs keep their settings.
    for (const char *pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *v = getenv(pass))
            env.push_back(std::string(pass) + "=" + v);
    // Entries from the options follow the defaults without removing a default of the same name,
    // which then appears twice.
    for (const std::string &e : o.env)
        env.push_back(e);
    return env;
}

// The lines of a log from offset on (from its start when it was trimmed meanwhile).
std::vector<std::string> LinesFrom(const std::string &text, long long offset)
{
    // An offset beyond the current size means the log was trimmed or replaced since it was noted.
    // Example: noted at 100 bytes, now 40 bytes long, so every line is returned.
    if (offset > static_cast<long long>(text.size()))
        offset = 0;
    std::vector<std::string> lines;
    std::istringstream in(text.substr(static_cast<size_t>(offset)));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Takes one control message without blocking. Returns false when none is waiting, on error, or
// once the peer has closed (n == 0). A descriptor passed with SCM_RIGHTS is returned
// close-on-exec. passedFd is reset for each message so that an earlier message's descriptor is not
// reported again.
bool Receive(int fd, std::string *text, int *passedFd)
{
    char buf[4096];
    iovec iov{buf, sizeof buf};
    alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = ctl;
    msg.msg_controllen = sizeof ctl;
    ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n <= 0)
        return false;
    text->assign(buf, static_cast<size_t>(n));
    *passedFd = -1;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(passedFd, CMSG_DATA(c), sizeof(int));
    return true;
}

pid_t Clone3(int *pidfd)
{
    clone_args args{};
    // CLONE_PIDFD makes the kernel store a pid descriptor in *pidfd, and SIGCHLD as exit signal
    // lets the child be waited for like a forked one. Returns 0 in the child, its pid in this
    // process and -1 on failure.
    args.flags = CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_PIDFD;
    args.pidfd = reinterpret_cast<uint64_t>(pidfd);
    args.exit_signal = SIGCHLD;
    return static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
}

// Identity of each flash device of the unit, looked up through the unit's own root.
void FlashIdentities(pid_t init, const StatePaths &st, KernelAnswers *a)
{
    // Only mtd0 through mtd7 are looked up, and missing nodes are skipped. Going through
    // /proc/<init>/root resolves the path in the unit's own mount namespace.
    for (int n = 0; n < 8; ++n) {
        std::string path = "/proc/" + std::to_string(init) + "/root" + st.Mnt() + "/dev/mtd" + std::to_string(n);
        struct stat sb;
        if (stat(path.c_str(), &sb) != 0)
            continue;
        // Device and inode identify a node whatever path a program opens it by.
        a->flashDevices.emplace_back(sb.st_dev, sb.st_ino);
        if (n == 0) {
            a->mtd0Dev = sb.st_dev;
            a->mtd0Ino = sb.st_ino;
        }
    }
}

// The program's wait status from the unit's "exit <status>" message.
void TakeExit(const std::string &msg, RunReport *r)
{
    // The number after "exit " is a raw wait status. Example: 256 gives exit status 1, while 9
    // gives signal 9 and leaves exitStatus at -1.
    int status = atoi(msg.c_str() + 5);
    r->exited = true;
    if (WIFSIGNALED(status))
        r->signal = WTERMSIG(status);
    else
        r->exitStatus = WEXITSTATUS(status);
}

// SIGINT, SIGTERM and SIGHUP arrive on a descriptor while the unit runs, so that they end
// the unit and the report is still written.
class StopSignals {
public:
    StopSignals()
    {
        sigemptyset(&stop_);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stop_, s);
        // Blocking is needed so that these signals queue on the signalfd instead of taking their
        // default action.
        sigprocmask(SIG_BLOCK, &stop_, &old_);
        fd_.reset(signalfd(-1, &stop_, SFD_CLOEXEC | SFD_NONBLOCK));
    }
    ~StopSignals() { Restore(); }
    int Descriptor() const { return fd_.get(); }
    // Puts back the mask from before construction, only once. The unit's first process calls it so
    // that it does not inherit the blocked signals.
    void Restore()
    {
        if (blocked_)
            sigprocmask(SIG_SETMASK, &old_, nullptr);
        blocked_ = false;
    }

private:
    sigset_t stop_, old_;
    quor::UniqueFd fd_;
    bool blocked_ = true;
};

// One run, in the order it happens: the records and channels are set up, the unit started,
// its events handled until its first process is gone, and the report collected.
class UnitRun {
public:
    UnitRun(const Tools &tools, const RunOptions &o, RunReport *r);
    ~UnitRun();
    int Run();

private:
    long long Ms() const { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0_).count(); }
    int Fail(const std::string &why);
    std::string Setup();
    void ResetRecords();
    std::string Start();
    void NoteFlashBefore();
    void EventLoop();
    void OnControl();
    void OnReady();
    void DrainControl();
    void CheckProgress();
    void Kill();
    void CollectReport();
    void CollectFlash();
    int Status() const;

    const Tools &tools_;
    const RunOptions &o_;
    RunReport &r_;
    StatePaths st_;
    UnitFiles files_;
    // Ms() counts from here, so every time in the report is relative to the run's construction.
    Clock::time_point t0_ = Clock::now();
    UnitLaunch launch_;
    quor::UniqueFd lock_, out_, err_, notify_, notifyDir_, control_, pidfd_;
    std::unique_ptr<StopSignals> signals_;
    SyslogSink sink_;
    // Size of the update log before the run: where this run's lines begin.
    long long logStart_ = 0;
    pid_t init_ = -1;
    KernelAnswers answers_;
    quor::UniqueFd serverDir_;
    std::unique_ptr<Supervisor> supervisor_;
    ProgressBar bar_;
    // Last progress recorded, so that rereading unchanged contents records nothing.
    Progress last_;
    std::string layoutBefore_;
    // Each device's window before the program runs, keyed by its name such as "mtd2".
    std::map<std::string, Window> before_;
    void NoteDirectory(const std::string &layout, std::vector<MapPartition> *parts);
    struct stat imageBefore_ {};
    SettingsSnapshot settingsBefore_;
};

constexpr char kLog[] = "/var/log/quorupdate.log";
constexpr char kProgress[] = "/tmp/update.progress";
constexpr char kMessage[] = "/tmp/update.message";

UnitRun::UnitRun(const Tools &tools, const RunOptions &o, RunReport *r)
    : tools_(tools), o_(o), r_(*r), st_{o.state}, files_(st_.Root()), bar_(o.progressFd)
{
    // A report passed in is cleared, so nothing from an earlier run remains in it.
    r_ = RunReport{};
    r_.state = o.state;
    r_.command = o.argv;
}

UnitRun::~UnitRun()
{
    // Whatever happened, the unit does not outlive its run.
    if (pidfd_.get() >= 0)
        syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
}

// Records a setup failure in both report files. The exit record has no status, signal 0 and no
// timeout, and 125 matches what Status gives for a setup error.
int UnitRun::Fail(const std::string &why)
{
    r_.setupError = why;
    WriteFile(st_.Out() + "/report.json", FormatJsonReport(r_));
    WriteFile(st_.Out() + "/exit", FormatRecord({"", "0", "", why}));
    return 125;
}

int UnitRun::Run()
{
    std::string why = Setup();
    // The settings files as they are before anything of the unit runs.
    if (why.empty())
        settingsBefore_ = SnapshotSettings(st_.Root());
    if (why.empty())
        why = Start();
    if (!why.empty())
        return Fail(why);
    NoteFlashBefore();
    EventLoop();
    CollectReport();
    return Status();
}

// Everything the unit's start needs, checked before anything of the unit exists.
std::string UnitRun::Setup()
{
    launch_.state = st_;
    launch_.tools = tools_;
    launch_.argv = o_.argv;
    launch_.env = UnitEnvironment(o_);
    launch_.cwd = o_.cwd;
    launch_.binds = o_.binds;
    launch_.trapSettings = o_.settingsTrap.on;
    std::string error;
    if (o_.argv.empty())
        return "no program to run";
    if (!UnitConfig::Load(st_.Conf(), &launch_.config, &error))
        return error;
    // The profile defaults to the state path's last component, for example "/srv/units/a" gives
    // "a"; RunUnit strips trailing slashes so this is not empty.
    r_.profile = launch_.config.settings.Get("profile", fs::path(o_.state).filename().string());
    // One run at a time per unit: its mount points and records are shared.
    lock_.reset(open(st_.Conf().c_str(), O_RDONLY | O_CLOEXEC));
    if (lock_.get() < 0 || flock(lock_.get(), LOCK_EX | LOCK_NB) != 0)
        return "the unit " + o_.state + " is running already";
    std::string why = UnitsUnavailable();
    if (!why.empty())
        return why;
    // Runs only once the lock is held, so it never clears the records of a run in progress.
    ResetRecords();
    if (o_.capture) {
        out_.reset(open((st_.Out() + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        err_.reset(open((st_.Out() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        launch_.stdoutFd = out_.get();
        launch_.stderrFd = err_.get();
        r_.captured = true;
    }
    if (!sink_.Open(st_.Out(), "log.sock", &error))
        return error;
    notify_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // Without a directory handle no watch is set, and progress is then read only on poll timeouts.
    std::string tmp = files_.DirectoryHandle("/tmp", &notifyDir_);
    if (!tmp.empty())
        inotify_add_watch(notify_.get(), tmp.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO);
    int pair[2];
    // SOCK_SEQPACKET keeps each control message whole. pair[1] is the unit's end, and Start closes
    // this process's copy of it.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return std::string("socketpair: ") + strerror(errno);
    control_.reset(pair[0]);
    launch_.controlFd = pair[1];
    return "";
}

// Records of this run replace those of the last one.
void UnitRun::ResetRecords()
{
    std::error_code ec;
    // Errors are ignored here; a later write into a missing directory simply fails.
    fs::create_directories(st_.Out(), ec);
    fs::create_directories(st_.Sim(), ec);
    fs::create_directories(st_.FlashServer(), ec);
    for (const char *f :
         {"syslog", "progress", "kernel", "stdout", "stderr", "report.json", "exit", "unit", "settings-ops"})
        unlink((st_.Out() + "/" + f).c_str());
    WriteFile(st_.Sim() + "/journal", "");
    std::string faults;
    for (const std::string &f : o_.flashFaults)
        faults += f + "\n";
    WriteFile(st_.Flash() + "/faults", faults);
    WriteFile(st_.Sim() + "/unit.conf", launch_.config.settings.Format());
    logStart_ = files_.Size(kLog);
}

// The unit's first process, in its new namespaces; it builds the unit and runs the program.
std::string UnitRun::Start()
{
    // Owning pair[1] here closes this process's copy whenever Start returns, on success or
    // failure; the child keeps the copy it got from the clone.
    quor::UniqueFd unitEnd(launch_.controlFd);
    // Blocked before the clone, so a stop signal arriving meanwhile is queued instead of ending
    // this process while the unit lives.
    signals_ = std::make_unique<StopSignals>();
    // Descendants orphaned below this process are reparented to it, and CollectReport's waitpid
    // loop reaps them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string error;
    if (!SetUptime(launch_.config.uptime, &error))
        return error;
    int pidfdRaw = -1;
    init_ = Clone3(&pidfdRaw);
    // In the child: restore the signal mask, then build the unit.
    if (init_ == 0) {
        signals_->Restore();
        UnitInit(launch_);
    }
    if (init_ < 0)
        return std::string("clone: ") + strerror(errno);
    pidfd_.reset(pidfdRaw);
    return "";
}

// Meanwhile the unit boots: note the flash as it is before the program runs.
void UnitRun::NoteFlashBefore()
{
    // A layout.now in the flash server's directory is preferred over the configured layout.
    layoutBefore_ = st_.FlashServer() + "/layout.now";
    if (access(layoutBefore_.c_str(), F_OK) != 0)
        layoutBefore_ = st_.FlashLayout();
    // Flash is reported only when the driver is configured, the image exists and a flash daemon
    // tool was given; otherwise the report has no partitions and no map.
    r_.flash = launch_.config.flashDriver && access(st_.FlashImage().c_str(), F_OK) == 0 && !tools_.flashd.empty();
    if (r_.flash) {
        before_ = WindowsOf(st_.FlashImage(), layoutBefore_, st_.Flash() + "/windows");
        stat(st_.FlashImage().c_str(), &imageBefore_);
        NoteDirectory(layoutBefore_, &r_.flashMap.before);
    }
    answers_.flashBufferErrno = launch_.config.flashBufferErrno;
    answers_.layoutProbeErrno = launch_.config.layoutProbeErrno;
    answers_.layoutWords[0] = launch_.config.layoutWord;
    answers_.hw = HwConfig::FromSettings(launch_.config.settings);
    answers_.settings = o_.settingsTrap;
    if (answers_.settings.on)
        answers_.settings.journal = st_.Out() + "/settings-ops";
    // The control socket is named through /proc/self/fd of an O_PATH handle on the server
    // directory. It is set only when flash is on and the handle opened.
    serverDir_.reset(open(st_.FlashServer().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (r_.flash && serverDir_.get() >= 0)
        answers_.flashControl = "/proc/self/fd/" + std::to_string(serverDir_.get()) + "/control.sock";
}

void UnitRun::CheckProgress()
{
    quor::UniqueFd fd(files_.Open(kProgress));
    Progress p;
    // Recorded only when a value was read and it differs from the last one, so repeated events for
    // the same contents add nothing.
    if (ReadProgress(fd.get(), &p) == 1 && !(p == last_)) {
        last_ = p;
        r_.progress.push_back({Ms(), p});
        AppendRecord(st_.Out() + "/progress", {std::to_string(Ms()), std::string(1, p.stage), std::to_string(p.value)});
        if (o_.progressFd >= 0)
            bar_.Show(p);
    }
}

void UnitRun::Kill()
{
    syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
}

// Until the unit's first process is gone: its messages, the kernel calls of its programs,
// their system log, the progress file, stop signals and the timeout.
void UnitRun::EventLoop()
{
    for (bool initGone = false; !initGone;) {
        pollfd fds[6] = {{control_.get(), POLLIN, 0},
                         {pidfd_.get(), POLLIN, 0},
                         {sink_.Fd(), POLLIN, 0},
                         {notify_.get(), POLLIN, 0},
                         {signals_->Descriptor(), POLLIN, 0},
                         {supervisor_ ? supervisor_->Fd() : -1, POLLIN, 0}};
        int wait = 100;
        if (o_.timeoutMs > 0)
            wait = static_cast<int>(std::max<long long>(0, std::min<long long>(wait, o_.timeoutMs - Ms())));
        int n = poll(fds, 6, wait);
        if (n < 0 && errno != EINTR)
            break;
        // One filter event is handled per wakeup. On hangup the supervisor's calls are kept before
        // it is dropped.
        if (fds[5].revents & POLLIN) {
            supervisor_->HandleOne(Ms());
        } else if (fds[5].revents & (POLLHUP | POLLERR)) {
            // Every program under the filter has ended.
            r_.kernelCalls.insert(r_.kernelCalls.end(), supervisor_->Calls().begin(), supervisor_->Calls().end());
            supervisor_.reset();
        }
        if (fds[0].revents & POLLIN)
            OnControl();
        if (fds[2].revents & POLLIN)
            sink_.Drain(Ms(), st_.Out() + "/syslog");
        if (fds[3].revents & POLLIN) {
            char buf[4096];
            // inotify events only signal a change: they are drained whole and the progress file is
            // read once.
            while (read(notify_.get(), buf, sizeof buf) > 0) {
            }
            CheckProgress();
        }
        if (fds[4].revents & POLLIN) {
            signalfd_siginfo si;
            // Every queued signal is drained and one kill is sent.
            while (read(signals_->Descriptor(), &si, sizeof si) > 0) {
            }
            r_.interrupted = true;
            Kill();
        }
        // The flag makes the timeout kill happen only once.
        if (o_.timeoutMs > 0 && Ms() >= o_.timeoutMs && !r_.timedOut) {
            r_.timedOut = true;
            Kill();
        }
        // A poll timeout also reads progress, which covers the case with no inotify watch.
        if (n == 0)
            CheckProgress();
        // A pidfd becomes readable when its process has exited. The loop also ends on a poll error
        // other than EINTR.
        initGone = (fds[1].revents & POLLIN) != 0;
    }
}

void UnitRun::OnControl()
{
    std::string msg;
    int passed = -1;
    // Handles every message waiting, not just one.
    while (Receive(control_.get(), &msg, &passed)) {
        if (msg == "ready") {
            OnReady();
        } else if (msg == "listener" && passed >= 0) {
            if (supervisor_)
                r_.kernelCalls.insert(r_.kernelCalls.end(), supervisor_->Calls().begin(), supervisor_->Calls().end());
            // A new listener replaces the supervisor, and the old one's calls are kept first.
            supervisor_ = std::make_unique<Supervisor>(passed, answers_);
        } else if (msg.rfind("error ", 0) == 0) {
            r_.setupError = msg.substr(6);
        } else if (msg.rfind("exit ", 0) == 0) {
            TakeExit(msg, &r_);
        } else if (passed >= 0) {
            // A descriptor sent with any other message is closed so that it does not leak.
            close(passed);
        }
    }
}

// The unit is built: which namespaces are its (so that a test can show none is left), which
// devices are its flash; then its program may start.
void UnitRun::OnReady()
{
    r_.bootMs = Ms();
    std::string ids;
    for (const char *ns : {"pid", "mnt", "net", "uts", "ipc"}) {
        char link[64] = {};
        std::string path = "/proc/" + std::to_string(init_) + "/ns/" + ns;
        // readlink does not terminate the text. The zeroed buffer and the length minus one leave a
        // terminator in place.
        if (readlink(path.c_str(), link, sizeof link - 1) > 0)
            ids += FormatRecord({ns, link});
    }
    ids += FormatRecord({"init", std::to_string(init_)});
    WriteFile(st_.Out() + "/unit", ids);
    // Filled in before "go", so the flash devices are in answers_ before the program may start.
    FlashIdentities(init_, st_, &answers_);
    // MSG_NOSIGNAL gives an error instead of SIGPIPE if the unit has already gone.
    send(control_.get(), "go", 2, MSG_NOSIGNAL);
}

// The unit's last messages, after its first process has gone.
void UnitRun::DrainControl()
{
    std::string msg;
    int passed = -1;
    while (Receive(control_.get(), &msg, &passed)) {
        if (passed >= 0)
            close(passed);
        // The first exit message wins; a later one does not overwrite it.
        if (msg.rfind("exit ", 0) == 0 && !r_.exited) {
            TakeExit(msg, &r_);
        } else if (msg.rfind("error ", 0) == 0) {
            r_.setupError = msg.substr(6);
        }
    }
}

void UnitRun::CollectReport()
{
    siginfo_t si{};
    // waitid on the pidfd reaps the unit's first process. The waitpid loop then reaps any other
    // children left under the subreaper.
    waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &si, WEXITED);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    // The stop signals are restored only once the unit is gone.
    signals_->Restore();
    // Drained after the exit so that messages, log lines and progress written just before it are
    // not lost.
    DrainControl();
    sink_.Drain(Ms(), st_.Out() + "/syslog");
    CheckProgress();
    if (o_.progressFd >= 0)
        bar_.Finish();

    r_.syslog = sink_.Messages();
    // The supervisor is still here when its hangup was not seen before the loop ended.
    if (supervisor_)
        r_.kernelCalls.insert(r_.kernelCalls.end(), supervisor_->Calls().begin(), supervisor_->Calls().end());
    for (const KernelCallRecord &k : r_.kernelCalls)
        AppendRecord(st_.Out() + "/kernel",
                     {std::to_string(k.ms), std::to_string(k.pid), k.call, k.detail, std::to_string(k.error)});
    r_.messageFile = files_.Read(kMessage);
    r_.updateLog = LinesFrom(files_.Read(kLog), logStart_);
    // The journal lies in the unit's /dev/.quor-sim, where its programs may write too.
    r_.journal = ParseRecords(UnitFiles(st_.Sim()).Read("/journal"));
    if (r_.flash)
        CollectFlash();
    r_.settingsChanges = DiffSettings(settingsBefore_, SnapshotSettings(st_.Root()));
    if (r_.captured) {
        r_.stdoutText = ReadFile(st_.Out() + "/stdout");
        r_.stderrText = ReadFile(st_.Out() + "/stderr");
    }
    r_.totalMs = Ms();
    WriteFile(st_.Out() + "/report.json", FormatJsonReport(r_));
    // Exit record: status (empty unless exited without a signal), signal, "timeout" or empty, and
    // setup error.
    WriteFile(st_.Out() + "/exit",
              FormatRecord({r_.exited && !r_.signal ? std::to_string(r_.exitStatus) : "", std::to_string(r_.signal),
                            r_.timedOut ? "timeout" : "", r_.setupError}));
}

// Each device's window before and after, whether it changed, and the driver's counters.
void UnitRun::CollectFlash()
{
    std::string layoutAfter = st_.FlashServer() + "/layout.now";
    if (access(layoutAfter.c_str(), F_OK) != 0)
        layoutAfter = layoutBefore_;
    auto counters = flash::ReadCountersFile(st_.FlashServer()).value_or(flash::CounterMap{});
    struct stat imageAfter {};
    stat(st_.FlashImage().c_str(), &imageAfter);
    // Flash counts as touched when the layout text changed, or the image's size or modification
    // time changed.
    bool touched = ReadFile(layoutAfter) != ReadFile(layoutBefore_) || imageAfter.st_size != imageBefore_.st_size ||
                   imageAfter.st_mtim.tv_sec != imageBefore_.st_mtim.tv_sec ||
                   imageAfter.st_mtim.tv_nsec != imageBefore_.st_mtim.tv_nsec;
    // Also when any counter other than reads is nonzero; reads alone do not count.
    for (const auto &[dev, c] : counters)
        touched |= c.bytes_written || c.bytes_erased || c.write_ops || c.erase_ops || c.geometry_ops || c.fis_ops ||
                   c.msys_ops;
    // When untouched, the windows from before are reused without rereading or hashing.
    auto after = before_;
    if (touched) {
        after = ReadLayoutWindows(layoutAfter);
        HashWindows(st_.FlashImage(), &after);
    }
    CacheWindows(st_.FlashImage(), layoutAfter, st_.Flash() + "/windows", after);
    for (int n = 0; n < 8; ++n) {
        std::string dev = "mtd" + std::to_string(n);
        // Only devices that exist before or after are listed.
        if (!before_.count(dev) && !after.count(dev))
            continue;
        PartitionReport p;
        p.device = dev;
        p.before = before_[dev];
        // present is taken before after[dev], which inserts a default Window for a device missing
        // after the run.
        p.present = after.count(dev) != 0;
        p.after = after[dev];
        p.changed = p.before.offset != p.after.offset || p.before.size != p.after.size || p.before.hash != p.after.hash;
        p.counters = counters[dev];
        // Name from a "part_" setting whose value starts with the device. Example:
        // "mtd2,kernel,..." gives "kernel"; "mtd2,kernel" with no further comma also gives
        // "kernel".
        for (const std::string &key : launch_.config.settings.KeysWithPrefix("part_")) {
            std::string v = launch_.config.settings.Get(key);
            if (v.rfind(dev + ",", 0) == 0)
                p.name = v.substr(dev.size() + 1, v.find(',', dev.size() + 1) - dev.size() - 1);
        }
        r_.partitions.push_back(p);
    }
    NoteDirectory(layoutAfter, &r_.flashMap.after);
    // A FIS directory entry is marked rewritten when a changed partition has the same name.
    for (MapPartition &m : r_.flashMap.after)
        for (const PartitionReport &p : r_.partitions)
            if (p.changed && p.name == m.name)
                m.rewritten = true;
}

// The partitions as the FIS directory on the flash lists them, for the report's picture.
void UnitRun::NoteDirectory(const std::string &layout, std::vector<MapPartition> *parts)
{
    // A negative device means no FIS directory is configured, and parts is left as it is.
    int device = FisDirectoryDevice(launch_.config.settings);
    std::string raw;
    uint64_t address = 0;
    if (device >= 0 && DirectoryOfImage(st_.FlashImage(), layout, device, &raw, &r_.flashMap, &address))
        *parts = PartitionsOfDirectory(raw);
}

int UnitRun::Status() const
{
    // A setup error comes first, then a timeout, even over a recorded exit.
    if (!r_.setupError.empty())
        return 125;
    if (r_.timedOut)
        return 124;
    if (!r_.exited)
        return 125;
    // A signal death returns 128 plus the signal, for example SIGKILL gives 137.
    return r_.signal ? 128 + r_.signal : r_.exitStatus;
}

} // namespace

std::string UnitsUnavailable()
{
    if (geteuid() != 0)
        return "the simulated unit needs root";
    // The time namespace is needed by SetUptime, the others by Clone3.
    for (const char *ns : {"mnt", "pid", "net", "uts", "ipc", "time"})
        if (access((std::string("/proc/self/ns/") + ns).c_str(), F_OK) != 0)
            return std::string("no ") + ns + " namespaces on this kernel";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "no /dev/fuse for the flash driver";
    return "";
}

int RunUnit(const Tools &tools, const RunOptions &options, RunReport *report)
{
    // The unit's devices are found again through /proc/PID/root + the state's path: a state
    // given relative to the working directory is made absolute first.
    RunOptions o = options;
    std::error_code ec;
    fs::path absolute = fs::absolute(o.state, ec);
    // When the path cannot be made absolute, the state is kept as given.
    if (!ec)
        o.state = absolute.lexically_normal().string();
    // Trailing slashes are dropped but "/" is kept. Example: "units/a/" run from /srv becomes
    // "/srv/units/a".
    while (o.state.size() > 1 && o.state.back() == '/')
        o.state.pop_back();
    // The UnitRun is a temporary, so its destructor kills the unit as soon as Run returns.
    return UnitRun(tools, o, report).Run();
}

} // namespace quor::sim
