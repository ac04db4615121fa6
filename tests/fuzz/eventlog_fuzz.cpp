// The event log writer on arbitrary files. The first field is the size limit.
// Properties: after a write, a reader finds the records it found before (less the oldest ones
// dropped to make room) and the new one last, or the log was rebuilt and said so; every record
// a reader finds decodes; the file grows past neither its old size nor the limit.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include <quor/eventlog.h>

#include "eventlog/eventlog_internal.h"
#include "fuzz_input.h"

namespace el = quor::eventlog;

namespace {

int gRebuilt = 0;

struct View {
    std::vector<std::string> records; // the bytes of each record, oldest first
    bool decodes = true;              // every one of them decodes
    bool readable = true;
};

// The file as a reader walks it.
View Read(const std::string &path)
{
    View v;
    int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        v.readable = false;
        if (fd >= 0)
            close(fd);
        return v;
    }
    uint32_t head, tail;
    el::ReadHeader(fd, head, tail, false);
    el::Walk(fd, head, tail, st.st_size, [&](uint32_t off, uint32_t len) {
        std::string b(len, '\0');
        v.readable = v.readable && pread(fd, b.data(), len, off) == static_cast<ssize_t>(len);
        el::Record r;
        v.decodes = v.decodes && el::Decode(b, r);
        v.records.push_back(std::move(b));
        return v.records.size() < 100000;
    });
    close(fd);
    return v;
}

// after is what was kept of before (its newest records) and then one record with this text.
bool KeptAndAdded(const std::vector<std::string> &before, const std::vector<std::string> &after, const char *text)
{
    if (after.empty())
        return false;
    el::Record r;
    if (!el::Decode(after.back(), r) || r.text[0] != text)
        return false;
    const std::size_t kept = after.size() - 1;
    return kept <= before.size() && std::equal(after.begin(), after.end() - 1, before.end() - kept);
}

// One append with every property checked.
void Append(const std::string &path, int limit, const char *text)
{
    using quor::fuzz::Check;
    struct stat st;
    Check(stat(path.c_str(), &st) == 0);
    const auto sizeBefore = static_cast<std::size_t>(st.st_size);
    View before = Read(path);
    gRebuilt = 0;
    Check(QUORLogWriteRecord(path.c_str(), 1, 0x11800E02, text, nullptr, nullptr, nullptr) == 0);
    Check(gRebuilt <= 1);
    Check(stat(path.c_str(), &st) == 0);
    Check(static_cast<std::size_t>(st.st_size) <= std::max(sizeBefore, static_cast<std::size_t>(limit)));
    View after = Read(path);
    Check(after.readable && after.decodes);
    // A sound log loses only its oldest records; a damaged one may lose more, but says so.
    Check(KeptAndAdded(before.records, after.records, text) || (gRebuilt == 1 && !after.records.empty()));
    el::Record r;
    Check(el::Decode(after.records.back(), r) && r.text[0] == text);
}

} // namespace

// Counts the messages that say a log was rebuilt.
extern "C" void syslog(int, const char *format, ...)
{
    if (std::strstr(format, "damaged record chain"))
        ++gRebuilt;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    setenv("USERNAME", "f", 1);
    Input in = Split(data, size, 1);
    int limit = std::atoi(in.fields[0].c_str());
    if (limit < 128 || limit > 1 << 20)
        limit = 4096;
    const std::string &path = WriteScratch(in.body);
    el::Limit() = limit;
    Append(path, limit, "fuzz");
    // The log the first append left is sound: the second keeps everything but the oldest.
    gRebuilt = 0;
    Append(path, limit, "second");
    Check(gRebuilt == 0);
    return 0;
}
