#include <quor/error.h>
#include <quor/eventlog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "eventlog/eventlog_internal.h"
#include "internal/owned.h"

namespace quor::eventlog {
namespace {

constexpr int kOpenTries = 10;
// The lock is asked for every 50 ms for the same ten seconds as ten tries a second apart:
// writers queue behind each other without sleeping a whole second per turn.
constexpr int kLockPolls = 200;
constexpr useconds_t kLockPollUs = 50000;

int WriteAll(int fd, const void *buf, std::size_t len, uint32_t off)
{
    const char *p = static_cast<const char *>(buf);
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        p += n;
        len -= static_cast<std::size_t>(n);
        off += static_cast<uint32_t>(n);
    }
    return 0;
}

int StoreHead(int fd, uint32_t head)
{
    unsigned char b[4];
    PutBe32(b, head);
    if (WriteAll(fd, b, 4, 8) != 0 || fdatasync(fd) != 0) {
        syslog(LOG_ERR, "sdk/quorlog1.c: line 160");
        return -1;
    }
    return 0;
}

int StoreTail(int fd, uint32_t tail)
{
    unsigned char b[4];
    PutBe32(b, tail);
    if (fdatasync(fd) != 0 || WriteAll(fd, b, 4, 12) != 0) {
        syslog(LOG_ERR, "sdk/quorlog1.c: line 138");
        return -1;
    }
    return 0;
}

int WriteMarker(int fd, uint32_t at, const char *failText)
{
    const unsigned char zero[kWrapMarker] = {};
    if (WriteAll(fd, zero, sizeof zero, at) != 0) {
        syslog(LOG_ERR, "%s", failText);
        return -1;
    }
    return 0;
}

// The descriptor of the log, locked when the lock could be had within ten seconds. A file
// replaced by a shrink while this process waited is opened again, so that no record goes
// into the file that was just replaced.
int OpenLocked(const char *path, UniqueFd &fd)
{
    for (int reopen = 0; reopen < kOpenTries; ++reopen) {
        int tries = 0;
        while (fd.reset(open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600)), !fd.ok()) {
            if (++tries >= kOpenTries) {
                syslog(LOG_ERR, "logfile %s open error while writing!", path);
                return -1;
            }
            sleep(1);
        }
        bool locked = false;
        for (int i = 0; i < kLockPolls && !(locked = flock(fd.get(), LOCK_EX | LOCK_NB) == 0); ++i)
            usleep(kLockPollUs);
        struct stat held, named;
        if (!locked || fstat(fd.get(), &held) != 0)
            return 0;
        if (stat(path, &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            return 0;
        fd.close();
    }
    return 0;
}

// Drops records from head until more than need bytes are free before it, counting from
// `free`. 1 when enough was freed, 0 when the wrap marker (or a damaged record) came first,
// -1 when head could not be stored.
int DropFromHead(int fd, uint32_t &head, uint32_t stop, bool wrapped, uint32_t &free, uint32_t need)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    while (free <= need) {
        uint32_t len;
        if ((!wrapped && head >= stop) || LengthAt(fd, head, st.st_size, len) == 0 || (!wrapped && head + len > stop))
            return 0;
        head += len;
        free += len;
        if (StoreHead(fd, head) != 0)
            return -1;
    }
    return 1;
}

// The unwrapped case: [head, tail) holds the records and everything before head is free.
int AppendUnwrapped(int fd, uint32_t &head, uint32_t &tail, const std::string &rec, uint32_t limit)
{
    uint32_t len = static_cast<uint32_t>(rec.size());
    if (static_cast<uint64_t>(tail) + len + kWrapMarker <= limit) {
        if (WriteAll(fd, rec.data(), len, tail) != 0) {
            syslog(LOG_ERR, "sdk/quorlog1.c : line 335");
            return -1;
        }
        tail += len;
        return StoreTail(fd, tail);
    }
    // The marker needs two bytes below the limit. A tail closer to the limit than that (a log
    // shrunk to a limit its records fill exactly) ends the data at the end of the file
    // instead, which a reader takes for the marker: the file never grows past the limit.
    if (static_cast<uint64_t>(tail) + kWrapMarker <= limit) {
        if (WriteMarker(fd, tail, "sdk/quorlog1.c : lline 349") != 0)
            return -1;
    } else if (ftruncate(fd, tail) != 0) {
        syslog(LOG_ERR, "sdk/quorlog1.c : lline 349");
        return -1;
    }
    uint32_t free = head - kDataStart;
    int r = DropFromHead(fd, head, tail, false, free, len);
    if (r < 0)
        return -1;
    if (r == 0 || head >= tail) {
        // Every record had to go: the log starts over at 16.
        head = kDataStart;
        if (StoreHead(fd, head) != 0)
            return -1;
    }
    if (WriteAll(fd, rec.data(), len, kDataStart) != 0) {
        syslog(LOG_ERR, "sdk/quorlog1.c : line 371");
        return -1;
    }
    tail = kDataStart + len;
    return StoreTail(fd, tail);
}

// The wrapped case: records in [head, marker) and [16, tail); the gap between is free.
int AppendWrapped(int fd, uint32_t &head, uint32_t &tail, const std::string &rec, uint32_t limit)
{
    uint32_t len = static_cast<uint32_t>(rec.size());
    uint32_t gap = head - tail;
    int r = DropFromHead(fd, head, 0, true, gap, len);
    if (r < 0)
        return -1;
    if (r == 0) {
        // The oldest part is used up: what is left is [16, tail), not wrapped any more.
        head = kDataStart;
        if (StoreHead(fd, head) != 0)
            return -1;
        return AppendUnwrapped(fd, head, tail, rec, limit);
    }
    if (WriteAll(fd, rec.data(), len, tail) != 0) {
        syslog(LOG_ERR, "sdk/quorlog1.c : lline 432");
        return -1;
    }
    tail += len;
    return StoreTail(fd, tail);
}

// A log whose header is sound but whose records do not lead from head to tail is cut back to
// the records that do, before anything is added: otherwise the new record lands where no
// reader gets to, or a marker goes past the limit. 0, or -1 when the repair cannot be stored.
int RepairChain(int fd, const char *path, uint32_t &head, uint32_t &tail)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    Chain c = CheckChain(fd, head, tail, st.st_size);
    if (c.intact)
        return 0;
    syslog(LOG_ERR, "%s:%d event log %s: damaged record chain (head %u, tail %u), kept the records from %u to %u",
           QUOR_FILE, __LINE__, path, head, tail, c.head, c.tail);
    if (c.marker != 0 && WriteMarker(fd, c.marker, "sdk/quorlog1.c: line 104") != 0)
        return -1;
    if (WriteHeader(fd, c.head, c.tail) != 0 || fdatasync(fd) != 0) {
        syslog(LOG_ERR, "sdk/quorlog1.c: line 104");
        return -1;
    }
    head = c.head;
    tail = c.tail;
    return 0;
}

