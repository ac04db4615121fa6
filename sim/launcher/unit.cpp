#include "launcher/unit.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <memory>
#include <thread>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/settings.h"
#include "launcher/netlink.h"
#include "hw/hw.h"
#include "launcher/supervisor.h"
#include "launcher/unit_stop.h"
#ifdef QUOR_FLASHD_IN_PROCESS
#include "sim/flash/flashd.h"
#include "internal/owned.h"
#endif

namespace fs = std::filesystem;

namespace quor::sim {

namespace {

int gControl = -1;
bool gTrace = false;
timespec gStart;

// QUOR_SIM_TRACE=1: the unit's start, phase by phase, on standard error.
void Trace(const char *what)
{
    if (!gTrace)
        return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    double ms = (now.tv_sec - gStart.tv_sec) * 1e3 + (now.tv_nsec - gStart.tv_nsec) / 1e6;
    std::fprintf(stderr, "quor-sim: %7.2f ms %s\n", ms, what);
}

void Send(const std::string &text, int fd = -1)
{
    msghdr msg{};
    iovec iov{const_cast<char *>(text.data()), text.size()};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = ctl;
        msg.msg_controllen = sizeof ctl;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    while (sendmsg(gControl, &msg, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void Die(const std::string &what)
{
    Send("error " + what + (errno ? std::string(": ") + strerror(errno) : std::string()));
    _exit(125);
}

void Mount(const std::string &src, const std::string &target, const char *type, unsigned long flags,
           const char *data = nullptr)
{
    if (mount(src.empty() ? nullptr : src.c_str(), target.c_str(), type, flags, data) != 0)
        Die("mount " + (src.empty() ? std::string(type ? type : "") : src) + " on " + target);
}

void BindReadOnly(const std::string &src, const std::string &target)
{
    Mount(src, target, nullptr, MS_BIND);
    Mount("", target, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV);
}

void Touch(const std::string &path, mode_t mode = 0644)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        Die("create " + path);
    close(fd);
}

bool NonEmptyDir(const std::string &path)
{
    std::error_code ec;
    return fs::is_directory(path, ec) && !fs::is_empty(path, ec);
}

// The host's programs, libraries and /usr read-only, with the unit's own programs laid over
// them, and the unit's /usr/quor inside.
void HostDirectories(const UnitLaunch &l, const std::string &root)
{
    for (const char *d : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        std::string target = root + "/" + d;
        struct stat sb;
        if (lstat(target.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode))
            continue; // a symlink into usr on a merged-/usr host
        std::string stub = l.state.Stub() + "/" + d;
        if (NonEmptyDir(stub)) {
            std::string opts = "lowerdir=" + stub + ":/" + d;
            Mount("overlay", target, "overlay", MS_RDONLY | MS_NOSUID | MS_NODEV, opts.c_str());
        } else {
            BindReadOnly(std::string("/") + d, target);
        }
    }
    std::string opts = "lowerdir=" + l.state.Stub() + "/usr:/usr";
    Mount("overlay", root + "/usr", "overlay", MS_RDONLY | MS_NOSUID | MS_NODEV, opts.c_str());
    Mount(l.state.Root() + "/usr/quor", root + "/usr/quor", nullptr, MS_BIND);
    if (fs::is_directory("/etc/alternatives") && fs::is_directory(root + "/etc/alternatives"))
        BindReadOnly("/etc/alternatives", root + "/etc/alternatives");
}

// The flash driver is started first and comes up while the unit's root and network are
// built; *ready is the pipe on which it says so.
pid_t SpawnFlashDriver(const UnitLaunch &l, int *ready)
{
    *ready = -1;
    const StatePaths &st = l.state;
    if (!l.config.flashDriver || l.tools.flashd.empty() || access(st.FlashImage().c_str(), F_OK) != 0)
        return -1;
    std::error_code ec;
    fs::create_directories(st.FlashServer(), ec);
    // A later run continues with the partition table the driver held at the end of the last.
    std::string layout = st.FlashServer() + "/layout.now";
    if (access(layout.c_str(), F_OK) != 0)
        layout = st.FlashLayout();
    const std::string image = st.FlashImage(), mount = st.DevMnt(), server = st.FlashServer(),
                      faults = st.Flash() + "/faults", logPath = st.Out() + "/flashd.log";
    struct stat sb;
    bool withFaults = stat(faults.c_str(), &sb) == 0 && sb.st_size > 0;
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0)
        Die("pipe");
    const std::string readyFd = std::to_string(pipeFd[1]);
    std::vector<const char *> argv = {l.tools.flashd.c_str(), "--image",    image.c_str(),   "--layout",
                                      layout.c_str(),         "--mount",    mount.c_str(),   "--state",
                                      server.c_str(),         "--ready-fd", readyFd.c_str(), "--no-auto-unmount"};
    if (withFaults) {
        argv.push_back("--faults");
        argv.push_back(faults.c_str());
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        Die("fork flash driver");
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
#ifdef QUOR_FLASHD_IN_PROCESS
        if (l.tools.flashdLinked) {
            // The same server as the program, without the exec and the loading of its
            // libraries: the unit's start waits for it. It keeps only its ready pipe.
            int keep = pipeFd[1];
            if (keep > 3)
                close_range(3, static_cast<unsigned>(keep) - 1, 0);
            close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
            prctl(PR_SET_NAME, "quor-flashd");
            flash::ServeOptions o;
            o.image = image;
            o.layout = layout;
            o.mount = mount;
            o.state = server;
            o.readyFd = keep;
            o.autoUnmount = false;
            if (withFaults)
                o.faults = faults;
            int rc = flash::Serve(o);
            std::fflush(nullptr);
            _exit(rc);
        }
#endif
        fcntl(pipeFd[1], F_SETFD, 0);
        execv(argv[0], const_cast<char **>(argv.data()));
        _exit(127);
    }
    close(pipeFd[1]);
    *ready = pipeFd[0];
    return pid;
}

// Waits for the flash driver's mount and lays its devices into the unit's /dev.
void AwaitFlashDriver(const UnitLaunch &l, const std::string &root, int ready)
{
    if (ready < 0)
        return;
    const StatePaths &st = l.state;
    pollfd p{ready, POLLIN, 0};
    char buf[16] = {};
    if (poll(&p, 1, 10000) <= 0 || read(ready, buf, sizeof buf - 1) <= 0 || strncmp(buf, "ready", 5) != 0) {
        errno = 0;
        Die("the flash driver did not start (see out/flashd.log)");
    }
    close(ready);
    for (int n = 0; n < 8; ++n) {
        std::string dev = st.DevMnt() + "/mtd" + std::to_string(n);
        if (access(dev.c_str(), F_OK) != 0)
            continue;
        std::string target = root + "/dev/mtd" + std::to_string(n);
        Touch(target, 0600);
        Mount(dev, target, nullptr, MS_BIND);
    }
}

void Devices(const UnitLaunch &l, const std::string &root)
{
    std::string dev = root + "/dev";
    Mount("tmpfs", dev, "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=755,size=1m");
    struct Node {
        const char *name;
        unsigned major, minor;
    } nodes[] = {{"null", 1, 3}, {"zero", 1, 5}, {"full", 1, 7}, {"random", 1, 8}, {"urandom", 1, 9}, {"tty", 5, 0}};
    for (const Node &n : nodes)
        if (mknod((dev + "/" + n.name).c_str(), S_IFCHR | 0666, makedev(n.major, n.minor)) != 0)
            Die(std::string("mknod ") + n.name);
    for (const char *n : {"null", "zero", "full", "random", "urandom", "tty"})
        chmod((dev + "/" + n).c_str(), 0666);
    symlink("/proc/self/fd", (dev + "/fd").c_str());
    symlink("/proc/self/fd/0", (dev + "/stdin").c_str());
    symlink("/proc/self/fd/1", (dev + "/stdout").c_str());
    symlink("/proc/self/fd/2", (dev + "/stderr").c_str());
    mkdir((dev + "/shm").c_str(), 01777);
    // Shared memory segments of their own size: the database server's run to a few MiB.
    Mount("tmpfs", dev + "/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=64m");
    Touch(dev + "/log", 0666);
    Mount(l.state.Out() + "/log.sock", dev + "/log", nullptr, MS_BIND);
    mkdir((dev + "/.quor-sim").c_str(), 0755);
    Mount(l.state.Sim(), dev + "/.quor-sim", nullptr, MS_BIND);
}

// A fresh /proc for the unit's PID namespace, and the appliance kernel's hardware version
// file in /proc/sys/kernel: a small tmpfs there holds it, beside links to the real entries.
void Proc(const UnitLaunch &l, const std::string &root)
{
    std::string proc = root + "/proc";
    Mount("proc", proc, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC);
    std::string kernel = proc + "/sys/kernel";
    std::string aside = l.state.KernelMnt();
    Mount(kernel, aside, nullptr, MS_BIND);
    Mount("tmpfs", kernel, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=555,size=64k");
    std::string real = kernel + "/.sysctl";
    mkdir(real.c_str(), 0555);
    Mount(aside, real, nullptr, MS_MOVE);
    // Over a hundred links: made relative to the directory, not by walking its path each time.
    quor::UniqueFd kernelFd(open(kernel.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (quor::Owned<DIR, closedir> d{opendir(real.c_str())}) {
        while (dirent *e = readdir(d.get())) {
            if (e->d_name[0] == '.')
                continue;
            symlinkat((std::string(".sysctl/") + e->d_name).c_str(), kernelFd.get(), e->d_name);
        }
    }
    kernelFd.reset();
    if (!WriteFile(kernel + "/quor_hw_version", l.config.hwVersion + "\n", 0444))
        Die("write quor_hw_version");
    Mount("", kernel, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC);
    Mount("sysfs", root + "/sys", "sysfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC);
}

// Interfaces named as on the unit. A veth's other end lives in a namespace of its own that
// only this process holds, so nothing of the unit is ever seen on the host and everything
// goes away with the unit.
int Network(const UnitConfig &c)
{
    net::Rtnl nl;
    std::string error;
    if (!nl.Ok() || !nl.SetUp("lo", true, &error))
        Die("loopback: " + error);
    int wire = -1;
    std::unique_ptr<net::Rtnl> wireNl;
    for (const Interface &i : c.interfaces) {
        if (i.kind == "veth" && wire < 0) {
            int self = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            if (self < 0 || unshare(CLONE_NEWNET) != 0)
                Die("wire namespace");
            wire = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            wireNl = std::make_unique<net::Rtnl>();
            if (wire < 0 || !wireNl->Ok() || setns(self, CLONE_NEWNET) != 0)
                Die("back to the unit's network");
            close(self);
        }
        Trace(("link " + i.name).c_str());
        // Links are made down; each change costs the kernel a grace period, so only the
        // links that are up on the unit (and the far ends that give them a carrier) change.
        bool ok = i.kind == "veth"
                      ? nl.AddVeth(i.name, wire, i.mtu, &error) && (!i.up || wireNl->SetUp(i.name, true, &error))
                      : nl.AddIfb(i.name, i.mtu, &error);
        if (!ok || (i.up && !nl.SetUp(i.name, true, &error))) {
            errno = 0;
            Die("interface " + error);
        }
    }
    return wire;
}

// Waits for the one-byte word `want` from the unit's first process; anything else (its end
// included) ends this process.
void AwaitWord(int fd, char want)
{
    char got = 0;
    ssize_t n;
    while ((n = recv(fd, &got, 1, 0)) < 0 && errno == EINTR) {
    }
    if (n != 1 || got != want)
        _exit(125);
}

// The program's process is made first, so that its place among the unit's processes does
// not depend on how fast the flash driver starts. It prepares its view of the unit (as far
// as it can before the launcher has seen the flash) while the unit is still being built:
// 'r' says the root is there, 'g' that the program may start.
[[noreturn]] void Program(const UnitLaunch &l, const std::string &root, int words)
{
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    AwaitWord(words, 'r');
    if (l.stdinFd >= 0)
        dup2(l.stdinFd, 0);
    if (l.stdoutFd >= 0)
        dup2(l.stdoutFd, 1);
    if (l.stderrFd >= 0)
        dup2(l.stderrFd, 2);
    std::string hwError;
    if (!HwMountProcNet(HwConfig::FromSettings(l.config.settings), root, &hwError)) {
        errno = 0;
        Die(hwError);
    }
    if (chroot(root.c_str()) != 0 || chdir("/") != 0)
        Die("chroot");
    if (chdir(l.cwd.c_str()) != 0)
        Die("chdir " + l.cwd);
    // The program is root in the unit, but must not set the host's clock or load modules.
    prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_SYS_MODULE, 0, 0, 0);
    clearenv();
    for (const std::string &e : l.env)
        putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> argv;
    for (const std::string &a : l.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int listener = InstallKernelCallFilter(l.trapSettings);
    if (listener < 0)
        Die("seccomp filter");
    AwaitWord(words, 'g');
    Send("listener", listener);
    close(listener);
    execvp(argv[0], argv.data());
    Die("exec " + l.argv[0]);
}

void Tell(int fd, char word)
{
    // The program may have ended already (its error is on its way to the launcher).
    send(fd, &word, 1, MSG_NOSIGNAL);
}

// Waits up to ms milliseconds for a child of this process to change state (SIGCHLD is
// blocked in the unit's first process, so it stays pending until taken here).
void AwaitChild(int ms)
{
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    sigtimedwait(&child, nullptr, &t);
}

// Every process of the unit but this one and the flash driver: asked to stop, then killed.
void EndOthers(const std::string &proc, pid_t &keep)
{
    for (int round = 0; round < 40; ++round) {
        bool any = false;
        if (DIR *d = opendir(proc.c_str())) {
            while (dirent *e = readdir(d)) {
                pid_t pid = static_cast<pid_t>(atoi(e->d_name));
                if (pid <= 1 || pid == keep)
                    continue;
                any = true;
                kill(pid, round == 0 ? SIGTERM : round < 20 ? 0 : SIGKILL);
            }
            closedir(d);
        }
        for (pid_t pid; (pid = waitpid(-1, nullptr, WNOHANG)) > 0;)
            if (pid == keep)
                keep = -1;
        if (!any)
            return;
        // A child's end cuts the wait short; grandchildren whose parents live on are seen
        // at the next look.
        AwaitChild(round < 20 ? 50 : 5);
    }
}

void StopFlashDriver(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // Its end (counters written, unmounted) is waited for as it happens, for up to 5 s.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        while (poll(&p, 1, 5000) < 0 && errno == EINTR) {
        }
        close(pidfd);
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The unit's root in the mount namespace: its own files, the host's programs, /dev, /proc
// and the launcher's read-only binds.
void BuildRoot(const UnitLaunch &l, const std::string &root)
{
    Mount(l.state.Root(), root, nullptr, MS_BIND);
    HostDirectories(l, root);
    Trace("host directories");
    Devices(l, root);
    Trace("devices");
    Proc(l, root);
    Trace("proc");
    for (const auto &[host, unit] : l.binds) {
        std::string target = root + unit;
        std::error_code ec;
        if (fs::is_directory(host))
            fs::create_directories(target, ec);
        else if (!fs::exists(target)) {
            fs::create_directories(fs::path(target).parent_path(), ec);
            Touch(target);
        }
        BindReadOnly(host, target);
    }
}

// The program's wait status; orphans of the unit are reaped meanwhile.
int AwaitProgram(pid_t program, pid_t &flashd)
{
    for (;;) {
        int st = 0;
        pid_t pid = waitpid(-1, &st, 0);
        if (pid == program)
            return st;
        if (pid == flashd)
            flashd = -1; // ended by itself; its log says why
        if (pid < 0 && errno != EINTR)
            Die("wait");
    }
}

} // namespace

void UnitInit(const UnitLaunch &l)
{
    gControl = l.controlFd;
    gTrace = getenv("QUOR_SIM_TRACE") != nullptr;
    clock_gettime(CLOCK_MONOTONIC, &gStart);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Children's ends are awaited with sigtimedwait; the unit's programs start unblocked.
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, nullptr);
    pollfd p{gControl, 0, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP))
        _exit(125); // the launcher died before the death signal was armed

    const std::string root = l.state.Mnt();
    Mount("", "/", nullptr, MS_REC | MS_PRIVATE);
    int words[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, words) != 0)
        Die("socketpair");
    pid_t program = fork();
    if (program < 0)
        Die("fork");
    if (program == 0) {
        close(words[0]);
        Program(l, root, words[1]);
    }
    close(words[1]);
    int flashReady = -1;
    pid_t flashd = SpawnFlashDriver(l, &flashReady);
    Trace("flash driver started");
    // The links are made beside the mounts: each waits mostly for the kernel.
    int wire = -1;
    std::thread network([&] {
        wire = Network(l.config);
        Trace("network");
    });
    BuildRoot(l, root);
    Tell(words[0], 'r');
    network.join();
    std::string hwError;
    if (!HwMountSystemFiles(HwConfig::FromSettings(l.config.settings), root, &hwError)) {
        errno = 0;
        Die(hwError);
    }
    if (sethostname(l.config.hostname.c_str(), l.config.hostname.size()) != 0)
        Die("hostname");
    AwaitFlashDriver(l, root, flashReady);
    Trace("flash driver");
    Send("ready");
    // The launcher notes the flash as it is before anything runs, then says go.
    char go[8];
    ssize_t n;
    while ((n = recv(gControl, go, sizeof go, 0)) < 0 && errno == EINTR) {
    }
    if (n != 2 || memcmp(go, "go", 2) != 0)
        _exit(125);
    Tell(words[0], 'g');
    close(words[0]);

    int status = AwaitProgram(program, flashd);
    Trace("program ended");
    Send("exit " + std::to_string(status));
    RunStopCommand(l, root);
    EndOthers(root + "/proc", flashd);
    StopFlashDriver(flashd);
    if (wire >= 0)
        close(wire);
    Trace("unit stopped");
    Send("done");
    _exit(0);
}

} // namespace quor::sim
