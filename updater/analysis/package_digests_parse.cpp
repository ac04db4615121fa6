#include "updater/analysis/package_digests.h"

#include <set>

namespace updt {

namespace {

// Gives 0 to 15 for a hex digit of either case, and -1 for any other character.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Unescape(std::string_view in, std::string *out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out->push_back(in[i]);
            continue;
        }
        // A backslash as the last character is an unfinished escape. Only "\\" and "\n" are
        // accepted, so "\t" fails.
        if (++i == in.size())
            return false;
        if (in[i] == '\\')
            out->push_back('\\');
        else if (in[i] == 'n')
            out->push_back('\n');
        else
            return false;
    }
    return true;
}

// Names are looked up in the package directory and nowhere else.
bool IsPlainName(const std::string &name)
{
    // Refuses empty names, names over 255 bytes, "." and "..", and names holding '/' or NUL.
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

bool ParseDigestLine(std::string_view line, DigestLine *out)
{
    if (line.size() > kDigestLineMax)
        return false;
    // The leading backslash marks the whole line's name as escaped. It is dropped before the
    // digest is read.
    bool escaped = !line.empty() && line[0] == '\\';
    if (escaped)
        line.remove_prefix(1);
    // The line needs 2 * kDigestSize hex digits, two separator characters and at least one name
    // character. This also keeps line[0] and line[1] below in range.
    if (line.size() < 2 * kDigestSize + 3)
        return false;
    for (size_t i = 0; i < kDigestSize; ++i) {
        int hi = HexValue(line[2 * i]), lo = HexValue(line[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // The high nibble comes first: "a5" gives 0xa5.
        out->digest[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    line.remove_prefix(2 * kDigestSize);
    if (line[0] != ' ' || (line[1] != ' ' && line[1] != '*'))
        return false;
    line.remove_prefix(2);
    if (escaped) {
        if (!Unescape(line, &out->name))
            return false;
    } else {
        out->name.assign(line);
    }
    return IsPlainName(out->name);
}

bool ParseDigestList(std::string_view text, std::vector<DigestLine> *out, int *pBadLine)
{
    out->clear();
    std::set<std::string> names;
    int number = 0;
    while (!text.empty()) {
        ++number;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        DigestLine parsed;
        // insert().second is false for a repeated name. On failure, out keeps the lines parsed
        // before the bad one.
        if (!ParseDigestLine(line, &parsed) || !names.insert(parsed.name).second) {
            *pBadLine = number;
            return false;
        }
        out->push_back(std::move(parsed));
    }
    if (out->empty()) {
        *pBadLine = 1; // a list that names nothing vouches for nothing
        return false;
    }
    return true;
}

} // namespace updt
