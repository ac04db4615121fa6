#include "updater/analysis/analysis_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "internal/owned.h"
#include "internal/file_text.h"

namespace updt {

namespace {

// Every line within the bound; the last line may lack its line end.
bool LinesWithinBound(std::string_view text)
{
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::size_t len = nl == std::string_view::npos ? text.size() : nl;
        if (len > kDescriptionLineMax)
            return false;
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    return true;
}

} // namespace

int ReadPackageDescription(const char *szPath, PackageDescription &d)
{
    d.len = 0;
    // The package directory is another program's: a FIFO there must not hold the run.
    quor::UniqueFd f(open(szPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (f.get() < 0 || fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // One byte beyond the bound tells a description that is too long, whatever its size says
    // (a sparse file may claim any size and still grow while it is read).
    char *p = d.text;
    std::size_t left = sizeof d.text;
    for (;;) {
        ssize_t n = read(f.get(), p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
        if (left == 0)
            return -1;
    }
    d.len = sizeof d.text - left;
    return LinesWithinBound(std::string_view(d.text, d.len)) ? 0 : -1;
}

int DescriptionValue(const PackageDescription &d, const char *szKey, char *buf, std::size_t size)
{
    // The rules of the settings files' reader: the first line that names the key and carries
    // a value, trimmed; a value that does not fit is unreadable.
    std::string_view text(d.text, d.len);
    const std::string_view key(szKey);
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
        text.remove_prefix(line.size());
        if (!quor::file::key_line_matches(line, key))
            continue;
        quor::file::KeyLine kl;
        quor::file::split_key_line(line, kl);
        if (kl.value.empty())
            continue;
        std::string_view value = quor::file::trim(kl.value);
        if (value.size() + 1 > size)
            return -1;
        std::memcpy(buf, value.data(), value.size());
        buf[value.size()] = '\0';
        return static_cast<int>(value.size() + 1);
    }
    return 0;
}

bool PlainDecimal(const char *sz, int64_t &value)
{
    if (!*sz)
        return false;
    int64_t n = 0;
    for (; *sz; ++sz) {
        if (*sz < '0' || *sz > '9')
            return false;
        // Beyond the range: held at the top, a size no disk has, which the room check refuses.
        if (n > (INT64_MAX - 9) / 10)
            n = INT64_MAX;
        else
            n = n * 10 + (*sz - '0');
    }
    value = n;
    return true;
}

} // namespace updt
