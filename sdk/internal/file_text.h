// The text rules of the settings files, shared by every reader and writer of sdk/file/ and by
// the other areas that parse the same files (backup sets, share sections).
//
// Lines are handled as byte views that keep their "\n" (the last line of a file may lack it).
// Matching and value extraction look at the C-string view of a line (up to its first NUL
// byte), which is what a value handed back as a C string can carry; lines that are copied
// through a rewrite are copied byte for byte, NULs included, so nothing is ever cut off.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include <quor/hash.h>

namespace quor::file {

// The blanks of the trim rule: space, tab, carriage return, line feed (nothing else).
constexpr bool is_trim_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The white space allowed around a section header: the six C "isspace" characters.
constexpr bool is_header_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The trim rule of the key/value files (the same rule as SLIBStrTrimSpace): strip leading and
// trailing blanks, then one pair of enclosing double quotes when at least two characters remain.
// The inside of the quotes is not trimmed again.
constexpr std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_trim_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_trim_blank(s.back()))
        s.remove_suffix(1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return s;
}

// The part of a line a C string would show: everything before the first NUL byte.
inline std::string_view c_view(std::string_view line)
{
    const void *nul = std::memchr(line.data(), '\0', line.size());
    return nul ? line.substr(0, static_cast<const char *>(nul) - line.data()) : line;
}

