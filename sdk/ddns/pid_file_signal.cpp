/*
 * Reads a daemon's pid file and signals the process it names, reporting each way this can fail as
 * a distinct PidSignal. The file is read up to a fixed size and trimmed of blanks. Its text must
 * be a plain decimal number, and only ids from 2 to INT_MAX ever reach kill().
 */
#include "ddns/pid_file_signal.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "internal/owned.h"

namespace quor::svc {

namespace {

constexpr std::size_t kPidTextMax = 1023;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A pid file holds one decimal id, perhaps with blanks around it; anything else is no id.
long parse_pid(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    long pid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // from_chars accepts a minus sign for long, so the sign is refused here: " -5 " yields 0
    // rather than -5.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || text.front() == '-')
        return 0;
    return pid;
}

} // namespace

PidSignal signal_pid_file(const char *path, int sig)
{
    quor::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT ? PidSignal::NoFile : PidSignal::OpenFailed;
    char text[kPidTextMax + 1] = {};
    std::size_t got = 0;
    // Reads are retried on EINTR and stop at end of file or on an error. A longer file is parsed
    // from its first 1023 bytes only.
    while (got < kPidTextMax) {
        ssize_t n = ::read(fd.get(), text + got, kPidTextMax - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0)
        return PidSignal::Empty;
    long pid = parse_pid(std::string_view(text, got));
    // 0 and negative ids address process groups or every process, and 1 is init.
    if (pid <= 1 || pid > INT_MAX)
        return PidSignal::NoPid;
    if (::kill(static_cast<pid_t>(pid), sig) == 0)
        return PidSignal::Sent;
    return errno == ESRCH ? PidSignal::Stale : PidSignal::Failed;
}

} // namespace quor::svc
