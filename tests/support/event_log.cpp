/*
 * Reads an event log file back as decoded records: it reads head and tail from the header, then
 * walks the records between them, reading each with pread and decoding it. In Strict mode a short
 * read or failed decode is a gtest failure, but the record is still appended. In Lenient mode such
 * a record is dropped.
 */
#include "support/event_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quor::test {

std::vector<quor::eventlog::Record> ReadEvents(const std::string &path, EventRead mode)
{
    namespace el = quor::eventlog;
    std::vector<el::Record> out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return out;
    struct stat st;
    fstat(fd, &st);
    uint32_t head, tail;
    el::ReadHeader(fd, head, tail, false);
    el::Walk(fd, head, tail, st.st_size, [&](uint32_t off, uint32_t len) {
        std::string b(len, '\0');
        el::Record r;
        if (mode == EventRead::Strict) {
            EXPECT_EQ(pread(fd, b.data(), len, off), static_cast<ssize_t>(len))
                << "short read of the record at " << off;
            EXPECT_TRUE(el::Decode(b, r)) << "torn or damaged record at " << off;
            out.push_back(r);
        } else if (pread(fd, b.data(), len, off) == static_cast<ssize_t>(len) && el::Decode(b, r)) {
            out.push_back(r);
        }
        return true;
    });
    close(fd);
    return out;
}

} // namespace quor::test
