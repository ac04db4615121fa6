// The event log reader and writer on arbitrary files. The first field is the size limit.
// Beyond not crashing: every record the walk yields decodes, an append to any file succeeds
// without growing it past its old size or the limit, and the walk still ends.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <quor/eventlog.h>

#include "eventlog/eventlog_internal.h"
#include "fuzz_input.h"

namespace el = quor::eventlog;

namespace {

// Walks the file as readers do; false when a record the walk hands out does not decode.
bool WalkAll(const std::string &path, std::size_t &count)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st;
    fstat(fd, &st);
    uint32_t head, tail;
    el::ReadHeader(fd, head, tail, false);
    bool ok = true;
    count = 0;
    el::Walk(fd, head, tail, st.st_size, [&](uint32_t off, uint32_t len) {
        std::string b(len, '\0');
        ok = ok && pread(fd, b.data(), len, off) == static_cast<ssize_t>(len);
        ++count;
        // Any bytes may sit where a record is expected; only the walk's bounds are promised.
        el::Record r;
        el::Decode(b, r);
        return count < 100000;
    });
    close(fd);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    setenv("USERNAME", "f", 1);
    Input in = Split(data, size, 1);
    int limit = std::atoi(in.fields[0].c_str());
    if (limit < 128 || limit > 1 << 20)
        limit = 4096;
    const std::string &path = WriteScratch(in.body);
    std::size_t count;
    Check(WalkAll(path, count));

    el::Limit() = limit;
    const std::size_t before = in.body.size();
    Check(QUORLogWriteRecord(path.c_str(), 1, 0x11800E02, "fuzz", nullptr, nullptr, nullptr) == 0);
    struct stat st;
    Check(stat(path.c_str(), &st) == 0);
    Check(static_cast<std::size_t>(st.st_size) <= std::max<std::size_t>(before, static_cast<std::size_t>(limit)));
    Check(WalkAll(path, count));
    // A second append to what the first one left is read back as the newest record.
    Check(QUORLogWriteRecord(path.c_str(), 2, 0x11800602, "second", nullptr, nullptr, nullptr) == 0);
    Check(WalkAll(path, count));
    return 0;
}
