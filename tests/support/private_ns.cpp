#include "support/private_ns.h"
#include "internal/owned.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sched.h>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quor::test {
namespace {

// The namespace is assembled outside the new root and entered with chroot at the end.
constexpr const char *kStage = "/tmp";
constexpr const char *kRoot = "/tmp/root";

struct SetupError {
    std::string what;
    bool environment; // the host does not allow it: skip rather than fail
};

std::string errnoText(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

[[noreturn]] void fail(const std::string &what)
{
    throw SetupError{errnoText(what), errno == EPERM || errno == EACCES || errno == ENOSYS};
}

// --- Failure records, child to parent -------------------------------------------------

void writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void sendPart(int fd, testing::TestPartResult::Type type, const char *file, int line, const std::string &message)
{
    std::string name = file ? file : "";
    std::ostringstream out;
    out << static_cast<int>(type) << ' ' << line << ' ' << name.size() << ' ' << message.size() << '\n'
        << name << message;
    writeAll(fd, out.str());
}

// Takes over the reporting of every part in the child (and in processes it forks): each
// goes to the parent as it happens, so what was reported before a crash is not lost and
// nothing is printed twice. It also replaces whatever reporter the child inherited, such as
// the one of an EXPECT_FATAL_FAILURE around the RunPrivate call.
// The SCOPED_TRACEs around the RunPrivate call are added again where the parent reports the
// part, so the child leaves them out.
class Forwarder : public testing::ScopedFakeTestPartResultReporter {
public:
    Forwarder(int fd, std::string inheritedTrace)
        : ScopedFakeTestPartResultReporter(INTERCEPT_ONLY_CURRENT_THREAD, &unused()), fd_(fd),
          inheritedTrace_(std::move(inheritedTrace))
    {
    }
    void ReportTestPartResult(const testing::TestPartResult &r) override
    {
        std::string message = r.message();
        if (!inheritedTrace_.empty() && message.ends_with(inheritedTrace_)) {
            message.resize(message.size() - inheritedTrace_.size());
            if (message.ends_with(kTraceHeader))
                message.resize(message.size() - kTraceHeader.size());
        }
        sendPart(fd_, r.type(), r.file_name(), r.line_number(), message);
    }

private:
    static testing::TestPartResultArray &unused()
    {
        static testing::TestPartResultArray parts;
        return parts;
    }
    static constexpr std::string_view kTraceHeader = "\nGoogle Test trace:";
    int fd_;
    std::string inheritedTrace_;
};

// The trace lines that gtest appends to every part reported here and now.
std::string currentTrace()
{
    testing::TestPartResultArray parts;
    {
        testing::ScopedFakeTestPartResultReporter capture(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &parts);
        testing::internal::AssertHelper(testing::TestPartResult::kSuccess, nullptr, 0, "") = testing::Message();
    }
    std::string trace = parts.size() ? parts.GetTestPartResult(0).message() : "";
    size_t lines = trace.find('\n', 1);
    return lines == std::string::npos ? "" : trace.substr(lines);
}

void reportParts(const std::string &data)
{
    std::istringstream in(data);
    int type = 0, line = 0;
    size_t fileLen = 0, msgLen = 0;
    while (in >> type >> line >> fileLen >> msgLen && in.get() == '\n') {
        std::string file(fileLen, '\0'), message(msgLen, '\0');
        in.read(file.data(), static_cast<std::streamsize>(fileLen));
        in.read(message.data(), static_cast<std::streamsize>(msgLen));
        if (!in)
            break;
        testing::internal::AssertHelper(static_cast<testing::TestPartResult::Type>(type),
                                        file.empty() ? nullptr : file.c_str(), line, message.c_str()) =
            testing::Message();
    }
}

// --- Building the namespace -----------------------------------------------------------

void mountTmpfs(const std::string &path, const char *mode)
{
    std::string options = std::string("mode=") + mode;
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
        fail("mount tmpfs on " + path);
}

void makeDir(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        fail("mkdir " + path);
}

// Fills newDir (an empty tmpfs) with the entries of the host directory hostDir: directories
// and files are bound, links copied. skip names an entry to leave out.
void mirror(const std::string &hostDir, const std::string &newDir, const std::string &skip = "")
{
    quor::Owned<DIR, closedir> dir(opendir(hostDir.c_str()));
    if (!dir)
        fail("opendir " + hostDir);
    std::string base = hostDir == "/" ? "" : hostDir;
    while (dirent *d = readdir(dir.get())) {
        std::string name = d->d_name;
        if (name == "." || name == ".." || name == skip)
            continue;
        std::string from = base + "/" + name, to = newDir + "/" + name;
        struct stat st;
        if (lstat(from.c_str(), &st) != 0)
            continue; // gone meanwhile
        if (S_ISLNK(st.st_mode)) {
            std::string target(PATH_MAX, '\0');
            ssize_t n = readlink(from.c_str(), target.data(), target.size());
            if (n < 0)
                fail("readlink " + from);
            target.resize(static_cast<size_t>(n));
            if (symlink(target.c_str(), to.c_str()) != 0)
                fail("symlink " + to);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            makeDir(to);
        } else {
            int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                fail("create " + to);
            close(fd);
        }
        if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            fail("bind " + from);
    }
}

class Builder {
public:
    void addTmpfs(const std::string &dir)
    {
        std::string at = kRoot;
        std::string host;
        std::stringstream parts(dir);
        std::string part;
        while (std::getline(parts, part, '/')) {
            if (part.empty())
                continue;
            std::string next = at + "/" + part;
            struct stat st;
            if (lstat(next.c_str(), &st) == 0) {
                if (S_ISLNK(st.st_mode))
                    throw SetupError{dir + ": " + host + "/" + part + " is a symbolic link; list its target", false};
                if (!S_ISDIR(st.st_mode))
                    throw SetupError{dir + ": " + host + "/" + part + " is not a directory", false};
            } else {
                // Missing on the host: the parent becomes a tmpfs of our own first (holding
                // binds of what it had), so the new directory never reaches the host.
                if (!owned(at))
                    shadow(at, host.empty() ? "/" : host);
                makeDir(next);
            }
            at = next;
            host += "/" + part;
        }
        mountTmpfs(at, "0755");
        own(at);
    }

    void own(const std::string &path)
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            fail("stat " + path);
        ownedDevices_.insert(st.st_dev);
    }

private:
    bool owned(const std::string &path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && ownedDevices_.count(st.st_dev) != 0;
    }

    void shadow(const std::string &at, const std::string &host)
    {
        struct stat st;
        if (stat(at.c_str(), &st) != 0)
            fail("stat " + at);
        mountTmpfs(at, "0755");
        if (chmod(at.c_str(), st.st_mode & 07777) != 0 || chown(at.c_str(), st.st_uid, st.st_gid) != 0)
            fail("chmod/chown " + at);
        own(at);
        mirror(host, at);
    }

    std::set<dev_t> ownedDevices_;
};

void validate(const std::vector<std::string> &dirs)
{
    for (const std::string &d : dirs) {
        bool bad = d.size() < 2 || d[0] != '/' || d.find("/./") != std::string::npos ||
                   d.find("/../") != std::string::npos || d.ends_with("/.") || d.ends_with("/..");
        if (bad)
            throw SetupError{"RunPrivate: \"" + d + "\" is not an absolute directory path", false};
    }
}

void enterPrivateNamespace(std::vector<std::string> dirs)
{
    validate(dirs);
    // Parents before children, so that a listed parent does not hide a listed child.
    std::sort(dirs.begin(), dirs.end());

    std::string cwd(PATH_MAX, '\0');
    if (!getcwd(cwd.data(), cwd.size()))
        cwd = "/";
    cwd.resize(std::strlen(cwd.c_str()));

    if (unshare(CLONE_NEWNS) != 0)
        throw SetupError{errnoText("no private mount namespace: unshare(CLONE_NEWNS)"), true};
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("no private mount namespace: make / private");

    // The new root: a tmpfs holding binds of the host's top-level entries, a fresh /tmp
    // instead of the host's, and the listed directories.
    mountTmpfs(kStage, "0755");
    makeDir(kRoot);
    mountTmpfs(kRoot, "0755");
    Builder builder;
    builder.own(kRoot);
    mirror("/", kRoot, "tmp");
    std::string tmp = std::string(kRoot) + "/tmp";
    makeDir(tmp);
    mountTmpfs(tmp, "1777");
    builder.own(tmp);
    for (const std::string &d : dirs)
        if (d != "/tmp")
            builder.addTmpfs(d);

    if (chroot(kRoot) != 0)
        fail("chroot");
    if (chdir(cwd.c_str()) != 0 && chdir("/") != 0)
        fail("chdir /");
}

[[noreturn]] void runChild(int fd, const std::vector<std::string> &dirs, const std::function<void()> &body,
                           const std::string &trace)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Forwarder forwarder(fd, trace);

