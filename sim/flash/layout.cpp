// The layout file: flash geometry and the partition table the server starts from.
#include "sim/flash/flash_client.h"

#include "mtd/mtd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quor::sim::flash {

namespace {

// Base 0 accepts decimal, hex with 0x, or octal with a leading 0. A sign is refused up front
// because strtoull would turn "-1" into the largest value; trailing text and out-of-range values
// also fail.
bool ParseNumber(const std::string &text, uint64_t *value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    *value = v;
    return true;
}

// Returns false so callers can write "return Fail(...)"; error may be null.
bool Fail(std::string *error, const std::string &why)
{
    if (error)
        *error = why;
    return false;
}

// In msys mode the fixed unit geometry overwrites base, size and erase size, and the partitions
// are placed back to back. For example, with sizes of 2 and 3 units, mtd1 starts two units in.
// Otherwise every partition needs an explicit address, must be erase-block aligned, and must lie
// inside [base, base + size).
bool Check(Layout &l, std::string *error)
{
    if (l.msys) {
        l.base = 0;
        l.size = uint64_t(QUOR_MSYS_UNITS) * QUOR_MSYS_UNIT_SIZE;
        l.erase_size = QUOR_MSYS_UNIT_SIZE;
        // devices is a map keyed by number, so eight entries whose first key is 0 and last is 7
        // means exactly mtd0 to mtd7.
        if (l.devices.size() != QUOR_MSYS_PARTITIONS || l.devices.begin()->first != 0 ||
            l.devices.rbegin()->first != QUOR_MSYS_PARTITIONS - 1)
            return Fail(error, "msys layout needs mtd0 to mtd7");
        uint64_t next = 0;
        for (auto &[n, p] : l.devices) {
            if (p.size % QUOR_MSYS_UNIT_SIZE != 0)
                return Fail(error, "mtd" + std::to_string(n) + ": size is not a multiple of 16384");
            // UINT64_MAX is the mark Parse stores for a '-' address; a given address must equal
            // the end of the previous partition.
            if (p.address != UINT64_MAX && p.address != next)
                return Fail(error, "mtd" + std::to_string(n) + ": msys partitions follow each other");
            p.address = next;
            next += p.size;
        }
        // Units left after the last partition stay unpartitioned.
        if (next > l.size)
            return Fail(error, "msys partitions exceed 967 units");
        return true;
    }
    if (l.erase_size == 0 || l.size == 0 || l.size % l.erase_size != 0)
        return Fail(error, "size must be a non-zero multiple of erasesize");
    // A flash ending exactly at 4 GiB still passes.
    if (l.base + l.size > (uint64_t(1) << 32))
        return Fail(error, "flash exceeds the 32-bit address space");
    for (auto &[n, p] : l.devices) {
        std::string dev = "mtd" + std::to_string(n);
        if (p.address == UINT64_MAX)
            return Fail(error, dev + ": address '-' is for msys only");
        // Checking address >= base first means the subtraction that follows cannot wrap.
        if (p.address < l.base || p.address - l.base + p.size > l.size)
            return Fail(error, dev + ": outside the flash");
        if ((p.address - l.base) % l.erase_size != 0 || p.size % l.erase_size != 0 || p.size == 0)
            return Fail(error, dev + ": not erase-block aligned");
        if (p.data_length != 0)
            return Fail(error, dev + ": datalen is for msys only");
    }
    return true;
}

std::string Hex(uint64_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace

// Each line, after dropping '#' comments and splitting on whitespace, is one directive; blank
// lines are skipped. mode, base, size and erasesize may repeat with the last value winning, but
// each mtd line may appear only once. The first bad line stops parsing with its line number in
// *error, and Check runs only after every line is read.
std::optional<Layout> Layout::Parse(const std::string &text, std::string *error)
{
    Layout l;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.empty())
            continue;
        auto bad = [&](const std::string &why) {
            Fail(error, "line " + std::to_string(lineNo) + ": " + why);
            return std::nullopt;
        };
        uint64_t v = 0;
        if (w[0] == "mode" && w.size() == 2 && (w[1] == "redboot" || w[1] == "msys")) {
            l.msys = w[1] == "msys";
        } else if ((w[0] == "base" || w[0] == "size" || w[0] == "erasesize") && w.size() == 2) {
            if (!ParseNumber(w[1], &v))
                return bad("bad number '" + w[1] + "'");
            if (w[0] == "base")
                l.base = v;
            else if (w[0] == "size")
                l.size = v;
            else if (v > UINT32_MAX)
                return bad("erasesize too large");
            else
                l.erase_size = static_cast<uint32_t>(v);
        } else if (w[0].size() == 4 && w[0].compare(0, 3, "mtd") == 0 && w[0][3] >= '0' && w[0][3] <= '7' &&
                   w.size() >= 3) {
            // Only one digit from 0 to 7 may follow "mtd", so a name like "mtd10" falls through to
            // an unknown directive.
            int n = w[0][3] - '0';
            if (l.devices.count(n))
                return bad(w[0] + " listed twice");
            Partition p;
            if (w[1] == "-")
                p.address = UINT64_MAX;
            else if (!ParseNumber(w[1], &p.address))
                return bad("bad address '" + w[1] + "'");
            if (!ParseNumber(w[2], &p.size))
                return bad("bad size '" + w[2] + "'");
            // A datalen must fit in 32 bits here, and Check later rejects a nonzero datalen
            // outside msys mode.
            for (size_t i = 3; i < w.size(); ++i) {
                if (w[i] == "locked")
                    p.locked = true;
                else if (w[i].compare(0, 8, "datalen=") == 0 && ParseNumber(w[i].substr(8), &v) && v <= UINT32_MAX)
                    p.data_length = static_cast<uint32_t>(v);
                else
                    return bad("unknown attribute '" + w[i] + "'");
            }
            l.devices[n] = p;
        } else {
            return bad("unknown directive '" + w[0] + "'");
        }
    }
    if (!Check(l, error))
        return std::nullopt;
    return l;
}

