/*
 * Decides what becomes of one key=value line when a file is rewritten from a hash of new values
 * and a hash of keys to drop. line_key_move returns 0 to keep the line, 1 to drop it, 2 to replace
 * it with the hash's value, or -1 on failure. line_key_moved removes a key that has been written
 * from the values hash, so it is not written again.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <cstdio>
#include <syslog.h>

#include "internal/file_text.h"

namespace {

constexpr char kDefaultFormat[] = "%s=%s\n";

} // namespace

namespace quor::file {

int line_key_move(std::string_view line, PSLIBSZHASH values, PSLIBSZHASH drop, TextCopy &key, const char **value)
{
    // Unlike the single-key match, the comment test comes after trimming: an indented "#"
    // line is a comment here too.
    std::string_view t = trim(c_view(line));
    if (t.empty() || t.front() == '#' || t.front() == ';' || t.front() == '\n')
        return 0;
    // Leading "=" characters are skipped, so "==a=1" reads as the key "a".
    std::size_t start = t.find_first_not_of('=');
    if (start == std::string_view::npos)
        return 0;
    std::size_t eq = t.find('=', start);
    if (eq == std::string_view::npos)
        return 0;
    if (!key.assign(trim(t.substr(start, eq - start)))) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    // A dropped key is also removed from the drop hash, so only its first line goes; later lines
    // of that key are treated like any other line.
    if (drop && SzSLIBSzHashGetValue(drop, key.text)) {
        if (!SzSLIBSzHashRemoveKey(drop, key.text)) {
            syslog(LOG_ERR, "%s:%d SzSLIBSzHashRemoveKey() szKey=%s", QUOR_FILE, __LINE__, key.text);
            return -1;
        }
        return 1;
    }
    *value = SzSLIBSzHashGetValue(values, key.text);
    return *value ? 2 : 0;
}

int line_key_moved(PSLIBSZHASH values, const char *key)
{
    if (!SzSLIBSzHashRemoveKey(values, key)) {
        syslog(LOG_ERR, "%s:%d SzSLIBSzHashRemoveKey() szKey=%s", QUOR_FILE, __LINE__, key);
        return -1;
    }
    return 1;
}

} // namespace quor::file

extern "C" int SLIBILineKeyMoveHash2File(FILE *out, const char *line, PSLIBSZHASH values, PSLIBSZHASH drop,
                                         const char *format)
{
    if (!out || !line || !values) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::file::TextCopy key;
    const char *value = nullptr;
    int r = quor::file::line_key_move(line, values, drop, key, &value);
    // Results other than 2 (keep, drop or failure) are passed back without writing anything.
    if (r != 2)
        return r;
    if (quor::file::has_line_end(value)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (std::fprintf(out, format ? format : kDefaultFormat, key.text, value) < 0) {
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
        return -1;
    }
    return quor::file::line_key_moved(values, key.text);
}
