/*
 * Tests one line against a text. By default the text may appear anywhere; OP_MATCH_HEAD needs it
 * at the start and OP_MATCH_TAIL at the end, before any line end. OP_MATCH_NOCASE compares
 * upper-cased UTF-8 copies. Comment lines never match. line_match returns 1, 0, or -1 on failure,
 * and SLIBFileLineMatch folds failure into 0.
 */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/unicode.h>

#include <cstdlib>
#include <cstring>

#include "internal/file_text.h"

namespace {

// An upper-cased copy of a text (a terminated copy first, as the converter wants one).
struct Upper {
    char *text = nullptr;
    int len = -1;
    ~Upper() { std::free(text); }

    bool make(std::string_view in)
    {
        char *src = static_cast<char *>(std::malloc(in.size() + 1));
        if (!src) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return false;
        }
        std::memcpy(src, in.data(), in.size());
        src[in.size()] = '\0';
        // The first attempt gets twice the input size plus 16 bytes; for example, "ab" gets 20
        // bytes.
        bool ok = upper(src, static_cast<int>(in.size() * 2 + 16));
        std::free(src);
        return ok;
    }

    bool upper(const char *src, int size)
    {
        text = static_cast<char *>(std::malloc(size));
        if (!text) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return false;
        }
        len = SLIBUnicodeUTF8StrUpper(src, text, size);
        if (len < 0)
            return false;
        // A returned length that is not below size is taken as the full length needed, and the
        // conversion is retried with one more byte than that.
        if (len < size)
            return true;
        std::free(text);
        text = nullptr;
        return upper(src, len + 1);
    }

    std::string_view view() const { return {text, static_cast<std::size_t>(len)}; }
};

} // namespace

namespace quor::file {

int line_match(std::string_view line, std::string_view text, int flags)
{
    line = c_view(line);
    if (is_comment(line))
        return 0;
    Upper upLine, upText;
    if (flags & OP_MATCH_NOCASE) {
        if (!upLine.make(line) || !upText.make(text))
            return -1;
        line = upLine.view();
        text = upText.view();
    }
    // HEAD is checked before TAIL, so when both flags are set only the head test counts.
    if (flags & OP_MATCH_HEAD)
        return line.starts_with(text);
    if (flags & OP_MATCH_TAIL) {
        // The tail test ignores anything from the first "\n" onwards.
        std::size_t nl = line.find('\n');
        if (nl != std::string_view::npos)
            line = line.substr(0, nl);
        return line.ends_with(text);
    }
    return line.find(text) != std::string_view::npos;
}

} // namespace quor::file

extern "C" int SLIBFileLineMatch(const char *line, const char *text, int flags)
{
    if (!line || !text || flags < 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return 0;
    }
    return quor::file::line_match(line, text, flags) == 1 ? 1 : 0;
}
