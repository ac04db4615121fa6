/*
 * Shrinks an event log to a given size by dropping its oldest records. QUORLogChangeSize picks the
 * class's file, waits for the writers' lock, walks the records oldest first and skips them until
 * the skipped bytes reach the excess. It then writes a new header and the kept records through the
 * rewrite, whose commit replaces the file. The result is never wrapped: the kept records follow
 * the header in order.
 */
#include <quor/error.h>
#include <quor/eventlog.h>

#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "eventlog/eventlog_internal.h"
#include "internal/file_rewrite.h"

namespace {

constexpr int kLockPolls = 200;
constexpr useconds_t kLockPollUs = 50000;

int ReadAt(int fd, std::string &buf, uint32_t off, uint32_t len)
{
    buf.resize(len);
    std::size_t got = 0;
    // Reads until len bytes are in; an error or end of file before that fails, so no partial
    // record is copied.
    while (got < len) {
        ssize_t n = pread(fd, buf.data() + got, len - got, off + got);
        if (n <= 0)
            return -1;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

extern "C" int QUORLogChangeSize(int newSize, int logClass)
{
    using namespace quor::eventlog;
    const char *path = ResizeFileOf(logClass);
    if (!path) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        syslog(LOG_ERR, "QUORLogChangeSize : logfile %s not existed", path);
        // A missing log is no error: there is nothing to shrink.
        return 0;
    }
    if (st.st_size <= newSize)
        return 0;

    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(path) < 0)
        return -1;
    int fd = rw.input().fd();
    // Writers hold the same lock while they append; a writer that waited for it finds the
    // file replaced and opens the new one.
    for (int i = 0; i < kLockPolls && flock(fd, LOCK_EX | LOCK_NB) != 0; ++i)
        usleep(kLockPollUs);
    // Sized again after the wait, since writers may have appended meanwhile.
    if (fstat(fd, &st) != 0) {
        QUOR_ERR(QUOR_ERR_STAT_FAILED);
        return -1;
    }
    if (st.st_size <= newSize)
        return 0;
    const off_t excess = st.st_size - newSize;

    uint32_t head, tail;
    // Without repair nothing is written to the source; a file without the magic reads as empty
    // (16, 16), so no record is kept.
    ReadHeader(fd, head, tail, false);
    // The oldest records go until the file is small enough; the rest are kept whatever
    // their length.
    std::vector<std::pair<uint32_t, uint32_t>> kept;
    off_t skipped = 0;
    uint32_t total = 0;
    Walk(fd, head, tail, st.st_size, [&](uint32_t off, uint32_t len) {
        // Example: 70000 bytes shrunk to 65536 gives an excess of 4464; with 100-byte records the
        // 45 oldest go, since 4500 reaches 4464.
        if (skipped < excess) {
            skipped += len;
        } else {
            kept.emplace_back(off, len);
            total += len;
        }
        return true;
    });

    std::string bytes(kDataStart, '\0');
    std::copy(std::begin(kMagic), std::end(kMagic), bytes.begin());
    PutBe32(reinterpret_cast<unsigned char *>(bytes.data()) + 8, kDataStart);
    // Head is 16 and tail is 16 plus the kept bytes; bytes 4 to 7 stay zero.
    PutBe32(reinterpret_cast<unsigned char *>(bytes.data()) + 12, kDataStart + total);
    if (rw.write(bytes) < 0) {
        syslog(LOG_ERR, "sdk/quorlog1.c : line 533");
        return -1;
    }
    std::string rec;
    for (auto [off, len] : kept) {
        if (ReadAt(fd, rec, off, len) != 0) {
            QUOR_ERR(QUOR_ERR_FILE_READ_FAILED);
            return -1;
        }
        if (rw.write(rec) < 0) {
            syslog(LOG_ERR, "sdk/quorlog1.c : line 533");
            return -1;
        }
    }
    if (rw.commit() < 0)
        return -1;
    chmod(path, 0600);
    return 0;
}
