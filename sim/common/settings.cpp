/*
 * Parses and writes the key="value" settings format and provides the file and number helpers its
 * callers share. Parse trims each line and skips blank lines, comments and lines without '='. It
 * strips one pair of surrounding quotes and keeps the last value of a repeated key in a sorted
 * map, which the accessors read. SetKeyValue edits a file by rewriting it whole.
 */
#include "common/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <unistd.h>

namespace quor::sim {

namespace {

std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

} // namespace

// When ok is given, it tells a missing or unreadable file apart from an empty one, since both
// return empty text.
std::string ReadFile(const std::string &path, bool *ok)
{
    std::ifstream in(path, std::ios::binary);
    if (ok)
        *ok = static_cast<bool>(in);
    if (!in)
        return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteFile(const std::string &path, const std::string &data, int mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may store fewer bytes than asked, so this loops until all are written; a zero or
    // failed write gives up and closes.
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0;
}

std::vector<std::string> SplitWords(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

long long ParseNumber(const std::string &text, bool *ok)
{
    std::string t = Trim(text);
    char *end = nullptr;
    errno = 0;
    // Base 0 accepts decimal, 0x hex and a leading 0 as octal, so "010" is 8. Trailing text or
    // overflow marks the number bad.
    long long v = std::strtoll(t.c_str(), &end, 0);
    bool good = !t.empty() && end && *end == '\0' && errno == 0;
    // Hex too large for a signed value is retried unsigned and wraps, so 0xFFFFFFFFFFFFFFFF gives
    // -1.
    if (!good && !t.empty() && (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0)) {
        errno = 0;
        unsigned long long u = std::strtoull(t.c_str(), &end, 16);
        good = end && *end == '\0' && errno == 0;
        v = static_cast<long long>(u);
    }
    if (ok)
        *ok = good;
    // Bad or empty text gives 0 with *ok false.
    return good ? v : 0;
}

Settings Settings::Parse(const std::string &text)
{
    Settings s;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        // Only a value wrapped in quotes at both ends loses them; a lone quote stays.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        s.values_[key] = value;
    }
    return s;
}

std::optional<Settings> Settings::Load(const std::string &path, std::string *error)
{
    bool ok = false;
    std::string text = ReadFile(path, &ok);
    if (!ok) {
        if (error)
            *error = "cannot read " + path;
        return std::nullopt;
    }
    return Parse(text);
}

std::string Settings::Get(const std::string &key, const std::string &fallback) const
{
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

long long Settings::Number(const std::string &key, long long fallback, bool *ok) const
{
    auto it = values_.find(key);
    if (it == values_.end()) {
        // A missing key is not a failure: *ok is true and the fallback is returned.
        if (ok)
            *ok = true;
        return fallback;
    }
    return ParseNumber(it->second, ok);
}

bool Settings::Flag(const std::string &key, bool fallback) const
{
    auto it = values_.find(key);
    if (it == values_.end())
        return fallback;
    const char *v = it->second.c_str();
    // A present value other than yes, true, on (in any case) or 1 is false rather than the
    // fallback, so "2" gives false.
    return !strcasecmp(v, "yes") || !strcasecmp(v, "true") || !strcmp(v, "1") || !strcasecmp(v, "on");
}

std::vector<std::string> Settings::KeysWithPrefix(const std::string &prefix) const
{
    std::vector<std::string> keys;
    // The map is sorted, so all keys with the prefix sit together from lower_bound, and the loop
    // stops at the first key that lacks it.
    for (auto it = values_.lower_bound(prefix); it != values_.end() && it->first.rfind(prefix, 0) == 0; ++it)
        keys.push_back(it->first);
    return keys;
}

std::string Settings::Format() const
{
    std::string out;
    for (const auto &[k, v] : values_)
        out += k + "=\"" + v + "\"\n";
    return out;
}

bool SetKeyValue(const std::string &path, const std::string &key, const std::string &value)
{
    // A missing file reads as empty, so the key is appended to a new file.
    std::string text = ReadFile(path);
    std::string out;
    std::istringstream in(text);
    std::string line;
    bool replaced = false;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        size_t eq = t.find('=');
        // Only the first line with this key is replaced; every other line is copied back
        // unchanged.
        if (!replaced && eq != std::string::npos && Trim(t.substr(0, eq)) == key) {
            out += key + "=\"" + value + "\"\n";
            replaced = true;
            continue;
        }
        out += line + "\n";
    }
    if (!replaced)
        out += key + "=\"" + value + "\"\n";
    return WriteFile(path, out);
}

} // namespace quor::sim
