#include "launcher/settings_trap.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/target.h"

namespace quor::sim {

namespace {

// What the filter looks at before it hands a call over.
enum class Test {
    Always,   // every call
    Writable, // an open whose flags ask for writing, creating or truncating
};

struct Rule {
    int nr;
    Test test;
    int arg; // the argument tested
};

constexpr uint32_t kWritable = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;

// x86_64 and aarch64 share the *at calls; the older path calls exist on x86_64 only. Writes are
// handed over on every descriptor: a shell's redirection writes a settings file through 1.
const Rule kRules[] = {
#ifdef __NR_open
    {__NR_open, Test::Writable, 1},
    {__NR_creat, Test::Always, 0},
    {__NR_rename, Test::Always, 0},
    {__NR_unlink, Test::Always, 0},
    {__NR_rmdir, Test::Always, 0},
    {__NR_mkdir, Test::Always, 0},
    {__NR_chmod, Test::Always, 0},
    {__NR_chown, Test::Always, 0},
    {__NR_lchown, Test::Always, 0},
    {__NR_symlink, Test::Always, 0},
    {__NR_link, Test::Always, 0},
#endif
    {__NR_openat, Test::Writable, 2},
    {__NR_openat2, Test::Always, 0},
    {__NR_write, Test::Always, 0},
    {__NR_pwrite64, Test::Always, 0},
    {__NR_writev, Test::Always, 0},
    {__NR_pwritev, Test::Always, 0},
    {__NR_pwritev2, Test::Always, 0},
    {__NR_copy_file_range, Test::Always, 0},
    {__NR_sendfile, Test::Always, 0},
    {__NR_ftruncate, Test::Always, 0},
    {__NR_truncate, Test::Always, 0},
    {__NR_fallocate, Test::Always, 0},
    {__NR_renameat, Test::Always, 0},
    {__NR_renameat2, Test::Always, 0},
    {__NR_unlinkat, Test::Always, 0},
    {__NR_mkdirat, Test::Always, 0},
    {__NR_fchmod, Test::Always, 0},
    {__NR_fchmodat, Test::Always, 0},
#ifdef __NR_fchmodat2
    {__NR_fchmodat2, Test::Always, 0},
#endif
    {__NR_fchown, Test::Always, 0},
    {__NR_fchownat, Test::Always, 0},
    {__NR_symlinkat, Test::Always, 0},
    {__NR_linkat, Test::Always, 0},
};

constexpr uint32_t ArgLow(int n)
{
    return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * n);
}

std::string ReadLink(const std::string &path)
{
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// A NUL-terminated string of the target, read page by page so that a string ending just
// before an unmapped page is still read.
bool TargetString(pid_t pid, uint64_t addr, std::string *out)
{
    out->clear();
    if (!addr)
        return false;
    while (out->size() < 4096) {
        char buf[256];
        size_t room = 4096 - (addr & 4095);
        size_t len = room < sizeof buf ? room : sizeof buf;
        if (!ReadTarget(pid, addr, buf, len))
            return false;
        size_t n = strnlen(buf, len);
        out->append(buf, n);
        if (n < len)
            return true;
        addr += len;
    }
    return false;
}

// "." and ".." and repeated slashes taken out of an absolute path.
std::string Normal(const std::string &path)
{
    std::vector<std::string> parts;
    std::istringstream in(path);
    for (std::string p; std::getline(in, p, '/');) {
        if (p.empty() || p == ".")
            continue;
        if (p == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(p);
    }
    std::string out;
    for (const std::string &p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// How the unit's paths of one process are found from the launcher: its root, working directory
// and descriptors read through /proc, the root's own path taken off.
class Target {
public:
    explicit Target(pid_t pid) : pid_(pid), proc_("/proc/" + std::to_string(pid))
    {
        root_ = ReadLink(proc_ + "/root");
        if (root_ == "/")
            root_.clear();
    }

    // The unit path of what a link of /proc/PID names, "" when it lies outside the unit's root.
    std::string Unit(const std::string &link) const
    {
        std::string host = ReadLink(proc_ + "/" + link);
        if (host.empty() || host[0] != '/')
            return "";
        if (root_.empty())
            return host;
        if (host.compare(0, root_.size(), root_) != 0 || (host.size() > root_.size() && host[root_.size()] != '/'))
            return "";
        return host.size() == root_.size() ? "/" : host.substr(root_.size());
    }

    std::string Fd(int fd) const { return Unit("fd/" + std::to_string(fd)); }
    pid_t Pid() const { return pid_; }

    // The unit path a (dirfd, path) pair names; "" when it cannot be told.
    std::string At(int dirfd, uint64_t pathAddr, bool emptyIsFd = false) const
    {
        std::string path;
        if (!TargetString(pid_, pathAddr, &path))
            return "";
        if (path.empty())
            return emptyIsFd ? Fd(dirfd) : "";
        if (path[0] == '/')
            return Normal(path);
        std::string base = dirfd == AT_FDCWD ? Unit("cwd") : Fd(dirfd);
        return base.empty() ? "" : Normal(base + "/" + path);
    }

    // The file as the process would see it, links not followed.
    bool Lstat(const std::string &unitPath, struct stat *sb) const
    {
        return lstat((proc_ + "/root" + unitPath).c_str(), sb) == 0;
    }

    bool FdStat(int fd, struct stat *sb) const { return stat((proc_ + "/fd/" + std::to_string(fd)).c_str(), sb) == 0; }

    std::string Comm() const
    {
        std::ifstream in(proc_ + "/comm");
        std::string c;
        std::getline(in, c);
        return c;
    }

private:
    pid_t pid_;
    std::string proc_, root_;
};

// One call that may change a settings file: its operation and the paths it touches.
struct FileOp {
    std::string op;
    std::string path, path2; // path2: the other end of a rename or link
    bool takesRoom = false;  // ENOSPC is the natural failure
};

// The descriptor of a data call, when it is a regular file.
FileOp OnFd(const Target &t, int fd, const char *op, bool regularOnly, bool takesRoom)
{
    FileOp f;
    f.path = t.Fd(fd);
    struct stat sb;
    if (f.path.empty() || (regularOnly && (!t.FdStat(fd, &sb) || !S_ISREG(sb.st_mode)))) {
        f.path.clear();
        return f;
    }
    f.op = op;
    f.takesRoom = takesRoom;
    return f;
}

FileOp OnOpen(const Target &t, int dirfd, uint64_t pathAddr, uint64_t flags)
{
    FileOp f;
    if (!(flags & kWritable))
        return f;
    f.path = t.At(dirfd, pathAddr);
    struct stat sb;
    bool exists = !f.path.empty() && t.Lstat(f.path, &sb);
    f.op = !exists ? "create" : (flags & O_TRUNC) ? "truncate" : "open-write";
    f.takesRoom = !exists;
    return f;
}

FileOp OnPath(const char *op, std::string path, bool takesRoom, std::string path2 = "")
{
    return FileOp{op, std::move(path), std::move(path2), takesRoom};
}

FileOp Classify(const Target &t, int nr, const uint64_t *a)
{
    auto fd = [&](int n) { return static_cast<int>(a[n]); };
    switch (nr) {
#ifdef __NR_open
    case __NR_open:
        return OnOpen(t, AT_FDCWD, a[0], a[1]);
    case __NR_creat:
        return OnOpen(t, AT_FDCWD, a[0], O_CREAT | O_WRONLY | O_TRUNC);
    case __NR_rename:
        return OnPath("rename", t.At(AT_FDCWD, a[1]), true, t.At(AT_FDCWD, a[0]));
    case __NR_unlink:
        return OnPath("unlink", t.At(AT_FDCWD, a[0]), false);
    case __NR_rmdir:
        return OnPath("rmdir", t.At(AT_FDCWD, a[0]), false);
    case __NR_mkdir:
        return OnPath("mkdir", t.At(AT_FDCWD, a[0]), true);
    case __NR_chmod:
        return OnPath("chmod", t.At(AT_FDCWD, a[0]), false);
    case __NR_chown:
    case __NR_lchown:
        return OnPath("chown", t.At(AT_FDCWD, a[0]), false);
    case __NR_symlink:
        return OnPath("symlink", t.At(AT_FDCWD, a[1]), true);
    case __NR_link:
        return OnPath("link", t.At(AT_FDCWD, a[1]), true, t.At(AT_FDCWD, a[0]));
#endif
    case __NR_openat:
        return OnOpen(t, fd(0), a[1], a[2]);
    case __NR_openat2: {
        uint64_t flags = 0; // the first member of struct open_how
        if (!ReadTarget(t.Pid(), a[2], &flags, sizeof flags))
            return {};
        return OnOpen(t, fd(0), a[1], flags);
    }
    case __NR_write:
    case __NR_pwrite64:
    case __NR_writev:
    case __NR_pwritev:
    case __NR_pwritev2:
    case __NR_sendfile:
        return OnFd(t, fd(0), "write", true, true);
    case __NR_copy_file_range:
        return OnFd(t, fd(2), "write", true, true);
    case __NR_fallocate:
        return OnFd(t, fd(0), "write", true, true);
    case __NR_ftruncate:
        return OnFd(t, fd(0), "truncate", true, false);
    case __NR_truncate:
        return OnPath("truncate", t.At(AT_FDCWD, a[0]), false);
    case __NR_renameat:
    case __NR_renameat2:
        return OnPath("rename", t.At(fd(2), a[3]), true, t.At(fd(0), a[1]));
    case __NR_unlinkat:
        return OnPath((a[2] & AT_REMOVEDIR) ? "rmdir" : "unlink", t.At(fd(0), a[1]), false);
    case __NR_mkdirat:
        return OnPath("mkdir", t.At(fd(0), a[1]), true);
    case __NR_fchmod:
        return OnFd(t, fd(0), "chmod", false, false);
    case __NR_fchmodat:
        return OnPath("chmod", t.At(fd(0), a[1]), false);
#ifdef __NR_fchmodat2
    case __NR_fchmodat2:
        return OnPath("chmod", t.At(fd(0), a[1], (a[3] & AT_EMPTY_PATH) != 0), false);
#endif
    case __NR_fchown:
        return OnFd(t, fd(0), "chown", false, false);
    case __NR_fchownat:
        return OnPath("chown", t.At(fd(0), a[1], (a[4] & AT_EMPTY_PATH) != 0), false);
    case __NR_symlinkat:
        return OnPath("symlink", t.At(fd(1), a[2]), true);
    case __NR_linkat:
        return OnPath("link", t.At(fd(2), a[3]), true, t.At(fd(0), a[1], (a[4] & AT_EMPTY_PATH) != 0));
    default:
        return {};
    }
}

// The unit's first process is 1 in its own PID namespace.
bool IsUnitInit(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("NSpid:", 0) == 0) {
            std::istringstream words(line.substr(6));
            std::string last;
            for (std::string w; words >> w;)
                last = w;
            return last == "1";
        }
    return true; // gone or unreadable: never walk past it
}

pid_t Parent(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    return static_cast<pid_t>(ppid);
}

// As a power cut would stop it: the program and every process between it and the caller die
// together, outermost first, so that no caller sees a child's end and acts on it.
void KillChain(pid_t caller)
{
    std::vector<pid_t> chain;
    for (pid_t p = caller; p > 1 && !IsUnitInit(p) && chain.size() < 64; p = Parent(p))
        chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        kill(*it, SIGKILL);
}

} // namespace

std::vector<std::string> SettingsTrap::DefaultTrees()
{
    return {"/etc", "/etc.defaults", "/usr/quor/etc", "/writeable", "/var/services/NetBackup"};
}

bool IsSettingsCall(int nr)
{
    for (const Rule &r : kRules)
        if (r.nr == nr)
            return true;
    return false;
}

void AppendSettingsFilter(std::vector<sock_filter> *code, uint32_t notifyAction, uint32_t allowAction,
                          uint32_t nrOffset)
{
    // Each rule: match the number, test its argument, and on a hit jump to "notify"; the block
    // ends with a jump over the two returns, to the number loaded again for what follows.
    std::vector<sock_filter> block;
    std::vector<size_t> toNotify, toAllow; // jt of these instructions go to notify/allow
    for (const Rule &r : kRules) {
        uint32_t nr = static_cast<uint32_t>(r.nr);
        if (r.test == Test::Always) {
            toNotify.push_back(block.size());
            block.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 0));
            continue;
        }
        block.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 2));
        block.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(r.arg)));
        toNotify.push_back(block.size());
        block.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kWritable, 0, 0));
        toAllow.push_back(block.size() - 1);
    }
    block.push_back(BPF_JUMP(BPF_JMP | BPF_JA | BPF_K, 2, 0, 0));
    size_t notify = block.size();
    block.push_back(BPF_STMT(BPF_RET | BPF_K, notifyAction));
    size_t allow = block.size();
    block.push_back(BPF_STMT(BPF_RET | BPF_K, allowAction));
    for (size_t i : toNotify)
        block[i].jt = static_cast<unsigned char>(notify - i - 1);
    for (size_t i : toAllow)
        block[i].jf = static_cast<unsigned char>(allow - i - 1);
    block.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nrOffset));
    code->insert(code->end(), block.begin(), block.end());
}

