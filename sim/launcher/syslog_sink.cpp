/*
 * Parses syslog datagrams and serves the Unix datagram socket that collects them. ParseSyslog
 * peels off an optional "<PRI>", a 16-character time stamp and a "TAG[PID]: " prefix in that
 * order, keeping whatever is left as the text. Open must succeed before Drain is used. Drain then
 * reads until no datagram waits, parses each one, stamps it with the caller's time, keeps it and
 * appends one record per message to a file.
 */
#include "launcher/syslog_sink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/records.h"
#include "internal/owned.h"

namespace quor::sim {

SyslogMessage ParseSyslog(const std::string &d)
{
    SyslogMessage m;
    m.raw = d;
    size_t at = 0;
    if (d.size() > 2 && d[0] == '<') {
        size_t close = d.find('>');
        // The '>' must fall within the first six bytes, so at most four digits are read; "<13>"
        // gives priority 13 & 7 = 5 and facility 13 >> 3 = 1.
        if (close != std::string::npos && close < 6) {
            int pri = atoi(d.substr(1, close - 1).c_str());
            m.priority = pri & 7;
            m.facility = pri >> 3;
            at = close + 1;
        }
    }
    // "Mmm dd hh:mm:ss " time stamp
    if (d.size() >= at + 16 && d[at + 3] == ' ' && d[at + 6] == ' ' && d[at + 9] == ':' && d[at + 12] == ':')
        at += 16;
    std::string rest = d.substr(at);
    size_t colon = rest.find(": ");
    size_t space = rest.find(' ');
    // A tag is taken only when ": " comes before the first space, so "disk full: sda" stays whole
    // as text.
    if (colon != std::string::npos && (space == std::string::npos || space > colon)) {
        std::string tag = rest.substr(0, colon);
        size_t bracket = tag.find('[');
        if (bracket != std::string::npos && tag.back() == ']') {
            // "cron[42]" gives pid 42 (atoi stops at ']') and tag "cron".
            m.pid = atoi(tag.substr(bracket + 1).c_str());
            tag = tag.substr(0, bracket);
        }
        m.tag = tag;
        m.text = rest.substr(colon + 2);
    } else {
        m.text = rest;
    }
    // Trailing newlines and NULs that senders add are dropped from the text.
    while (!m.text.empty() && (m.text.back() == '\n' || m.text.back() == '\0'))
        m.text.pop_back();
    return m;
}

bool SyslogSink::Open(const std::string &dir, const std::string &name, std::string *error)
{
    // Non-blocking, so Drain's recv loop ends with EAGAIN once the queue is empty instead of
    // waiting.
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    quor::UniqueFd dirFd(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd_ < 0 || !dirFd) {
        *error = std::string("syslog socket: ") + strerror(errno);
        return false;
    }
    // Through the directory's descriptor, so that the state directory's depth never matters.
    std::string path = "/proc/self/fd/" + std::to_string(dirFd.get()) + "/" + name;
    // A socket file left by an earlier run would make bind fail with EADDRINUSE.
    unlink(path.c_str());
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    int rc = bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    // Open to every user, so the unit's processes can send whatever their user.
    if (rc == 0)
        chmod(path.c_str(), 0666);
    // The directory descriptor is needed only while bind and chmod resolve the path.
    dirFd.reset();
    if (rc != 0) {
        *error = std::string("bind syslog socket: ") + strerror(errno);
        return false;
    }
    // Asks for a 4 MiB receive queue; a failure here is ignored and the default stays.
    int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return true;
}

SyslogSink::~SyslogSink()
{
    if (fd_ >= 0)
        close(fd_);
}

void SyslogSink::Drain(long long ms, const std::string &recordFile)
{
    std::string batch;
    char buf[65536];
    for (;;) {
        // A datagram longer than the 64 KiB buffer is cut to its first 64 KiB.
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        SyslogMessage m = ParseSyslog(std::string(buf, static_cast<size_t>(n)));
        // Every message of one drain gets the same time, the one the caller passed.
        m.ms = ms;
        batch += FormatRecord({std::to_string(m.ms), std::to_string(m.priority), std::to_string(m.facility), m.tag,
                               std::to_string(m.pid), m.text});
        messages_.push_back(std::move(m));
    }
    if (!batch.empty()) {
        // The file is opened only when something arrived, and the whole batch goes in one write.
        int fd = open(recordFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t ignored = write(fd, batch.data(), batch.size());
            (void)ignored;
            close(fd);
        }
    }
}

} // namespace quor::sim