    try {
        enterPrivateNamespace(dirs);
    } catch (const SetupError &e) {
        sendPart(fd, e.environment ? testing::TestPartResult::kSkip : testing::TestPartResult::kFatalFailure, __FILE__,
                 __LINE__, e.what);
        _exit(0);
    }
    try {
        body();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "uncaught exception in the private namespace: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "uncaught exception in the private namespace";
    }
    std::fflush(nullptr);
    _exit(0);
}

} // namespace

void RunPrivate(std::vector<std::string> tmpfsDirs, std::function<void()> body)
{
    // The child's reports go to an anonymous file rather than a pipe: processes the body
    // leaves behind cannot hold it open, and the child never blocks on a full pipe.
    int fd = memfd_create("quor-private-ns", MFD_CLOEXEC);
    ASSERT_GE(fd, 0) << "memfd_create: " << std::strerror(errno);
    const std::string trace = currentTrace();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        runChild(fd, tmpfsDirs, body, trace);
    if (pid < 0) {
        close(fd);
        FAIL() << "fork: " << std::strerror(errno);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    std::string data;
    char buf[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            data.append(buf, static_cast<size_t>(n));
    close(fd);
    reportParts(data);

    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the private namespace child was killed by signal " << WTERMSIG(status) << " ("
                      << strsignal(WTERMSIG(status)) << ")";
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the private namespace child exited with status " << WEXITSTATUS(status);
}

std::vector<int> RunTogether(int n, const std::function<int(int)> &child)
{
    std::vector<int> statuses;
    int go[2];
    if (pipe(go) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return statuses;
    }
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1);
            _exit(child(i));
        }
        if (pid < 0)
            ADD_FAILURE() << "fork: " << strerror(errno);
        else
            pids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : pids) {
        int status = -1;
        bool exited = waitpid(pid, &status, 0) == pid && WIFEXITED(status);
        statuses.push_back(exited ? WEXITSTATUS(status) : -1);
    }
    return statuses;
}

} // namespace quor::test
