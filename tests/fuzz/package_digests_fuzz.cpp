// The package's digest list on arbitrary text. Whatever the parser takes names only plain files
// of the package directory (no "/", not "." or "..", no NUL, not empty), each once, and every
// digest is the 64 hex digits its line begins with; the list it took, written back in the form
// sha256sum writes, is taken again as the same list.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "updater/analysis/package_digests.h"

namespace {

using quor::fuzz::Check;

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The line as sha256sum writes it for this name and digest.
std::string Written(const updt::DigestLine &d)
{
    static const char kHex[] = "0123456789abcdef";
    std::string name, line;
    bool escaped = false;
    for (char c : d.name) {
        if (c == '\\' || c == '\n') {
            escaped = true;
            name += c == '\\' ? "\\\\" : "\\n";
        } else {
            name += c;
        }
    }
    if (escaped)
        line += '\\';
    for (uint8_t b : d.digest) {
        line += kHex[b >> 4];
        line += kHex[b & 15];
    }
    return line + " *" + name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<updt::DigestLine> list;
    int bad = 0;
    if (!updt::ParseDigestList(text, &list, &bad)) {
        Check(bad >= 1);
        return 0;
    }
    Check(!list.empty());
    std::vector<std::string> lines = quor::fuzz::Lines(text);
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    Check(lines.size() == list.size());
    std::set<std::string> seen;
    std::string again;
    for (size_t i = 0; i < list.size(); ++i) {
        const updt::DigestLine &d = list[i];
        Check(!d.name.empty() && d.name != "." && d.name != ".." && d.name.find('/') == std::string::npos &&
              d.name.find('\0') == std::string::npos);
        Check(seen.insert(d.name).second);
        const std::string &line = lines[i];
        size_t at = !line.empty() && line[0] == '\\' ? 1 : 0;
        Check(line.size() >= at + 2 * updt::kDigestSize);
        for (size_t j = 0; j < updt::kDigestSize; ++j) {
            int hi = Hex(line[at + 2 * j]), lo = Hex(line[at + 2 * j + 1]);
            Check(hi >= 0 && lo >= 0 && d.digest[j] == (hi << 4 | lo));
        }
        again += Written(d) + "\n";
    }
    std::vector<updt::DigestLine> back;
    Check(updt::ParseDigestList(again, &back, &bad) && back.size() == list.size());
    for (size_t i = 0; i < list.size(); ++i)
        Check(back[i].name == list[i].name && std::memcmp(back[i].digest, list[i].digest, updt::kDigestSize) == 0);
    return 0;
}
