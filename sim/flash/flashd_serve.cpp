// quor-flashd's server: serves the flash until SIGTERM, SIGINT or SIGHUP (usage in README.md).
// Also run in-process by quor-sim, which starts its units' flash drivers without an exec.
#include "sim/flash/flashd.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quor::sim::flash {

namespace {

// Helper threads that end with the server: counters flush and the watch on the starter.
class Helpers {
public:
    void Start(FlashModel *model, pid_t watchPid)
    {
        flusher_ = std::thread([this, model] {
            std::unique_lock lock(mu_);
            while (!stop_) {
                cv_.wait_for(lock, std::chrono::milliseconds(200));
                if (stop_)
                    break; // the stop writes them itself
                lock.unlock();
                model->Flush(false);
                lock.lock();
            }
        });
        if (watchPid > 0) {
            int pidfd = static_cast<int>(syscall(SYS_pidfd_open, watchPid, 0));
            watcher_ = std::thread([this, pidfd] {
                // The starter is gone (or was never there): stop as on SIGTERM, unmounting.
                for (;;) {
                    if (pidfd < 0)
                        break;
                    pollfd p{pidfd, POLLIN, 0};
                    if (poll(&p, 1, 200) > 0)
                        break;
                    std::lock_guard lock(mu_);
                    if (stop_) {
                        close(pidfd);
                        return;
                    }
                }
                if (pidfd >= 0)
                    close(pidfd);
                kill(getpid(), SIGTERM);
            });
        }
    }
    void Stop()
    {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (flusher_.joinable())
            flusher_.join();
        if (watcher_.joinable())
            watcher_.join();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread flusher_, watcher_;
};

bool ApplyFaults(FlashModel &model, const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "quor-flashd: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        std::string reply = model.Command(line);
        if (reply.compare(0, 2, "ok") != 0) {
            std::fprintf(stderr, "quor-flashd: %s: %s: %s\n", path.c_str(), line.c_str(), reply.c_str());
            return false;
        }
    }
    return true;
}

// --daemon: the starter returns once the mount is live (0) or the daemon failed (1); the
// daemon itself goes on (-1) with its ready pipe to the starter.
int Daemonize(ServeOptions &o)
{
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0)
        return 1;
    pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid > 0) {
        close(pipeFd[1]);
        char buf[16] = {};
        ssize_t n = read(pipeFd[0], buf, sizeof buf - 1);
        if (n > 0 && std::strncmp(buf, "ready", 5) == 0) {
            if (o.readyFd >= 0 && write(o.readyFd, "ready\n", 6) < 0)
                std::perror("quor-flashd: ready");
            std::printf("%d\n", pid);
            return 0;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        std::ifstream log(o.state + "/flashd.log");
        for (std::string line; std::getline(log, line);)
            std::fprintf(stderr, "%s\n", line.c_str());
        return 1;
    }
    // The daemon keeps nothing of its starter's terminal or pipes: whoever ran it may be
    // waiting for their end.
    close(pipeFd[0]);
    setsid();
    if (o.readyFd >= 0)
        close(o.readyFd);
    o.readyFd = pipeFd[1];
    int null = open("/dev/null", O_RDWR);
    if (null >= 0)
        dup2(null, STDIN_FILENO), close(null);
    int log = open((o.state + "/flashd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log >= 0)
        dup2(log, STDOUT_FILENO), dup2(log, STDERR_FILENO), close(log);
    return -1;
}

// Serves the devices until a stop signal or the unmount; 0 after a clean end.
int ServeFuse(ServeOptions &o, FlashModel &model)
{
    std::string mountOpts = "allow_other,default_permissions,fsname=quor-flash,subtype=quor-flash";
    if (o.autoUnmount)
        mountOpts += ",auto_unmount";
    std::string argv0 = "quor-flashd", dashO = "-o";
    char *argv[] = {argv0.data(), dashO.data(), mountOpts.data(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, argv);
    fuse_lowlevel_ops ops = FlashFuseOps();
    int rc = 1;
    fuse_session *se = fuse_session_new(&args, &ops, sizeof ops, &model);
    if (se && fuse_set_signal_handlers(se) == 0) {
        if (fuse_session_mount(se, o.mount.c_str()) == 0) {
            {
                std::ofstream pidFile(o.state + "/pid", std::ios::trunc);
                pidFile << getpid() << "\n" << o.mount << "\n";
            }
            model.JournalServerEvent("start");
            if (o.readyFd >= 0) {
                [[maybe_unused]] ssize_t n = write(o.readyFd, "ready\n", 6);
                close(o.readyFd);
                o.readyFd = -1;
            }
            rc = fuse_session_loop(se) < 0 ? 1 : 0;
            fuse_session_unmount(se);
        } else {
            std::fprintf(stderr, "quor-flashd: cannot mount on %s\n", o.mount.c_str());
        }
        fuse_remove_signal_handlers(se);
    }
    if (se)
        fuse_session_destroy(se);
    fuse_opt_free_args(&args);
    return rc;
}

} // namespace

int Serve(ServeOptions o)
{
    std::string error;
    auto layout = ReadLayout(o.layout, &error);
    if (!layout) {
        std::fprintf(stderr, "quor-flashd: %s\n", error.c_str());
        return 1;
    }
    if (o.state.empty())
        o.state = o.image + ".state";
    std::error_code ec;
    fs::create_directories(o.state, ec);
    fs::create_directories(o.mount, ec);
    o.mount = fs::absolute(o.mount).lexically_normal().string();
    o.state = fs::absolute(o.state).lexically_normal().string();
    if (o.daemon) {
        if (int rc = Daemonize(o); rc >= 0)
            return rc;
    }

    FlashModel model;
    if (!model.Open(o.image, *layout, o.state, &error)) {
        std::fprintf(stderr, "quor-flashd: %s\n", error.c_str());
        return 1;
    }
    if (!o.faults.empty() && !ApplyFaults(model, o.faults))
        return 1;

    // The helper threads must not take the stop signals: those have to interrupt the FUSE
    // loop in this thread.
    sigset_t stopSignals, old;
    sigemptyset(&stopSignals);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stopSignals, s);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &old);
    ControlServer control;
    if (!control.Start(ControlSocketPath(o.state), &model, &error)) {
        std::fprintf(stderr, "quor-flashd: %s\n", error.c_str());
        return 1;
    }
    Helpers helpers;
    helpers.Start(&model, o.watchPid);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    int rc = ServeFuse(o, model);
    helpers.Stop();
    control.Stop();
    model.JournalServerEvent("stop");
    model.Close();
    unlink((o.state + "/pid").c_str());
    return rc;
}

} // namespace quor::sim::flash
