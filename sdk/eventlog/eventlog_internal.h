// The event log file format, kept in one place: the header, the record layout and the walk
// from the oldest record to the newest. Writers, the shrink and the tests read files only
// through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quor::eventlog {

constexpr uint32_t kDataStart = 16;    // first record offset; also head and tail of an empty log
constexpr uint32_t kRecordHeader = 24; // fixed part of a record before its texts
constexpr uint32_t kWrapMarker = 2;    // bytes a zero length takes at the end of the data
constexpr char kMagic[4] = {'Q', 'U', 'O', 'R'};
constexpr int kDefaultLimit = 0x10000;
constexpr std::size_t kUserNameMax = 255;

inline void PutBe16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void PutBe32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline uint32_t GetBe16(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}
inline uint32_t GetBe32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// One event as it is stored.
struct Record {
    uint16_t level = 0;
    uint32_t time = 0;
    uint32_t code = 0;
    std::string program, user, text[4];
};

// The bytes of a record; false when a text or the whole does not fit a 16-bit length.
bool Encode(const Record &r, std::string &out);
// A record read back; false when the lengths inside disagree with its size.
bool Decode(std::string_view bytes, Record &r);

// Head and tail from a header; a file without the magic is given a fresh header first.
// Offsets that cannot be read, or that point outside the file or before the first record,
// read as an empty log (16, 16). 0, or -1 when a fresh header cannot be written (logged).
// With repair false a file without the magic reads as empty and is left as it is.
int ReadHeader(int fd, uint32_t &head, uint32_t &tail, bool repair = true);
// Writes a whole header (magic, zero, head, tail); 0 or -1.
int WriteHeader(int fd, uint32_t head, uint32_t tail);

// What starts at off: a whole record of consistent lengths (its length in len), the end of
// the data (a wrap marker, or the end of the file), or bytes that are neither.
enum class At { Record, End, Damaged };
At RecordAt(int fd, uint32_t off, off_t fileSize, uint32_t &len);

// The length stored at off: 1 with a whole record there, 0 at the wrap marker or where no
// record starts (unreadable, damaged, past the file end).
inline int LengthAt(int fd, uint32_t off, off_t fileSize, uint32_t &len)
{
    return RecordAt(fd, off, fileSize, len) == At::Record ? 1 : 0;
}

// Calls visit(offset, length) for every record from head to tail, oldest first, following
// the wrap marker once. visit returns false to stop. Ends at tail, or at a damaged spot.
template <class Visit> void Walk(int fd, uint32_t head, uint32_t tail, off_t fileSize, Visit visit)
{
    bool wrapped = tail < head;
    uint32_t pos = head;
    for (;;) {
        if (!wrapped && pos >= tail)
            return;
        uint32_t len;
        if (LengthAt(fd, pos, fileSize, len) == 0 || (!wrapped && pos + len > tail)) {
            if (!wrapped)
                return;
            wrapped = false;
            pos = kDataStart;
            continue;
        }
        if (!visit(pos, len))
            return;
        pos += len;
    }
}

// The records a walk from head reaches, judged strictly: every length inside the file, every
// record whole, the older part ending at the wrap marker or the file end and the newer part
// ending exactly at tail. Where that does not hold, head and tail here cover the records that
// are sound, and marker, when not 0, is where the older part has to end: the damaged bytes
// there would otherwise send a walk astray.
struct Chain {
    uint32_t head = kDataStart, tail = kDataStart;
    uint32_t marker = 0;
    bool intact = true;
};
Chain CheckChain(int fd, uint32_t head, uint32_t tail, off_t fileSize);

// Size limit of the next append, chosen by QUORLogSet1.
int &Limit();

// Name of the user with this id from the user database; false when none is found.
bool UserNameForUid(uid_t uid, std::string &name);

} // namespace quor::eventlog

namespace quor::eventlog {

struct LogClass {
    const char *fileKey; // key of the file in the configuration
    const char *sizeKey; // key of its size limit
    const char *file;    // the file when the key is absent
    int defaultLimit;    // the limit when the key is absent
};

// The row of a class for writing events; nullptr for class 4 and outside 1..8.
const LogClass *ClassOf(int logClass);
// The file QUORLogChangeSize works on for a class (class 2 has a file of its own there);
// nullptr for class 4 and outside 1..8.
const char *ResizeFileOf(int logClass);

} // namespace quor::eventlog
