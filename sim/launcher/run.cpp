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

#include "common/fd.h"
#include "common/records.h"
#include "common/settings.h"
#include "launcher/flash_view.h"
#include "launcher/progress.h"
#include "launcher/supervisor.h"
#include "launcher/syslog_sink.h"
#include "launcher/unit.h"

namespace fs = std::filesystem;

namespace quor::sim {

namespace {

using Clock = std::chrono::steady_clock;

// sysinfo reports the boot time clock rounded up to whole seconds: place it just past the
// second before the wanted uptime, so that the program sees exactly that for nearly a second.
bool SetUptime(long long uptime, std::string *error)
{
    if (unshare(CLONE_NEWTIME) != 0) {
        *error = std::string("time namespace: ") + strerror(errno);
        return false;
    }
    timespec boot{}, mono{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    long long target = uptime > 0 ? (uptime - 1) * 1000000000LL + 5000000LL : 5000000LL;
    auto offset = [&](const timespec &now) {
        long long off = target - (now.tv_sec * 1000000000LL + now.tv_nsec);
        long long sec = off / 1000000000LL, nsec = off % 1000000000LL;
        if (nsec < 0) {
            nsec += 1000000000LL;
            sec -= 1;
        }
        return std::to_string(sec) + " " + std::to_string(nsec);
    };
    std::string text = "monotonic " + offset(mono) + "\nboottime " + offset(boot) + "\n";
    int fd = open("/proc/self/timens_offsets", O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok)
        *error = std::string("uptime offsets: ") + strerror(errno);
    if (fd >= 0)
        close(fd);
    return ok;
}

std::vector<std::string> UnitEnvironment(const RunOptions &o)
{
    std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "USER=root", "LOGNAME=root",
                                    "SHELL=/bin/sh"};
    const char *term = getenv("TERM");
    env.push_back(std::string("TERM=") + (term ? term : "dumb"));
    // Sanitizer builds of the programs keep their settings.
    for (const char *pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *v = getenv(pass))
            env.push_back(std::string(pass) + "=" + v);
    for (const std::string &e : o.env)
        env.push_back(e);
    return env;
}

long long FileSize(const std::string &path)
{
    struct stat sb;
    return stat(path.c_str(), &sb) == 0 ? static_cast<long long>(sb.st_size) : 0;
}

std::vector<std::string> LinesFrom(const std::string &path, long long offset)
{
    std::string text = ReadFile(path);
    if (offset > static_cast<long long>(text.size()))
        offset = 0; // trimmed during the run
    std::vector<std::string> lines;
    std::istringstream in(text.substr(static_cast<size_t>(offset)));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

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
    args.flags = CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_PIDFD;
    args.pidfd = reinterpret_cast<uint64_t>(pidfd);
    args.exit_signal = SIGCHLD;
    return static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
}

// Identity of each flash device of the unit, looked up through the unit's own root.
void FlashIdentities(pid_t init, const StatePaths &st, KernelAnswers *a)
{
    for (int n = 0; n < 8; ++n) {
        std::string path = "/proc/" + std::to_string(init) + "/root" + st.Mnt() + "/dev/mtd" + std::to_string(n);
        struct stat sb;
        if (stat(path.c_str(), &sb) != 0)
            continue;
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
    int status = atoi(msg.c_str() + 5);
    r->exited = true;
    if (WIFSIGNALED(status))
        r->signal = WTERMSIG(status);
    else
        r->exitStatus = WEXITSTATUS(status);
}

} // namespace

std::string UnitsUnavailable()
{
    if (geteuid() != 0)
        return "the simulated unit needs root";
    for (const char *ns : {"mnt", "pid", "net", "uts", "ipc", "time"})
        if (access((std::string("/proc/self/ns/") + ns).c_str(), F_OK) != 0)
            return std::string("no ") + ns + " namespaces on this kernel";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "no /dev/fuse for the flash driver";
    return "";
}

int RunUnit(const Tools &tools, const RunOptions &o, RunReport *report)
{
    auto t0 = Clock::now();
    auto ms = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(); };
    RunReport &r = *report;
    r = RunReport{};
    r.state = o.state;
    r.command = o.argv;
    StatePaths st{o.state};

