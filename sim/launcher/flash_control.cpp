/*
 * Sends one newline-terminated command to the flash driver's control socket over a Unix stream
 * socket and turns the driver's one-line reply into 0 or an errno. The three MSys calls only build
 * the command text; the table call also parses numbers out of the reply's data. Each call opens
 * its own connection and closes it again, so nothing is kept between calls.
 */
#include "launcher/flash_control.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quor::sim {

int FlashControl(const std::string &socketPath, const std::string &line, std::string *data)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly sizeof sun_path bytes long is
    // already too long.
    if (socketPath.size() >= sizeof sa.sun_path)
        return ENAMETOOLONG;
    std::memcpy(sa.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // A socket that cannot be created is reported like an unreachable driver.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return EPIPE;
    std::string request = line + "\n";
    std::string reply;
    // A failed connect and a short send both give EPIPE. MSG_NOSIGNAL keeps a peer that has closed
    // from raising SIGPIPE.
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return EPIPE;
    }
    char buf[4096];
    // Reads until a newline arrives, retrying on EINTR. End of stream or another error ends the
    // loop, and a reply with no newline is then EPIPE. Anything after the first newline is
    // dropped.
    while (reply.find('\n') == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    size_t end = reply.find('\n');
    if (end == std::string::npos)
        return EPIPE;
    reply.resize(end);
    // A reply of "ok" gives empty data, and "ok 1 2" gives "1 2".
    if (reply == "ok" || reply.rfind("ok ", 0) == 0) {
        if (data)
            *data = reply.size() > 3 ? reply.substr(3) : "";
        return 0;
    }
    // "error ERRNO NAME text"
    int err = 0;
    // For "error 5 EIO ..." the second word is the errno. A missing, zero or non-numeric one
    // becomes EIO.
    std::istringstream in(reply);
    std::string word;
    in >> word >> err;
    return err > 0 ? err : EIO;
}

int FlashMSysTable(const std::string &socket, uint32_t table[16])
{
    std::string data;
    int err = FlashControl(socket, "msys table", &data);
    if (err)
        return err;
    std::istringstream in(data);
    // The data needs at least 16 numbers separated by whitespace; fewer, or a word that is not a
    // number, gives EIO. Extra numbers are ignored, and values are cut to 32 bits.
    for (int i = 0; i < 16; ++i) {
        unsigned long long v = 0;
        if (!(in >> v))
            return EIO;
        table[i] = static_cast<uint32_t>(v);
    }
    return 0;
}

int FlashMSysFormat(const std::string &socket, uint32_t units)
{
    return FlashControl(socket, "msys format " + std::to_string(units));
}

// Always eight counts, e.g. "msys partition 4 2 0 0 0 0 0 0".
int FlashMSysPartition(const std::string &socket, const uint32_t counts[8])
{
    std::string line = "msys partition";
    for (int i = 0; i < 8; ++i)
        line += " " + std::to_string(counts[i]);
    return FlashControl(socket, line);
}

} // namespace quor::sim