std::string UserName()
{
    std::string name;
    if (const char *env = getenv("USERNAME"))
        name = env;
    else if (!UserNameForUid(geteuid(), name))
        name.clear();
    if (name == "root")
        name = "admin";
    if (name.size() > kUserNameMax)
        name.resize(kUserNameMax);
    return name;
}

} // namespace
} // namespace quor::eventlog

extern "C" int QUORLogWriteRecord(const char *szPath, int level, uint32_t eventCode, const char *szStr1,
                                  const char *szStr2, const char *szStr3, const char *szStr4)
{
    using namespace quor::eventlog;
    if (!szPath) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    Record r;
    r.level = static_cast<uint16_t>(level);
    r.time = static_cast<uint32_t>(time(nullptr));
    r.code = eventCode;
    r.program = program_invocation_short_name;
    r.user = UserName();
    const char *texts[4] = {szStr1, szStr2, szStr3, szStr4};
    for (int i = 0; i < 4; ++i)
        r.text[i] = texts[i] ? texts[i] : "";
    std::string rec;
    int limit = Limit();
    // A record that cannot fit an empty log is refused before the file is touched.
    if (!Encode(r, rec) || limit < 0 || rec.size() + kDataStart + kWrapMarker > static_cast<uint32_t>(limit)) {
        syslog(LOG_ERR, "%s:%d event of %zu bytes does not fit log file %s of %d bytes", QUOR_FILE, __LINE__,
               rec.size(), szPath, limit);
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }

    quor::UniqueFd fd;
    if (OpenLocked(szPath, fd) != 0) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    uint32_t head, tail;
    int rc = ReadHeader(fd.get(), head, tail);
    if (rc == 0)
        rc = RepairChain(fd.get(), szPath, head, tail);
    if (rc == 0)
        rc = tail < head ? AppendWrapped(fd.get(), head, tail, rec, static_cast<uint32_t>(limit))
                         : AppendUnwrapped(fd.get(), head, tail, rec, static_cast<uint32_t>(limit));
    if (rc == 0)
        fchmod(fd.get(), 0600);
    flock(fd.get(), LOCK_UN);
    if (fd.close() != 0 && rc == 0) {
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
        return -1;
    }
    if (rc != 0)
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
    return rc;
}
