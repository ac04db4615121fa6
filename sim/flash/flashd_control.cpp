// The control socket of quor-flashd (protocol in README.md).
#include "sim/flash/flashd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace quor::sim::flash {

bool ControlServer::Start(const std::string &path, FlashModel *model, std::string *error)
{
    model_ = model;
    path_ = path;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence the >= test.
    if (path.size() >= sizeof addr.sun_path) {
        if (error)
            *error = path + ": socket path too long";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket file left at the path would make bind fail, so it is removed first.
    unlink(path.c_str());
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // After a failure here, whatever descriptors were already opened stay in listen_ and wake_
    // until Stop closes them.
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_, 16) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void ControlServer::Stop()
{
    if (thread_.joinable()) {
        char c = 'x';
        // One byte on the wake pipe makes the loop's poll return and the loop exit, so join does
        // not wait on a blocked poll.
        [[maybe_unused]] ssize_t n = write(wake_[1], &c, 1);
        thread_.join();
    }
    for (int *fd : {&listen_, &wake_[0], &wake_[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    if (!path_.empty())
        unlink(path_.c_str());
    path_.clear();
}

void ControlServer::Loop()
{
    std::map<int, std::string> clients; // fd -> bytes received, not yet a whole line
    for (;;) {
        // The poll set is rebuilt on each pass because clients come and go. The wake pipe sits at
        // index 0, the listener at 1, and clients from 2 on.
        std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
        for (const auto &[fd, pending] : clients)
            fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event on the wake pipe ends the loop, even while clients still have partial lines.
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                clients[c];
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            int fd = fds[i].fd;
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            // End of file or a read error drops the client, along with any partial line it had
            // sent.
            if (n <= 0) {
                close(fd);
                clients.erase(fd);
                continue;
            }
            std::string &pending = clients[fd];
            pending.append(buf, static_cast<size_t>(n));
            size_t nl;
            bool dead = false;
            // Every complete line is answered in arrival order before the next poll. Commands run
            // on this one thread, so a slow command holds up every client.
            while (!dead && (nl = pending.find('\n')) != std::string::npos) {
                std::string reply = model_->Command(pending.substr(0, nl)) + "\n";
                pending.erase(0, nl + 1);
                for (size_t off = 0; off < reply.size();) {
                    // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE, and a
                    // short send resumes at off.
                    ssize_t w = send(fd, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
                    if (w <= 0) {
                        dead = true;
                        break;
                    }
                    off += static_cast<size_t>(w);
                }
            }
            // A client that sends more than 64 KiB without a newline is dropped.
            if (dead || pending.size() > 65536) {
                close(fd);
                clients.erase(fd);
            }
        }
    }
    for (const auto &[fd, pending] : clients)
        close(fd);
}

} // namespace quor::sim::flash