    UnitLaunch launch;
    launch.state = st;
    launch.tools = tools;
    launch.argv = o.argv;
    launch.env = UnitEnvironment(o);
    launch.cwd = o.cwd;
    launch.binds = o.binds;
    std::string error;
    auto fail = [&](const std::string &why) {
        r.setupError = why;
        WriteFile(st.Out() + "/report.json", FormatJsonReport(r));
        WriteFile(st.Out() + "/exit", FormatRecord({"", "0", "", why}));
        return 125;
    };
    if (o.argv.empty())
        return fail("no program to run");
    if (!UnitConfig::Load(st.Conf(), &launch.config, &error))
        return fail(error);
    r.profile = launch.config.settings.Get("profile", fs::path(o.state).filename().string());
    // One run at a time per unit: its mount points and records are shared.
    Fd lock(open(st.Conf().c_str(), O_RDONLY | O_CLOEXEC));
    if (lock.Get() < 0 || flock(lock.Get(), LOCK_EX | LOCK_NB) != 0)
        return fail("the unit " + o.state + " is running already");
    std::string why = UnitsUnavailable();
    if (!why.empty())
        return fail(why);

    // Records of this run replace those of the last one.
    std::error_code ec;
    fs::create_directories(st.Out(), ec);
    fs::create_directories(st.Sim(), ec);
    fs::create_directories(st.FlashServer(), ec);
    for (const char *f : {"syslog", "progress", "kernel", "stdout", "stderr", "report.json", "exit", "unit"})
        unlink((st.Out() + "/" + f).c_str());
    WriteFile(st.Sim() + "/journal", "");
    std::string faults;
    for (const std::string &f : o.flashFaults)
        faults += f + "\n";
    WriteFile(st.Flash() + "/faults", faults);
    WriteFile(st.Sim() + "/unit.conf", launch.config.settings.Format());
    const std::string logPath = st.Host("/var/log/quorupdate.log");
    long long logStart = FileSize(logPath);
    const std::string progressPath = st.Host("/tmp/update.progress");

