/*
 * Small text helpers: printf into a string, byte counts for reports, whole-file reads, UTF-8
 * repair, and HTML escaping built on that repair.
 */
#include "launcher/text.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace quor::sim {

std::string Printf(const char *fmt, ...)
{
    // Output longer than 511 bytes is cut short.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string Bytes(uint64_t n)
{
    // 15,000,000 bytes is past 10 MiB, so it prints 15000000 >> 20 = "14 MiB".
    if (n >= 10 * 1024 * 1024)
        return Printf("%" PRIu64 " MiB", n >> 20);
    if (n >= 10 * 1024)
        return Printf("%" PRIu64 " KiB", n >> 10);
    return Printf("%" PRIu64 " B", n);
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ValidUtf8(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A stray
        // continuation byte or 0xF8 and above gives 0, which is invalid.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k)
            ok = (s[i + k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            // Overlong forms, surrogates and values past U+10FFFF are not characters.
            unsigned cp = c & (0x7F >> len);
            for (size_t k = 1; k < len; ++k)
                cp = (cp << 6) | (s[i + k] & 0x3F);
            static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the one bad byte is replaced before trying again, so a cut-off three-byte
            // sequence yields one U+FFFD per byte.
            ++i;
        }
    }
    return out;
}

std::string HtmlText(const std::string &text)
{
    std::string out;
    for (char c : ValidUtf8(text)) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        // ValidUtf8 keeps NUL as a one-byte character, so it is replaced here.
        case '\0':
            out += "\xEF\xBF\xBD";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace quor::sim