// A line without its line end ("\n", or "\r\n").
constexpr std::string_view without_line_end(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// A terminated heap copy of a piece of a line, kept while reading on. malloc-based, so that
// running out of memory is the toolkit's 0x0200 and never an exception.
struct TextCopy {
    char *text = nullptr;
    std::size_t len = 0, cap = 0;
    TextCopy() = default;
    TextCopy(const TextCopy &) = delete;
    TextCopy &operator=(const TextCopy &) = delete;
    ~TextCopy() { std::free(text); }
    // false when memory is short (the caller raises 0x0200).
    bool assign(std::string_view v)
    {
        if (v.size() + 1 > cap) {
            char *p = static_cast<char *>(std::realloc(text, v.size() + 1));
            if (!p)
                return false;
            text = p;
            cap = v.size() + 1;
        }
        std::memcpy(text, v.data(), v.size());
        text[v.size()] = '\0';
        len = v.size();
        return true;
    }
};

// A comment line of the key/value and line files: "#" or ";" as the very first byte.
constexpr bool is_comment(std::string_view line)
{
    return !line.empty() && (line.front() == '#' || line.front() == ';');
}

// One line of a key/value file, taken apart.
struct KeyLine {
    std::string_view key;     // the key part, trimmed
    std::string_view keyText; // the line before the "=" that ends the key part, untrimmed
    std::string_view value;   // after that "=" up to the line end, untrimmed; empty: no value
    bool hasEq = false;       // the key part is followed by an "="
};

// Splits the C view of a line into its key part and value. The key part is the first
// non-empty piece between "=" signs, so "=" signs that open a line are passed over; the
// value starts after the "=" that closes the key part, and keyText runs up to that "=", so
// that a rewritten line reads back with the same key. A line with no "=" is all key (its
// key text is the line without its line end). Returns false when the line has no key part
// at all (empty, or nothing but "=").
inline bool split_key_line(std::string_view line, KeyLine &out)
{
    line = c_view(line);
    std::size_t start = line.find_first_not_of('=');
    if (start == std::string_view::npos)
        return false;
    std::size_t eq = line.find('=', start);
    if (eq == std::string_view::npos) {
        out.keyText = without_line_end(line);
        out.key = trim(line.substr(start));
        out.value = {};
        out.hasEq = false;
        return true;
    }
    out.keyText = line.substr(0, eq);
    out.key = trim(line.substr(start, eq - start));
    std::string_view value = line.substr(eq + 1);
    if (!value.empty() && value.back() == '\n')
        value.remove_suffix(1);
    out.value = value;
    out.hasEq = true;
    return true;
}

// Whether a line of a key/value file names the key (comment lines never do).
inline bool key_line_matches(std::string_view line, std::string_view key)
{
    if (is_comment(line))
        return false;
    // The usual line "key=value" is decided on the text before its first "=", which is the
    // key part unless the line opens with "=" or a NUL byte comes first.
    const void *eq = std::memchr(line.data(), '=', line.size());
    if (eq && eq != line.data()) {
        std::string_view part(line.data(), static_cast<std::size_t>(static_cast<const char *>(eq) - line.data()));
        if (!std::memchr(part.data(), '\0', part.size()))
            return trim(part) == key;
    }
    KeyLine kl;
    return split_key_line(line, kl) && kl.key == key;
}

// The line test of the line files (SLIBFileLineMatch on a view of the C string): 1 on a
// match, 0 when not, -1 when upper-casing failed (its code set). text is searched as given;
// line is the line with its "\n".
int line_match(std::string_view line, std::string_view text, int flags);

// The per-line decision of a many-key rewrite (SLIBILineKeyMoveHash2File without its
// output). Returns 0: copy the line; 1: the line's key was in drop and has been removed from
// it (drop the line); 2: the line's key (now in key) is in values, whose value is *value: the
// caller writes the new line and then calls line_key_moved(); -1 on failure, code set.
int line_key_move(std::string_view line, PSLIBSZHASH values, PSLIBSZHASH drop, TextCopy &key, const char **value);
// Strikes a written key off values: 1, or -1 (logged) when it cannot be removed.
int line_key_moved(PSLIBSZHASH values, const char *key);

class InputFile;
// The line that get, add and set work on: reading from the start and counting lines from 1,
// the number of the first line that matches text (with OP_FIND_LAST the last). 0 when none
// matches, -1 with the code set (0x0A00 when reading fails).
long choose_line(InputFile &in, std::string_view text, int flags);

// A section header: "[" in the first column and "]" as the last character other than white
// space. Any line that begins with "[" ends the body of the section before it.
constexpr bool is_section_line(std::string_view line)
{
    if (line.empty() || line.front() != '[')
        return false;
    while (!line.empty() && is_header_space(line.back()))
        line.remove_suffix(1);
    return line.size() >= 2 && line.back() == ']';
}

// The name a section header carries. One rule for every section file of the system (share
// configuration, backup sets, DDNS): the name is the text between the "[" and the FIRST "]",
// compared byte for byte, and only white space may follow that "]". A header such as
// "[a]b]" therefore names no section at all; readers must skip its body rather than invent
// a name for it.
inline std::optional<std::string_view> section_name(std::string_view line)
{
    if (!is_section_line(line))
        return std::nullopt;
    std::size_t close = line.find(']', 1);
    for (std::size_t i = close + 1; i < line.size(); ++i)
        if (!is_header_space(line[i]))
            return std::nullopt;
    return line.substr(1, close - 1);
}

// A format of section lines is accepted only when it holds "%s", then "=", then "%s", then
// "\n", in that order.
inline bool section_format_ok(const char *format)
{
    const char *p = std::strstr(format, "%s");
    if (!p)
        return false;
    p = std::strchr(p + 2, '=');
    if (!p)
        return false;
    p = std::strstr(p + 1, "%s");
    return p && std::strchr(p + 2, '\n');
}

// A name that a header can carry so that it reads back: no line end, no "]".
inline bool section_name_ok(const char *name)
{
    return !name || (!std::strchr(name, '\n') && !std::strchr(name, ']'));
}

// Every key and value of a hash can be written as one line.
inline bool pairs_ok(const SLIBSZHASH *h)
{
    for (int i = 0; i < h->slotCount; ++i)
        if (h->slots[i].key && (std::strchr(h->slots[i].key, '\n') || std::strchr(h->slots[i].value, '\n')))
            return false;
    return true;
}

// Values and keys are written as given, so a line end inside one would smuggle a line of its
// own into the file; writers refuse such text.
inline bool has_line_end(const char *s)
{
    return s && std::strchr(s, '\n');
}

} // namespace quor::file