    Fd out, err;
    if (o.capture) {
        out.Reset(open((st.Out() + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        err.Reset(open((st.Out() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        launch.stdoutFd = out.Get();
        launch.stderrFd = err.Get();
        r.captured = true;
    }

    SyslogSink sink;
    if (!sink.Open(st.Out(), "log.sock", &error))
        return fail(error);
    Fd notify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    inotify_add_watch(notify.Get(), st.Host("/tmp").c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(std::string("socketpair: ") + strerror(errno));
    Fd control(pair[0]);
    launch.controlFd = pair[1];

    sigset_t stop, old;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop, &old);
    Fd signals(signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));

    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (!SetUptime(launch.config.uptime, &error)) {
        close(pair[1]);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return fail(error);
    }
    int pidfdRaw = -1;
    pid_t init = Clone3(&pidfdRaw);
    if (init == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        UnitInit(launch);
    }
    close(pair[1]);
    if (init < 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return fail(std::string("clone: ") + strerror(errno));
    }
    Fd pidfd(pidfdRaw);
    // Whatever happens here, the unit does not outlive this function.
    struct Killer {
        int fd;
        ~Killer() { syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0); }
    } killer{pidfd.Get()};

    // Meanwhile the unit boots: note the flash as it is before the program runs.
    std::string layoutBefore = st.FlashServer() + "/layout.now";
    if (access(layoutBefore.c_str(), F_OK) != 0)
        layoutBefore = st.FlashLayout();
    const std::string hashCache = st.Flash() + "/windows";
    r.flash = launch.config.flashDriver && access(st.FlashImage().c_str(), F_OK) == 0 && !tools.flashd.empty();
    std::map<std::string, Window> before;
    struct stat imageBefore {};
    if (r.flash) {
        before = WindowsOf(st.FlashImage(), layoutBefore, hashCache);
        stat(st.FlashImage().c_str(), &imageBefore);
    }

    KernelAnswers answers;
    answers.flashBufferErrno = launch.config.flashBufferErrno;
    answers.layoutProbeErrno = launch.config.layoutProbeErrno;
    answers.layoutWords[0] = launch.config.layoutWord;
    answers.hw = HwConfig::FromSettings(launch.config.settings);
    Fd serverDir(open(st.FlashServer().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (r.flash && serverDir.Get() >= 0)
        answers.flashControl = "/proc/self/fd/" + std::to_string(serverDir.Get()) + "/control.sock";
    std::unique_ptr<Supervisor> supervisor;

    ProgressBar bar(o.progressFd);
    Progress last;
    auto checkProgress = [&] {
        Progress p;
        if (ReadProgress(progressPath, &p) == 1 && !(p == last)) {
            last = p;
            r.progress.push_back({ms(), p});
            AppendRecord(st.Out() + "/progress", {std::to_string(ms()), std::string(1, p.stage), std::to_string(p.value)});
            if (o.progressFd >= 0)
                bar.Show(p);
        }
    };

    bool initGone = false;
    while (!initGone) {
        pollfd fds[6] = {{control.Get(), POLLIN, 0}, {pidfd.Get(), POLLIN, 0}, {sink.Fd(), POLLIN, 0},
                         {notify.Get(), POLLIN, 0},  {signals.Get(), POLLIN, 0},
                         {supervisor ? supervisor->Fd() : -1, POLLIN, 0}};
        int wait = 100;
        if (o.timeoutMs > 0)
            wait = static_cast<int>(std::max<long long>(0, std::min<long long>(wait, o.timeoutMs - ms())));
        int n = poll(fds, 6, wait);
        if (n < 0 && errno != EINTR)
            break;
        if (fds[5].revents & POLLIN) {
            supervisor->HandleOne(ms());
        } else if (fds[5].revents & (POLLHUP | POLLERR)) {
            // Every program under the filter has ended.
            r.kernelCalls.insert(r.kernelCalls.end(), supervisor->Calls().begin(), supervisor->Calls().end());
            supervisor.reset();
        }
        if (fds[0].revents & POLLIN) {
            std::string msg;
            int passed = -1;
            while (Receive(control.Get(), &msg, &passed)) {
                if (msg == "ready") {
                    r.bootMs = ms();
                    // Which namespaces are the unit's, so that a test can show none is left.
                    std::string ids;
                    for (const char *ns : {"pid", "mnt", "net", "uts", "ipc"}) {
                        char link[64] = {};
                        std::string path = "/proc/" + std::to_string(init) + "/ns/" + ns;
                        if (readlink(path.c_str(), link, sizeof link - 1) > 0)
                            ids += FormatRecord({ns, link});
                    }
                    ids += FormatRecord({"init", std::to_string(init)});
                    WriteFile(st.Out() + "/unit", ids);
                    FlashIdentities(init, st, &answers);
                    send(control.Get(), "go", 2, MSG_NOSIGNAL);
                } else if (msg == "listener" && passed >= 0) {
                    if (supervisor)
                        r.kernelCalls.insert(r.kernelCalls.end(), supervisor->Calls().begin(), supervisor->Calls().end());
                    supervisor = std::make_unique<Supervisor>(passed, answers);
                } else if (msg.rfind("error ", 0) == 0) {
                    r.setupError = msg.substr(6);
                } else if (msg.rfind("exit ", 0) == 0) {
                    TakeExit(msg, &r);
                } else if (passed >= 0) {
                    close(passed);
                }
            }
        }
        if (fds[2].revents & POLLIN)
            sink.Drain(ms(), st.Out() + "/syslog");
        if (fds[3].revents & POLLIN) {
            char buf[4096];
            while (read(notify.Get(), buf, sizeof buf) > 0) {
            }
            checkProgress();
        }
        if (fds[4].revents & POLLIN) {
            signalfd_siginfo si;
            while (read(signals.Get(), &si, sizeof si) > 0) {
            }
            r.interrupted = true;
            syscall(SYS_pidfd_send_signal, pidfd.Get(), SIGKILL, nullptr, 0);
        }
        if (o.timeoutMs > 0 && ms() >= o.timeoutMs && !r.timedOut) {
            r.timedOut = true;
            syscall(SYS_pidfd_send_signal, pidfd.Get(), SIGKILL, nullptr, 0);
        }
        if (n == 0)
            checkProgress();
        if (fds[1].revents & POLLIN)
            initGone = true;
    }
    siginfo_t si{};
    waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd.Get()), &si, WEXITED);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    {
        std::string msg;
        int passed = -1;
        while (Receive(control.Get(), &msg, &passed)) {
            if (passed >= 0)
                close(passed);
            if (msg.rfind("exit ", 0) == 0 && !r.exited) {
                TakeExit(msg, &r);
            } else if (msg.rfind("error ", 0) == 0) {
                r.setupError = msg.substr(6);
            }
        }
    }
    sink.Drain(ms(), st.Out() + "/syslog");
    checkProgress();
    if (o.progressFd >= 0)
        bar.Finish();

    r.syslog = sink.Messages();
    if (supervisor)
        r.kernelCalls.insert(r.kernelCalls.end(), supervisor->Calls().begin(), supervisor->Calls().end());
    for (const KernelCallRecord &k : r.kernelCalls)
        AppendRecord(st.Out() + "/kernel",
                     {std::to_string(k.ms), std::to_string(k.pid), k.call, k.detail, std::to_string(k.error)});
    r.messageFile = ReadFile(st.Host("/tmp/update.message"));
    r.updateLog = LinesFrom(logPath, logStart);
    r.journal = ReadRecords(st.Sim() + "/journal");

    if (r.flash) {
        std::string layoutAfter = st.FlashServer() + "/layout.now";
        if (access(layoutAfter.c_str(), F_OK) != 0)
            layoutAfter = layoutBefore;
        auto counters = ReadFlashCounters(st.FlashServer() + "/counters.json");
        struct stat imageAfter {};
        stat(st.FlashImage().c_str(), &imageAfter);
        bool touched = ReadFile(layoutAfter) != ReadFile(layoutBefore) || imageAfter.st_size != imageBefore.st_size ||
                       imageAfter.st_mtim.tv_sec != imageBefore.st_mtim.tv_sec ||
                       imageAfter.st_mtim.tv_nsec != imageBefore.st_mtim.tv_nsec;
        for (const auto &[dev, c] : counters)
            touched |= c.bytesWritten || c.bytesErased || c.writeOps || c.eraseOps || c.geometryOps || c.fisOps || c.msysOps;
        auto after = before;
        if (touched) {
            after = ReadLayoutWindows(layoutAfter);
            HashWindows(st.FlashImage(), &after);
        }
        CacheWindows(st.FlashImage(), layoutAfter, hashCache, after);
        for (int n = 0; n < 8; ++n) {
            std::string dev = "mtd" + std::to_string(n);
            if (!before.count(dev) && !after.count(dev))
                continue;
            PartitionReport p;
            p.device = dev;
            p.before = before[dev];
            p.present = after.count(dev) != 0;
            p.after = after[dev];
            p.changed = p.before.offset != p.after.offset || p.before.size != p.after.size || p.before.hash != p.after.hash;
            p.counters = counters[dev];
            for (const std::string &key : launch.config.settings.KeysWithPrefix("part_")) {
                std::string v = launch.config.settings.Get(key);
                if (v.rfind(dev + ",", 0) == 0)
                    p.name = v.substr(dev.size() + 1, v.find(',', dev.size() + 1) - dev.size() - 1);
            }
            r.partitions.push_back(p);
        }
    }
    if (r.captured) {
        r.stdoutText = ReadFile(st.Out() + "/stdout");
        r.stderrText = ReadFile(st.Out() + "/stderr");
    }
    r.totalMs = ms();
    WriteFile(st.Out() + "/report.json", FormatJsonReport(r));
    WriteFile(st.Out() + "/exit", FormatRecord({r.exited && !r.signal ? std::to_string(r.exitStatus) : "",
                                                std::to_string(r.signal), r.timedOut ? "timeout" : "",
                                                r.setupError}));

    if (!r.setupError.empty())
        return 125;
    if (r.timedOut)
        return 124;
    if (!r.exited)
        return 125;
    return r.signal ? 128 + r.signal : r.exitStatus;
}

} // namespace quor::sim
