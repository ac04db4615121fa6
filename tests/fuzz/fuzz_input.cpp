#include "fuzz_input.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quor::fuzz {
namespace {

// The files live in memory (the shared-memory tmpfs where there is one), so that a rewrite's
// sync costs nothing and a campaign does not wear a disk; the folder is made once a process.
std::string MakeDir()
{
    const char *tmp = getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/quor-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        abort();
    return tmpl;
}

// Removed again when the process ends normally (libFuzzer's own end included).
struct TempDir {
    std::string path = MakeDir();
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::string &Dir()
{
    static const TempDir dir;
    return dir.path;
}

const std::string &Write(const std::string &path, const std::string &body)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << body;
    if (!out.flush())
        abort();
    return path;
}

} // namespace

Input Split(const uint8_t *data, size_t size, int nFields)
{
    Input in;
    size_t at = 0;
    for (int i = 0; i < nFields; ++i) {
        size_t end = at;
        while (end < size && data[end] != 0)
            ++end;
        in.fields.emplace_back(reinterpret_cast<const char *>(data) + at, end - at);
        at = end < size ? end + 1 : end;
    }
    in.body.assign(reinterpret_cast<const char *>(data) + at, size - at);
    return in;
}

const std::string &WriteBody(const std::string &body)
{
    static const std::string path = Dir() + "/body";
    return Write(path, body);
}

const std::string &WriteScratch(const std::string &body)
{
    static const std::string path = Dir() + "/scratch";
    return Write(path, body);
}

const std::string &ScratchDir()
{
    return Dir();
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string &body)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at <= body.size();) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos)
            end = body.size();
        lines.push_back(body.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

void Check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace quor::fuzz

// Two calls of the C library that cost a fuzz run more than the parsing it checks: the system
// log (a socket message per line) and the stack the error record keeps of every raise (a
// symbolised backtrace). A target's own definition wins over these. The log line is still
// formatted, so a format that does not match its arguments is still found.
extern "C" __attribute__((weak)) void syslog(int, const char *format, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
}

extern "C" __attribute__((weak)) int backtrace(void **, int)
{
    return 0;
}