// Writes text that Parse reads back to the same layout. msys layouts omit the geometry and write
// '-' addresses, because Check recomputes both, and only msys lines carry datalen. Numbers come
// out in hex, for example a size of 65536 as 0x10000.
std::string Layout::Format() const
{
    std::string out;
    if (msys) {
        out += "mode msys\n";
    } else {
        out += "mode redboot\nbase " + Hex(base) + "\nsize " + Hex(size) + "\nerasesize " + Hex(erase_size) + "\n";
    }
    for (const auto &[n, p] : devices) {
        out += "mtd" + std::to_string(n) + " " + (msys ? std::string("-") : Hex(p.address)) + " " + Hex(p.size);
        if (p.locked)
            out += " locked";
        if (msys)
            out += " datalen=" + Hex(p.data_length);
        out += "\n";
    }
    return out;
}

// Places eight unit counts back to back, the same placement Check gives, but does not check that
// the total fits the flash.
Layout Layout::MSys(const uint32_t units[8])
{
    Layout l;
    l.msys = true;
    l.base = 0;
    l.size = uint64_t(QUOR_MSYS_UNITS) * QUOR_MSYS_UNIT_SIZE;
    l.erase_size = QUOR_MSYS_UNIT_SIZE;
    uint64_t next = 0;
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i) {
        Partition p;
        p.address = next;
        p.size = uint64_t(units[i]) * QUOR_MSYS_UNIT_SIZE;
        next += p.size;
        l.devices[i] = p;
    }
    return l;
}

std::optional<Layout> ReadLayout(const std::string &path, std::string *error)
{
    std::ifstream in(path);
    if (!in) {
        Fail(error, path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    // Parse errors carry their line number, and the file path is prefixed here.
    auto l = Layout::Parse(text.str(), &why);
    if (!l)
        Fail(error, path + ": " + why);
    return l;
}

bool WriteLayout(const std::string &path, const Layout &layout, std::string *error)
{
    // Written beside and renamed, so a reader never sees half a table.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << layout.Format();
        out.flush();
        if (!out)
            return Fail(error, tmp + ": write failed");
    }
    // On POSIX systems rename replaces an existing table in one step.
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        return Fail(error, path + ": " + std::strerror(errno));
    return true;
}

} // namespace quor::sim::flash
