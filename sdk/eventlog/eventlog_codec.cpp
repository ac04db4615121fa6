#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "eventlog/eventlog_internal.h"

namespace quor::eventlog {

bool Encode(const Record &r, std::string &out)
{
    const std::string *texts[6] = {&r.program, &r.user, &r.text[0], &r.text[1], &r.text[2], &r.text[3]};
    std::size_t total = kRecordHeader;
    for (const std::string *t : texts) {
        if (t->size() > 0xFFFF)
            return false;
        total += t->size();
    }
    if (total > 0xFFFF)
        return false;
    unsigned char h[kRecordHeader];
    PutBe16(h, static_cast<uint32_t>(total));
    PutBe16(h + 2, r.level);
    PutBe32(h + 4, r.time);
    PutBe16(h + 8, static_cast<uint32_t>(r.program.size()));
    PutBe16(h + 10, static_cast<uint32_t>(r.user.size()));
    PutBe32(h + 12, r.code);
    for (int i = 0; i < 4; ++i)
        PutBe16(h + 16 + 2 * i, static_cast<uint32_t>(r.text[i].size()));
    out.assign(reinterpret_cast<const char *>(h), sizeof h);
    for (const std::string *t : texts)
        out += *t;
    return true;
}

bool Decode(std::string_view bytes, Record &r)
{
    if (bytes.size() < kRecordHeader)
        return false;
    const auto *h = reinterpret_cast<const unsigned char *>(bytes.data());
    if (GetBe16(h) != bytes.size())
        return false;
    uint32_t lens[6] = {GetBe16(h + 8),  GetBe16(h + 10), GetBe16(h + 16),
                        GetBe16(h + 18), GetBe16(h + 20), GetBe16(h + 22)};
    std::size_t sum = kRecordHeader;
    for (uint32_t l : lens)
        sum += l;
    if (sum != bytes.size())
        return false;
    r.level = static_cast<uint16_t>(GetBe16(h + 2));
    r.time = GetBe32(h + 4);
    r.code = GetBe32(h + 12);
    std::string *texts[6] = {&r.program, &r.user, &r.text[0], &r.text[1], &r.text[2], &r.text[3]};
    std::size_t at = kRecordHeader;
    for (int i = 0; i < 6; ++i) {
        texts[i]->assign(bytes.substr(at, lens[i]));
        at += lens[i];
    }
    return true;
}

int WriteHeader(int fd, uint32_t head, uint32_t tail)
{
    unsigned char h[kDataStart] = {};
    std::memcpy(h, kMagic, sizeof kMagic);
    PutBe32(h + 8, head);
    PutBe32(h + 12, tail);
    return pwrite(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) ? 0 : -1;
}

int ReadHeader(int fd, uint32_t &head, uint32_t &tail, bool repair)
{
    unsigned char h[kDataStart];
    ssize_t n = pread(fd, h, sizeof h, 0);
    if (n < static_cast<ssize_t>(sizeof kMagic) || std::memcmp(h, kMagic, sizeof kMagic) != 0) {
        head = tail = kDataStart;
        if (repair && WriteHeader(fd, head, tail) != 0) {
            syslog(LOG_ERR, "sdk/quorlog1.c: line 99");
            return -1;
        }
        return 0;
    }
    struct stat st {};
    if (n == static_cast<ssize_t>(sizeof h) && fstat(fd, &st) == 0) {
        head = GetBe32(h + 8);
        tail = GetBe32(h + 12);
    } else {
        // A header cut short starts over like one whose offsets lead nowhere: an append would
        // otherwise leave a head of zero in front of its record.
        head = tail = 0;
    }
    if (head < kDataStart || tail < kDataStart || head > st.st_size || tail > st.st_size) {
        // Offsets that lead nowhere: the log starts over, and says so on disk, so that the next
        // reader does not follow them either.
        head = tail = kDataStart;
        if (repair && WriteHeader(fd, head, tail) != 0) {
            syslog(LOG_ERR, "sdk/quorlog1.c: line 104");
            return -1;
        }
    }
    return 0;
}

At RecordAt(int fd, uint32_t off, off_t fileSize, uint32_t &len)
{
    // Offsets are 32-bit: a record must end where one can still point.
    const off_t end = std::min<off_t>(fileSize, UINT32_MAX);
    unsigned char h[kRecordHeader];
    if (off < kDataStart)
        return At::Damaged;
    if (static_cast<off_t>(off) + 2 > end)
        return At::End;
    if (pread(fd, h, 2, off) != 2)
        return At::Damaged;
    len = GetBe16(h);
    if (len == 0)
        return At::End;
    if (len < kRecordHeader || static_cast<off_t>(off) + len > end ||
        pread(fd, h, sizeof h, off) != static_cast<ssize_t>(sizeof h))
        return At::Damaged;
    uint32_t sum = kRecordHeader + GetBe16(h + 8) + GetBe16(h + 10);
    for (int i = 0; i < 4; ++i)
        sum += GetBe16(h + 16 + 2 * i);
    return sum == len ? At::Record : At::Damaged;
}

Chain CheckChain(int fd, uint32_t head, uint32_t tail, off_t fileSize)
{
    Chain c;
    uint32_t len;
    // The records before tail, from `from`: where the first one that does not end by tail is.
    auto upTo = [&](uint32_t from) {
        uint32_t pos = from;
        while (pos < tail && RecordAt(fd, pos, fileSize, len) == At::Record && pos + len <= tail)
            pos += len;
        return pos;
    };
    c.head = head;
    if (head <= tail) {
        c.tail = upTo(head);
        c.intact = c.tail == tail;
        return c;
    }
    // Wrapped: the older part runs from head to the marker (or the file end), the newer part
    // from the first record offset to tail.
    uint32_t pos = head;
    At at;
    while ((at = RecordAt(fd, pos, fileSize, len)) == At::Record)
        pos += len;
    if (at == At::Damaged)
        c.marker = pos;
    c.tail = upTo(kDataStart);
    c.intact = c.marker == 0 && c.tail == tail;
    return c;
}

int &Limit()
{
    static int limit = kDefaultLimit;
    return limit;
}

} // namespace quor::eventlog
