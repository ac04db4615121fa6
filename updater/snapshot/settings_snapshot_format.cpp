/*
 * Writes and parses the snapshot's binary format: a magic prefix, then records, ending with an end
 * record. Each record is a fixed 28-byte big-endian header followed by the path and the data.
 * AppendRecordHead lets a writer emit the header alone and stream the data after it. ParseSnapshot
 * bounds every length against the bytes that remain and requires a root before any entry. It also
 * keeps entry paths relative and inside their root, and rejects bytes after the end record.
 */
#include "updater/snapshot/settings_snapshot_format.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace updt::snapshot {

namespace {

// Type, kind, two padding bytes, mode, uid, gid, path length and data length, in the order
// AppendRecordHead writes them: 28 bytes.
constexpr size_t kHeader = 1 + 1 + 2 + 4 + 4 + 4 + 4 + 8;

void PutU32(std::string *p, uint32_t v)
{
    // Most significant byte first: 0x01020304 is stored as 01 02 03 04.
    for (int s = 24; s >= 0; s -= 8)
        p->push_back((char)((v >> s) & 0xFF));
}

void PutU64(std::string *p, uint64_t v)
{
    PutU32(p, (uint32_t)(v >> 32));
    PutU32(p, (uint32_t)v);
}

uint64_t GetBE(const unsigned char *p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

void AppendRecordHead(std::string *pOut, const Record &r, uint64_t cbData)
{
    pOut->push_back((char)r.type);
    // The kind is stored only for a root record; other types write 0, and the parser checks kind
    // only for roots.
    pOut->push_back((char)(r.type == kRoot ? r.kind : 0));
    pOut->append(2, '\0');
    PutU32(pOut, r.mode);
    PutU32(pOut, r.uid);
    PutU32(pOut, r.gid);
    PutU32(pOut, (uint32_t)r.path.size());
    PutU64(pOut, cbData);
    pOut->append(r.path);
}

void AppendRecord(std::string *pOut, const Record &r)
{
    AppendRecordHead(pOut, r, r.data.size());
    pOut->append(r.data);
}

bool ParseSnapshot(std::string_view bytes, std::vector<Record> *pRecords)
{
    pRecords->clear();
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return false;
    size_t at = sizeof kMagic;
    bool inRoot = false;
    for (;;) {
        // Running out of bytes before an end record fails the parse. at never passes bytes.size(),
        // so this subtraction cannot wrap.
        if (bytes.size() - at < kHeader)
            return false;
        const unsigned char *h = reinterpret_cast<const unsigned char *>(bytes.data()) + at;
        Record r;
        r.type = (RecordType)h[0];
        r.kind = (RootKind)h[1];
        r.mode = (uint32_t)GetBE(h + 4, 4);
        r.uid = (uint32_t)GetBE(h + 8, 4);
        r.gid = (uint32_t)GetBE(h + 12, 4);
        uint64_t cbPath = GetBE(h + 16, 4), cbData = GetBE(h + 20, 8);
        at += kHeader;
        // Each length is compared with what remains instead of being added to at, so huge values
        // cannot overflow. With 10 bytes left, cbPath 8 passes and cbData 3 fails (3 > 2).
        if (cbPath > bytes.size() - at || cbData > bytes.size() - at - cbPath)
            return false;
        r.path = bytes.substr(at, (size_t)cbPath);
        r.data = bytes.substr(at + (size_t)cbPath, (size_t)cbData);
        at += (size_t)(cbPath + cbData);
        switch (r.type) {
        case kEnd:
            // The end record must be the last bytes, and it is not added to pRecords.
            return at == bytes.size();
        case kRoot:
            if (r.kind != kTree && r.kind != kFiles && r.kind != kBackupTargets)
                return false;
            // inRoot is never reset: any entry after the first root is accepted, and an entry
            // before any root fails.
            inRoot = true;
            break;
        case kDir:
        case kFile:
        case kLink:
        case kAbsent:
        case kOther:
            // Paths stay below their root: no "..", no absolute path, no empty component.
            if (!inRoot || r.path.starts_with('/') || r.path.ends_with('/') || r.path.find("//") != r.path.npos ||
                r.path == ".." || r.path.starts_with("../") || r.path.find("/../") != r.path.npos ||
                r.path.ends_with("/..") || r.path.find('\0') != r.path.npos)
                return false;
            break;
        default:
            return false;
        }
        pRecords->push_back(r);
    }
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t w = write(fd, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as failure and is not retried, so the loop cannot spin.
        if (w <= 0)
            return false;
        bytes.remove_prefix((size_t)w);
    }
    return true;
}

} // namespace updt::snapshot
