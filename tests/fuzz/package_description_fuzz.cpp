// The package's version description ("VERSION") on arbitrary bytes: lines of any length, NUL
// bytes, keys repeated or missing, numbers that overflow. Properties:
// - the description is read exactly when it is within its bounds (whole file and every line);
// - a value read for a key fits the buffer the analysis gives that key, is one line's trimmed
//   text after that key, and holds no line end or NUL;
// - the package side of the admission either admits or refuses with the run error of the
//   step that failed (7 description, 9 model, 10 not newer, 12 other model, 13 major version);
// - memory stays bounded: what the reading and the admission allocate does not grow with the
//   input (a fixed cap, checked through the allocator's hooks where a sanitizer provides them).
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_input.h"
#include "updater/analysis/analysis_internal.h"
#include "updater/run/run_error.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *)) __attribute__((weak));

namespace {

using quor::fuzz::Check;

size_t gAllocated = 0;
bool gCounting = false;

void OnMalloc(const volatile void *, size_t size)
{
    if (gCounting)
        gAllocated += size;
}
void OnFree(const volatile void *) {}

// The description as a file of this process in memory, reached by a path as the run reaches it.
const std::string &Path(const std::string &body)
{
    static int fd = memfd_create("VERSION", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    Check(fd >= 0 && ftruncate(fd, 0) == 0 &&
          pwrite(fd, body.data(), body.size(), 0) == static_cast<ssize_t>(body.size()));
    return path;
}

bool WithinBounds(std::string_view text)
{
    if (text.size() >= updt::kDescriptionMax)
        return false;
    for (const std::string &line : quor::fuzz::Lines(std::string(text)))
        if (line.size() > updt::kDescriptionLineMax)
            return false;
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Some line of the text names the key before the value, which is its trimmed tail.
bool ValueOfSomeLine(std::string_view text, const char *szKey, std::string_view value)
{
    for (std::string line : quor::fuzz::Lines(std::string(text))) {
        // A line is read as a C string would show it: up to its first NUL byte.
        line.resize(std::strlen(line.c_str()));
        size_t at = line.rfind(value);
        while (at != std::string::npos) {
            std::string_view before(line.data(), at), after(line.data() + at + value.size(),
                                                            line.size() - at - value.size());
            bool tail = true;
            for (char c : after)
                tail = tail && (IsBlank(c) || c == '"');
            if (tail && before.find(szKey) != std::string_view::npos && before.find('=') != std::string_view::npos)
                return true;
            at = at == 0 ? std::string::npos : line.rfind(value, at - 1);
        }
    }
    return false;
}

// A key's value through the analysis's reader, with its properties. False when unreadable.
bool Get(const updt::PackageDescription &d, const char *szKey, char *buf, size_t size)
{
    std::memset(buf, 0x55, size);
    gCounting = true;
    int n = updt::DescriptionValue(d, szKey, buf, size);
    gCounting = false;
    Check(n >= -1 && n <= static_cast<int>(size));
    if (n <= 0)
        return false;
    std::string_view value(buf, static_cast<size_t>(n) - 1);
    Check(buf[n - 1] == '\0' && value.find('\0') == std::string_view::npos && value.find('\n') == std::string_view::npos);
    Check(value.empty() || ValueOfSomeLine(std::string_view(d.text, d.len), szKey, value));
    return true;
}

// The package side of the admission, against an installed 3.0 build 900 of model "quorvane".
int Admit(const updt::PackageDescription &d)
{
    char unique[33], major[5], minor[5], phase[17], build[9], extract[128];
    if (!Get(d, "unique", unique, sizeof unique))
        return RUN_ERR_PACKAGE_MODEL;
    if (!Get(d, "majorversion", major, sizeof major) || !Get(d, "minorversion", minor, sizeof minor) ||
        !Get(d, "buildphase", phase, sizeof phase) || !Get(d, "buildnumber", build, sizeof build))
        return RUN_ERR_PACKAGE_VERSION;
    int64_t kb = -1;
    bool plain = Get(d, "extractsize", extract, sizeof extract) && updt::PlainDecimal(extract, kb);
    if (!plain)
        return RUN_ERR_PACKAGE_VERSION;
    Check(kb >= 0);
    const int64_t newMajor = updt::VersionNumber(major), newBuild = updt::VersionNumber(build);
    // Four and eight digits: no value overflows the int the analysis keeps them in.
    Check(newMajor >= 0 && newMajor <= 9999 && newBuild >= 0 && newBuild <= 99999999);
    if (newMajor == 0 || newBuild == 0)
        return RUN_ERR_PACKAGE_VERSION;
    if (newMajor <= 1)
        return RUN_ERR_MAJOR_VERSION;
    if (newBuild <= 900)
        return RUN_ERR_NOT_NEWER;
    if (!unique[0] || strncasecmp("quorvane", unique, 32) != 0)
        return RUN_ERR_OTHER_MODEL;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks &&
                               __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    const std::string body(reinterpret_cast<const char *>(data), size);
    const std::string &path = Path(body);

    static updt::PackageDescription desc;
    // What the reading and the key lookups allocate (the checks here are not counted): they
    // work in the description's fixed buffer and the value buffers, a few small blocks at
    // most, however long the lines.
    gAllocated = 0;
    gCounting = true;
    int read = updt::ReadPackageDescription(path.c_str(), desc);
    gCounting = false;
    int rc = read == 0 ? Admit(desc) : RUN_ERR_PACKAGE_VERSION;
    Check(!hooked || gAllocated <= 4096);

    Check((read == 0) == WithinBounds(body));
    if (read == 0)
        Check(desc.len == body.size() && std::memcmp(desc.text, body.data(), body.size()) == 0);
    Check(rc == 0 || rc == RUN_ERR_PACKAGE_VERSION || rc == RUN_ERR_PACKAGE_MODEL || rc == RUN_ERR_NOT_NEWER ||
          rc == RUN_ERR_OTHER_MODEL || rc == RUN_ERR_MAJOR_VERSION);
    return 0;
}