bool SettingsTrapper::Watched(const std::string &p) const
{
    for (const std::string &tree : trap_.trees)
        if (p == tree || (p.size() > tree.size() && p.compare(0, tree.size(), tree) == 0 && p[tree.size()] == '/'))
            return true;
    return false;
}

void SettingsTrapper::Journal(const std::string &line) const
{
    if (trap_.journal.empty())
        return;
    int fd = open(trap_.journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}

SettingsAnswer SettingsTrapper::Handle(pid_t pid, int nr, const uint64_t *args)
{
    SettingsAnswer answer;
    Target t(pid);
    FileOp f = Classify(t, nr, args);
    if (f.op.empty() || !(Watched(f.path) || (!f.path2.empty() && Watched(f.path2))))
        return answer;
    long n = ++n_;
    std::string line = std::to_string(n) + " " + f.op + " " + (f.path.empty() ? "-" : f.path) + " " +
                       std::to_string(pid) + " " + t.Comm();
    if (n == trap_.killAt) {
        KillChain(pid);
        answer.pass = false;
        answer.err = EIO;
        line += " kill";
    } else if (n == trap_.failAt) {
        answer.pass = false;
        answer.err = trap_.failErrno ? trap_.failErrno : f.takesRoom ? ENOSPC : EIO;
        line += std::string(" fail ") + (answer.err == ENOSPC ? "ENOSPC" : answer.err == EIO ? "EIO" : "errno");
    }
    Journal(line + "\n");
    return answer;
}

} // namespace quor::sim
